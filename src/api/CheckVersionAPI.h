// Asks whether a newer client exists ("upgradeVersion.do").
#pragma once

#include <string>

#include "api/BaseAPI.h"
#include "api/SessionData.h"

class CheckVersionAPI : public ApiRequest<CheckVersionAPI> {
 public:
  // `version` is stored as VersionInfo::currentVersion and sent.
  bool Request(const std::string& version, SessionData* session, ApiCallback callback);
  int OnResponseData(const Json::Value& data, int mode) override;
  void CommitToSession() override;

  VersionInfo version;  // from the last reply with data; currentVersion unused
};
