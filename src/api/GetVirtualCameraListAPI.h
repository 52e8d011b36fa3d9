// Fetches the forbidden virtual cameras ("getVirtualCameraList.do").
#pragma once

#include <string>
#include <vector>

#include "api/BaseAPI.h"
#include "api/SessionData.h"

class GetVirtualCameraListAPI : public ApiRequest<GetVirtualCameraListAPI> {
 public:
  bool Request(const std::wstring& userName, SessionData* session, ApiCallback callback);
  // Replaces the session's list with the names in "vCarms".
  int OnResponseData(const Json::Value& data, int mode) override;
  void CommitToSession() override;

  std::vector<std::wstring> names;  // from the last reply with data
};
