// Asks the server to text a verification code for a forgotten password ("verifyCodeForPwds.do").
#pragma once

#include <string>

#include "api/BaseAPI.h"
#include "api/SessionData.h"

class VerifyCodeForPwdsAPI : public ApiRequest<VerifyCodeForPwdsAPI> {
 public:
  // Synchronous POST on the calling thread.
  bool Request(const std::wstring& userName, const std::wstring& userNo,
               const std::wstring& phoneNumber);
  int OnResponseData(const Json::Value& data, int mode) override;

  std::string verifyCode;
};
