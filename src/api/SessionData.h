// The logged-in candidate's record kept by the API client.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

struct UserInfo {
  std::string userId;
  std::string userNo;
  std::string userName;
  int sex = 0;
  std::string phoneNumber;
  std::string headImage;
  std::string appId;
  std::string appName;
  std::string majorName;
  std::string educationLevel;
  std::string className;
  std::string identStatus = "N";
  std::string phoneStatus;
  int resultCode = 0;  // 2: the account is disabled
  std::string sessionId;
  std::string managerName;
  std::string managerMobile;
  std::string indexPage;  // the whole exam-user-index reply body
  std::string imgfile;
  std::string token;      // sent with every request as "formMap.token"

  // Overwrites every field but indexPage from the members of `json`; a
  // missing member gives "" or 0.
  void ReadJson(const Json::Value& json);
};

struct VersionInfo {
  std::string downloadUrl;
  std::string hash;
  std::string releaseTime;
  int upgradeType = 0;  // non-zero: a newer version exists
  std::string currentVersion;
  std::string platform;
  std::string versionNumber;
  std::string fileSize;
};

struct SessionData {
  UserInfo userInfo;
  std::vector<std::wstring> remoteSoftwareList;  // forbidden remote-control programs
  std::vector<std::wstring> virtualCameraList;   // forbidden virtual cameras
  VersionInfo versionInfo;
};

// The API client's session token, which every request signs ("" before login).
const std::string& SessionToken();
