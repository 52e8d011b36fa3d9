/*
 * Sends the running version as a signed GET and reads the reply's data into a VersionInfo, which
 * the UI-thread commit copies into the session record.
 */
#include "api/CheckVersionAPI.h"

#include "api/RequestPaths.h"
#include "utils/RequestSigner.h"

bool CheckVersionAPI::Request(const std::string& version, SessionData* session,
                              ApiCallback callback) {
  // Set before SendAsync so the per-request copy carries the session pointer. currentVersion is
  // written at once, on the calling thread.
  data = session;
  if (data != nullptr) data->versionInfo.currentVersion = version;
  FormMap form;
  form["formMap.platform"] = "windows";
  form["formMap.userName"] = "userName";
  form["formMap.versionNumber"] = version;
  SignForm(form, SessionToken());
  std::string url = BuildApiUrl(api_path::kUpgradeVersion, &form);
  return SendAsync(url, form, false, 1, std::move(callback));
}

int CheckVersionAPI::OnResponseData(const Json::Value& reply, int) {
  version.downloadUrl = JsonMemberText(reply, "downloadUrl");
  version.hash = JsonMemberText(reply, "hash");
  version.releaseTime = JsonMemberText(reply, "releaseTime");
  version.upgradeType = JsonMemberInt(reply, "upgradeType");
  version.platform = JsonMemberText(reply, "platform");
  version.versionNumber = JsonMemberText(reply, "versionNumber");
  version.fileSize = JsonMemberText(reply, "fileSize");
  return 0;
}

void CheckVersionAPI::CommitToSession() {
  if (!dataReceived || data == nullptr) return;
  // currentVersion is what the request sent, set when it started.
  std::string current = data->versionInfo.currentVersion;
  data->versionInfo = version;
  data->versionInfo.currentVersion = current;
}
