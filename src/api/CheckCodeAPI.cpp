/*
 * Sends the user's name, number, phone and texted code as a signed POST and keeps the "userId"
 * named in the reply's data. The class has no session commit, so the id reaches the long-lived
 * object only through Adopt.
 */
#include "api/CheckCodeAPI.h"

#include "api/RequestPaths.h"
#include "utils/RequestSigner.h"
#include "utils/TextConvert.h"

bool CheckCodeAPI::Request(const std::wstring& userName, const std::wstring& userNo,
                           const std::wstring& phoneNumber, const std::wstring& phoneCode,
                           ApiCallback callback) {
  FormMap form;
  form["formMap.userName"] = WideToUtf8(userName);
  form["formMap.userNo"] = WideToUtf8(userNo);
  form["formMap.phoneNumber"] = WideToUtf8(phoneNumber);
  form["formMap.phoneCode"] = WideToUtf8(phoneCode);
  SignForm(form, SessionToken());
  std::string url = BuildApiUrl(api_path::kCheckCode, &form);
  return SendAsync(url, form, true, 1, std::move(callback));
}

int CheckCodeAPI::OnResponseData(const Json::Value& reply, int) {
  userId = JsonMemberText(reply, "userId");
  return 0;
}
