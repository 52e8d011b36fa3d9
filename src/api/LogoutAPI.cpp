/*
 * Sends the signed logout form, with the student number as userName and the user id,
 * asynchronously; the outcome goes to the callback.
 */
#include "api/LogoutAPI.h"

#include "api/RequestPaths.h"
#include "utils/RequestSigner.h"

bool LogoutAPI::Request(const std::string& userNo, const std::string& userId,
                        ApiCallback callback) {
  FormMap form;
  form["formMap.userName"] = userNo;
  form["formMap.userId"] = userId;
  SignForm(form, SessionToken());
  std::string url = BuildApiUrl(api_path::kLoginOut, &form);
  return SendAsync(url, form, false, 1, std::move(callback));
}
