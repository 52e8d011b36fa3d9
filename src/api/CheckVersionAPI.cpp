#include "api/CheckVersionAPI.h"

#include "api/RequestPaths.h"
#include "utils/RequestSigner.h"

bool CheckVersionAPI::Request(const std::string& version, SessionData* session,
                              ApiCallback callback) {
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
  if (data == nullptr) return 0;
  VersionInfo& info = data->versionInfo;
  info.downloadUrl = JsonMemberText(reply, "downloadUrl");
  info.hash = JsonMemberText(reply, "hash");
  info.releaseTime = JsonMemberText(reply, "releaseTime");
  info.upgradeType = JsonMemberInt(reply, "upgradeType");
  info.platform = JsonMemberText(reply, "platform");
  info.versionNumber = JsonMemberText(reply, "versionNumber");
  info.fileSize = JsonMemberText(reply, "fileSize");
  return 0;
}
