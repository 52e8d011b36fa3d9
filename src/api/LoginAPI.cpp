/*
 * Carries out the two synchronous requests that fill a SessionData record, login and exam-user
 * index, and the client facade that forwards the other calls to the request objects it holds. The
 * mode constants route each reply. Mode 1 is parsed as JSON into the user record. Mode 2 is kept
 * as raw text as the index page. The synchronous facades point `data` at a record for one call,
 * clear it again, and return msgCode with the message as wide text. GetApiClient builds the single
 * client on first use, and SessionToken reads the current token through it.
 */
#include "api/LoginAPI.h"

#include "api/RequestPaths.h"
#include "utils/AppConfig.h"
#include "utils/FieldCipher.h"
#include "utils/RequestSigner.h"
#include "utils/TextConvert.h"

namespace {
// The mode passed to SendSync comes back as `mode` in OnRawResponse and OnResponseData, which is
// how each handler picks out its own reply.
constexpr int kModeLogin = 1;
constexpr int kModeIndexPage = 2;
}  // namespace

// sessionData points into this very object, which is why the header deletes copying: a copy would
// still point at the original's session.
LoginAPI::LoginAPI() : sessionData(&session) {}

// Once a facade has cleared `data`, a late body is dropped rather than written into a record that
// may be gone.
int LoginAPI::OnRawResponse(const std::string& body, int mode) {
  if (mode == kModeIndexPage && data != nullptr) data->userInfo.indexPage = body;
  return 0;
}

int LoginAPI::OnResponseData(const Json::Value& reply, int mode) {
  // Replies of any other mode, or replies that arrive after `data` was cleared, leave the record
  // untouched.
  if (mode != kModeLogin || data == nullptr) return 0;
  data->userInfo.ReadJson(JsonMember(reply, "userInfo"));
  // Kept on the client itself, not in the record, so it is shared by every login.
  secondTime = JsonMemberInt(reply, "secondTime");
  return 0;
}

bool LoginAPI::RequestLogin(const std::wstring& userName, const std::wstring& password,
                            SessionData* session, std::vector<std::string>* cookies) {
  data = session;
  AppConfig* config = AppConfig::Instance();
  FormMap form;
  form["formMap.username"] = WideToUtf8(userName);
  form["formMap.clientVersion"] = config->clientVersion;
  form["formMap.macAddress"] = config->macAddress;
  // The record's token signs the form, and the signature is taken before the password field
  // exists.
  SignForm(form, session->userInfo.token);
  // Added after signing: the encrypted field is not covered by the signature.
  form["formMap.password"] = EncryptPassword(WideToUtf8(password), form["formMap.nonce"]);
  // An empty field would read as a wrong password at the server.
  if (form["formMap.password"].empty()) return RefuseUnsent(kSignKeyFailure);
  // The form goes only to SendSync and is not given to BuildApiUrl, so its fields, password
  // included, stay out of the URL.
  std::string url = BuildApiUrl(api_path::kLogin, nullptr);
  return SendSync(url, form, kModeLogin, cookies);
}

bool LoginAPI::RequestExamUserIndex(const std::string& userId, SessionData* session) {
  data = session;
  FormMap form;
  form["formMap.userId"] = userId;
  SignForm(form, session->userInfo.token);
  std::string url = BuildApiUrl(api_path::kExamUserIndex, nullptr);
  // JSON parsing is switched off for this one call so that the body reaches OnRawResponse
  // unparsed. It is switched back on afterwards so the client's next request parses its reply
  // again.
  parseJson = false;
  bool ok = SendSync(url, form, kModeIndexPage, nullptr);
  parseJson = true;
  return ok;
}

int LoginAPI::Login(const std::wstring& userName, const std::wstring& password,
                    std::wstring& text, std::vector<std::string>* cookies) {
  return Login(*sessionData, userName, password, text, cookies);
}

int LoginAPI::Login(SessionData& record, const std::wstring& userName,
                    const std::wstring& password, std::wstring& text,
                    std::vector<std::string>* cookies) {
  // The bool result is not needed here, because the outcome is read from msgCode and message,
  // which the request sets.
  RequestLogin(userName, password, &record, cookies);
  data = nullptr;  // `record` may be a worker's own, gone after this call
  text = Utf8ToWide(message);
  return msgCode;
}

int LoginAPI::GetExamUserIndex(const std::string& userId, std::wstring& text) {
  return GetExamUserIndex(*sessionData, userId, text);
}

int LoginAPI::GetExamUserIndex(SessionData& record, const std::string& userId,
                               std::wstring& text) {
  RequestExamUserIndex(userId, &record);
  // Cleared for the same reason as in Login: the record may belong to a worker thread.
  data = nullptr;
  text = Utf8ToWide(message);
  return msgCode;
}

int LoginAPI::VerifyCodeForPwds(const std::wstring& userName, const std::wstring& userNo,
                                const std::wstring& phoneNumber, std::wstring& text) {
  // Blocks the calling thread until the server answers.
  verifyCodeForPwdsApi.Request(userName, userNo, phoneNumber);
  text = Utf8ToWide(verifyCodeForPwdsApi.message);
  return verifyCodeForPwdsApi.msgCode;
}

bool LoginAPI::CheckCode(const std::wstring& userName, const std::wstring& userNo,
                         const std::wstring& phoneNumber, const std::wstring& phoneCode,
                         ApiCallback callback) {
  return checkCodeApi.Request(userName, userNo, phoneNumber, phoneCode, std::move(callback));
}

bool LoginAPI::ResetPassword(const std::wstring& userId, const std::wstring& userName,
                             const std::wstring& newPassword, ApiCallback callback) {
  return resetPasswordApi.Request(userId, userName, newPassword, std::move(callback));
}

bool LoginAPI::Logout(ApiCallback callback) {
  // The student number and id come from the session as the last login filled them.
  const UserInfo& user = sessionData->userInfo;
  return logoutApi.Request(user.userNo, user.userId, std::move(callback));
}

bool LoginAPI::GetRemoteSoftwareList(const std::wstring& userName, ApiCallback callback) {
  return remoteSoftwareListApi.Request(userName, sessionData, std::move(callback));
}

bool LoginAPI::GetVirtualCameraList(const std::wstring& userName, ApiCallback callback) {
  return virtualCameraListApi.Request(userName, sessionData, std::move(callback));
}

bool LoginAPI::CheckVersion(ApiCallback callback) {
  return checkVersionApi.Request(AppConfig::Instance()->clientVersion, sessionData,
                                 std::move(callback));
}

bool LoginAPI::UploadLog(const std::string& userId, int logType, const std::wstring& logDate,
                         const std::wstring& filePath, ApiCallback callback) {
  return uploadLogApi.Request(userId, logType, logDate, filePath, std::move(callback));
}

LoginAPI* GetApiClient() {
  // A function-local static is initialised only once, even under concurrent first calls. It is
  // never deleted, so the pointer stays valid until the process ends.
  static LoginAPI* client = new LoginAPI();
  return client;
}

// Returns a reference into the client's session, so it always reflects the token last read there.
const std::string& SessionToken() { return GetApiClient()->sessionData->userInfo.token; }
