// Fetches the forbidden remote-control programs ("getRemoteSoftwareList.do").
#pragma once

#include <string>

#include "api/BaseAPI.h"
#include "api/SessionData.h"

class GetRemoteSoftwareListAPI : public BaseAPI {
 public:
  bool Request(const std::wstring& userName, SessionData* session, ApiCallback callback);
  // Replaces the session's list with the names in "remotes".
  int OnResponseData(const Json::Value& data, int mode) override;
};
