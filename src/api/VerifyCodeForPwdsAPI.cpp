/*
 * Posts the user's name, student number and phone number, signed with the session token, and waits
 * for the answer on the calling thread. OnResponseData then keeps the "verifyCode" text from the
 * reply.
 */
#include "api/VerifyCodeForPwdsAPI.h"

#include "api/RequestPaths.h"
#include "utils/RequestSigner.h"
#include "utils/TextConvert.h"

bool VerifyCodeForPwdsAPI::Request(const std::wstring& userName, const std::wstring& userNo,
                                   const std::wstring& phoneNumber) {
  FormMap form;
  form["formMap.userName"] = WideToUtf8(userName);
  form["formMap.userNo"] = WideToUtf8(userNo);
  form["formMap.phoneNumber"] = WideToUtf8(phoneNumber);
  SignForm(form, SessionToken());
  std::string url = BuildApiUrl(api_path::kVerifyCodeForPwds, nullptr);
  // Mode 0, and no cookie list is wanted.
  return SendSync(url, form, 0, nullptr);
}

int VerifyCodeForPwdsAPI::OnResponseData(const Json::Value& reply, int) {
  verifyCode = JsonMemberText(reply, "verifyCode");
  return 0;
}
