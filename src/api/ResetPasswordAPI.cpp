#include "api/ResetPasswordAPI.h"

#include "api/RequestPaths.h"
#include "utils/FieldCipher.h"
#include "utils/RequestSigner.h"
#include "utils/TextConvert.h"

bool ResetPasswordAPI::Request(const std::wstring& userId, const std::wstring& userName,
                               const std::wstring& newPassword, ApiCallback callback) {
  FormMap form;
  form["formMap.userId"] = WideToUtf8(userId);
  form["formMap.username"] = WideToUtf8(userName);
  SignForm(form, SessionToken());
  // Added after signing: the encrypted field is not covered by the signature.
  form["formMap.password"] = EncryptPassword(WideToUtf8(newPassword), form["formMap.nonce"]);
  // An empty field would read as an empty new password at the server.
  if (form["formMap.password"].empty()) {
    return RefuseUnsentAsync(kSignKeyFailure, std::move(callback));
  }
  std::string url = BuildApiUrl(api_path::kResetPassword, &form);
  return SendAsync(url, form, true, 1, std::move(callback));
}

int ResetPasswordAPI::OnResponseData(const Json::Value& reply, int) {
  resultCode = JsonMemberInt(reply, "resultCode");
  return 0;
}
