/*
 * Fills a UserInfo from the login reply's "userInfo" object, reading one JSON member per field.
 * Text fields are read with JsonMemberText and number fields with JsonMemberInt.
 */
#include "api/SessionData.h"

#include "api/BaseAPI.h"

void UserInfo::ReadJson(const Json::Value& json) {
  userId = JsonMemberText(json, "userId");
  userNo = JsonMemberText(json, "userNo");
  userName = JsonMemberText(json, "userName");
  sex = JsonMemberInt(json, "sex");
  phoneNumber = JsonMemberText(json, "phoneNumber");
  headImage = JsonMemberText(json, "headImage");
  appId = JsonMemberText(json, "appId");
  appName = JsonMemberText(json, "appName");
  majorName = JsonMemberText(json, "majorName");
  educationLevel = JsonMemberText(json, "educationLevel");
  className = JsonMemberText(json, "className");
  identStatus = JsonMemberText(json, "identStatus");
  phoneStatus = JsonMemberText(json, "phoneStatus");
  resultCode = JsonMemberInt(json, "resultCode");
  sessionId = JsonMemberText(json, "sessionId");
  managerName = JsonMemberText(json, "managerName");
  managerMobile = JsonMemberText(json, "managerMobile");
  imgfile = JsonMemberText(json, "imgfile");
  // When the record is the client's session, the next request signs with this new token. indexPage
  // is left alone because it comes only from the raw exam-user-index reply.
  token = JsonMemberText(json, "token");
}
