// Sets a new password after the code check ("resetPassword.do").
#pragma once

#include <string>

#include "api/BaseAPI.h"
#include "api/SessionData.h"

class ResetPasswordAPI : public ApiRequest<ResetPasswordAPI> {
 public:
  bool Request(const std::wstring& userId, const std::wstring& userName,
               const std::wstring& newPassword, ApiCallback callback);
  int OnResponseData(const Json::Value& data, int mode) override;

  int resultCode = 0;
};
