/*
 * Fetches the forbidden remote-control programs through SendAsyncShared, so calls with the same
 * user and token made while one is in flight share its reply.
 */
#include "api/GetRemoteSoftwareListAPI.h"

#include "api/ForbiddenList.h"
#include "api/RequestPaths.h"
#include "log/LogText.h"
#include "log/loguru2.h"
#include "utils/RequestSigner.h"
#include "utils/TextConvert.h"

bool GetRemoteSoftwareListAPI::Request(const std::wstring& userName, SessionData* session, ApiCallback callback) {
  data = session;
  FormMap form;
  form["formMap.username"] = WideToUtf8(userName);
  SignForm(form, SessionToken());
  std::string url = BuildApiUrl(api_path::kRemoteSoftwareList, &form);
  return SendAsyncShared(ListRequestKey(form), url, form, true, 1, std::move(callback));
}

int GetRemoteSoftwareListAPI::OnResponseData(const Json::Value& reply, int) {
  // A "remotes" that fails to decode gives an empty list, which still replaces the session's list
  // on commit.
  std::string text = DecodeForbiddenList(JsonMemberText(reply, "remotes"));
  QLOG_A(LOG_LEVEL_INFO, "RemoteSoftwareList:%s", LogExcerpt(text).c_str());
  names = SplitForbiddenList(Utf8ToWide(text));
  return 0;
}

void GetRemoteSoftwareListAPI::CommitToSession() {
  if (dataReceived && data != nullptr) data->remoteSoftwareList = names;
}
