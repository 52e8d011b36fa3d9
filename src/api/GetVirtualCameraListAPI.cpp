/*
 * Fetches, for one user, the names of virtual cameras the server forbids, and keeps them for the
 * session. Request saves the target record and sends a signed asynchronous request. OnResponseData
 * decodes the "vCarms" text, logs an excerpt and splits it into names. CommitToSession copies the
 * names into the record only after data has arrived.
 */
#include "api/GetVirtualCameraListAPI.h"

#include "api/ForbiddenList.h"
#include "api/RequestPaths.h"
#include "log/LogText.h"
#include "log/loguru2.h"
#include "utils/RequestSigner.h"
#include "utils/TextConvert.h"

bool GetVirtualCameraListAPI::Request(const std::wstring& userName, SessionData* session, ApiCallback callback) {
  // Remembered so that CommitToSession knows which record to write; a null record leaves the
  // session unchanged.
  data = session;
  FormMap form;
  form["formMap.username"] = WideToUtf8(userName);
  SignForm(form, SessionToken());
  std::string url = BuildApiUrl(api_path::kVirtualCameraList, &form);
  return SendAsyncShared(ListRequestKey(form), url, form, true, 1, std::move(callback));
}

int GetVirtualCameraListAPI::OnResponseData(const Json::Value& reply, int) {
  std::string text = DecodeForbiddenList(JsonMemberText(reply, "vCarms"));
  QLOG_A(LOG_LEVEL_INFO, "VirtualCameraList:%s", LogExcerpt(text).c_str());
  // The list is replaced as a whole each time, never appended to.
  names = SplitForbiddenList(Utf8ToWide(text));
  return 0;
}

void GetVirtualCameraListAPI::CommitToSession() {
  if (dataReceived && data != nullptr) data->virtualCameraList = names;
}
