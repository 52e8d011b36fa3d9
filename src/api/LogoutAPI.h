// Ends the candidate's session on the server ("loginOut.do").
#pragma once

#include <string>

#include "api/BaseAPI.h"
#include "api/SessionData.h"

class LogoutAPI : public ApiRequest<LogoutAPI> {
 public:
  // GET with userName = the student number and userId, both in the URL.
  bool Request(const std::string& userNo, const std::string& userId, ApiCallback callback);
};
