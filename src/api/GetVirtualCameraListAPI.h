// Fetches the forbidden virtual cameras ("getVirtualCameraList.do").
#pragma once

#include <string>

#include "api/BaseAPI.h"
#include "api/SessionData.h"

class GetVirtualCameraListAPI : public BaseAPI {
 public:
  bool Request(const std::wstring& userName, SessionData* session, ApiCallback callback);
  // Replaces the session's list with the names in "vCarms".
  int OnResponseData(const Json::Value& data, int mode) override;
};
