// Fetches the forbidden remote-control programs ("getRemoteSoftwareList.do").
#pragma once

#include <string>
#include <vector>

#include "api/BaseAPI.h"
#include "api/SessionData.h"

class GetRemoteSoftwareListAPI : public ApiRequest<GetRemoteSoftwareListAPI> {
 public:
  bool Request(const std::wstring& userName, SessionData* session, ApiCallback callback);
  // Replaces the session's list with the names in "remotes".
  int OnResponseData(const Json::Value& data, int mode) override;
  void CommitToSession() override;

  std::vector<std::wstring> names;  // from the last reply with data
};
