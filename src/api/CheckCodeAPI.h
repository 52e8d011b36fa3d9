// Checks the texted verification code ("checkCode.do"); the reply names the account.
#pragma once

#include <string>

#include "api/BaseAPI.h"
#include "api/SessionData.h"

class CheckCodeAPI : public ApiRequest<CheckCodeAPI> {
 public:
  bool Request(const std::wstring& userName, const std::wstring& userNo,
               const std::wstring& phoneNumber, const std::wstring& phoneCode,
               ApiCallback callback);
  int OnResponseData(const Json::Value& data, int mode) override;

  std::string userId;
};
