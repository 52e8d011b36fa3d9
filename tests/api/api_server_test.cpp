// The API client against the demo exam server over plain HTTP: every
// endpoint through the facades, refusals, reply envelopes, time-outs,
// completions on thread 0 and the secrets kept out of the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <thread>

#include "ApiServerFixture.h"
#include "api/RequestPaths.h"
#include "test_process.h"
#include "utils/FieldCipher.h"
#include "utils/RequestSigner.h"

using nettest::ApiServerTest;
using nettest::Field;
using nettest::Completion;

namespace {

// Returns the final element of the server's record for the endpoint, or a null Value when there is
// none.
Json::Value LastRequest(const nettest::ExamServer& server, const std::string& endpoint) {
  Json::Value list = server.Requests(endpoint);
  return list.empty() ? Json::Value() : list[list.size() - 1];
}

// Offsets are taken from DayLogText().size() just before a step, so only that step's records are
// checked. The log must not have shrunk since then, or substr throws.
std::string LogSince(size_t offset) { return nettest::DayLogText().substr(offset); }

}  // namespace

// The test candidate logged in by the fixture, with the cookie engine on and
// the day log's length noted just before the login.
class ApiLoginTest : public ApiServerTest {
 protected:
  // Checks the base setup for fatal failure first, so Login is never called on a fixture that
  // failed to start.
  void SetUp() override {
    ApiServerTest::SetUp();
    if (HasFatalFailure()) return;
    // The offset is noted before the login, so LogSince(log_start_) covers the login request.
    log_start_ = nettest::DayLogText().size();
    ASSERT_EQ(client_->Login(L"tester", L"pw123456", message_, &cookies_), 200);
  }

  // A reference into the client's session data, so a later login changes what it shows.
  const UserInfo& User() const { return client_->sessionData->userInfo; }
  Json::Value Sessions() const { return server_->Inspect("sessions")["sessions"]; }

  // The default initializer runs when the fixture object is constructed, before SetUp.
  LoginAPI* client_ = GetApiClient();
  size_t log_start_ = 0;
  std::wstring message_;
  std::vector<std::string> cookies_;
};

TEST_F(ApiLoginTest, LoginFillsTheUserAndOpensOneSession) {
  EXPECT_EQ(message_, L"登录成功");
  const UserInfo& user = User();
  EXPECT_EQ(user.userId, "900001");
  EXPECT_EQ(user.userNo, "S900001");
  EXPECT_EQ(user.userName, "测试考生");
  EXPECT_EQ(user.sex, 1);
  EXPECT_EQ(user.className, "一班");
  EXPECT_EQ(user.identStatus, "N");
  ASSERT_FALSE(user.token.empty());
  Json::Value sessions = Sessions();
  // One login must leave exactly one session on the server, holding the same token the client
  // received.
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["token"].asString(), user.token);
}

// The cookie engine was on for the login: the session cookie is there for
// the browser.
TEST_F(ApiLoginTest, LoginHandsTheSessionCookieToTheBrowser) {
  Json::Value sessions = Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  ASSERT_FALSE(cookies_.empty());
  CefCookie cookie;
  // The session cookie value must match the server's cookie. Over the plain HTTP test server,
  // httponly is expected on and secure off.
  ASSERT_TRUE(ParseCookieLine(cookies_[0], cookie));
  EXPECT_EQ(cookie.name, L"JSESSIONID");
  EXPECT_EQ(cookie.value, Utf8ToWide(sessions[0]["cookie"].asString()));
  EXPECT_EQ(cookie.domain, L"127.0.0.1");
  EXPECT_EQ(cookie.httponly, 1);
  EXPECT_EQ(cookie.secure, 0);
}

TEST_F(ApiLoginTest, LoginPostsASignedFormInTheBody) {
  Json::Value login = LastRequest(*server_, "login.do");
  // The server checks both the signature and the decrypted password.
  EXPECT_TRUE(login["signatureOk"].asBool());
  EXPECT_TRUE(login["passwordOk"].asBool());
  EXPECT_EQ(login["method"].asString(), "POST");
  EXPECT_EQ(login["sid"].asString(), "7F1E2D3C-0000-4000-8000-00000000ABCD");
  EXPECT_EQ(Field(login, "clientVersion"), "1.1.4");
  // Empty because no token exists before the first login.
  EXPECT_EQ(Field(login, "token"), "");
  EXPECT_EQ(Field(login, "username"), "tester");
  // No form pair may appear in the URL path; they travel only in the body.
  EXPECT_EQ(login["path"].asString().find("formMap."), std::string::npos);  // no pairs in the URL
}

TEST_F(ApiLoginTest, LoginLogMasksSecretsAndKeepsKeyOrder) {
  Json::Value login = LastRequest(*server_, "login.do");
  Json::Value sessions = Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  std::string log = LogSince(log_start_);
  EXPECT_NE(log.find("post, url=" + server_->base() + "/api/exam/client/new/login.do?sid="), std::string::npos);
  // Secret fields are logged as six asterisks instead of their values.
  EXPECT_NE(log.find("formMap.password:******\r\n"), std::string::npos);
  EXPECT_NE(log.find("formMap.signature:******\r\n"), std::string::npos);
  EXPECT_NE(log.find("formMap.token:\r\n"), std::string::npos);  // empty before the login
  EXPECT_NE(log.find("formMap.username:tester\r\n"), std::string::npos);
  // Parts, and so log lines, in key order (upper case before lower case).
  size_t previous = 0;
  for (const char* key : {"clientVersion", "macAddress", "nonce", "password", "signature", "timestamp",
                          "token", "username"}) {
    size_t at = log.find(std::string("formMap.") + key + ":");
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, previous) << key;
    previous = at;
  }
  EXPECT_NE(log.find("ret=0, response={"), std::string::npos);
  // The token in the logged reply body is masked too.
  EXPECT_NE(log.find("\"token\": \"******\""), std::string::npos);
  // Checks the encrypted password and signature as sent, the token, the session cookie and the
  // clear password: none may appear anywhere in the login's records.
  for (const std::string& secret : {Field(login, "password"), Field(login, "signature"), User().token,
                                    sessions[0]["cookie"].asString(), std::string("pw123456")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

// The exam-user index is raw text, 0 not 200, and never logged.
TEST_F(ApiLoginTest, ExamUserIndexIsRawTextAndNeverLogged) {
  const UserInfo& user = User();
  // The offset is taken after the login, so only the index request's records are checked.
  const size_t index_start = nettest::DayLogText().size();
  EXPECT_EQ(client_->GetExamUserIndex(user.userId, message_), 0);
  EXPECT_NE(user.indexPage.find("考生首页"), std::string::npos);
  EXPECT_NE(user.indexPage.find("测试考生"), std::string::npos);
  std::string log = LogSince(index_start);
  // The raw page body is logged as xxxx, never as its text.
  EXPECT_NE(log.find("ret=0, response=xxxx"), std::string::npos);
  EXPECT_EQ(log.find("考生首页"), std::string::npos);
  // The token in the request form is masked.
  EXPECT_NE(log.find("formMap.token:******\r\n"), std::string::npos);
  EXPECT_EQ(log.find(user.token), std::string::npos);
}

// The same object parses JSON again for the next login, which carries the
// token of the first.
TEST_F(ApiLoginTest, NextLoginParsesJsonAndCarriesTheFirstToken) {
  const UserInfo& user = User();
  // Copied because user is a reference, and the second login overwrites the token it shows.
  const std::string first_token = user.token;
  ASSERT_FALSE(first_token.empty());
  // The raw-text index reply comes between the two logins.
  EXPECT_EQ(client_->GetExamUserIndex(user.userId, message_), 0);
  EXPECT_EQ(client_->Login(L"S900001", L"pw123456", message_, nullptr), 200);
  // parseJson must be set again for the JSON login that follows the raw-text index call.
  EXPECT_TRUE(client_->parseJson);
  // The second login carries the first session's token in its form.
  EXPECT_EQ(Field(LastRequest(*server_, "login.do"), "token"), first_token);
  EXPECT_NE(user.token, first_token);
}

// A signing key that cannot encrypt the password field: neither the login
// nor the reset goes out with an empty field; both fail naming the setting.
TEST_F(ApiServerTest, UnusableSignKeyFailsLoginAndResetWithoutSending) {
  LoginAPI* client = GetApiClient();
  // Setting the config directly makes the key unusable for encrypting the password field.
  AppConfig::Instance()->signKey = "custom-key";
  const size_t log_start = nettest::DayLogText().size();
  std::wstring message;
  EXPECT_EQ(client->Login(L"tester", L"pw123456", message, nullptr), -10);
  EXPECT_NE(WideToUtf8(message).find("sign_key"), std::string::npos) << WideToUtf8(message);

  Completion reset;
  // ResetPassword returns true because the call started; the failure arrives through the
  // completion.
  ASSERT_TRUE(client->ResetPassword(L"900001", L"tester", L"新密码1", reset.Callback()));
  Wait(reset);
  EXPECT_FALSE(reset.ok);
  EXPECT_EQ(client->resetPasswordApi.msgCode, -10);
  EXPECT_NE(client->resetPasswordApi.message.find("sign_key"), std::string::npos);

  // The server recorded neither request, so nothing was sent.
  EXPECT_EQ(server_->Requests("login.do").size(), 0u);
  EXPECT_EQ(server_->Requests("resetPassword.do").size(), 0u);
  std::string log = LogSince(log_start);
  EXPECT_NE(log.find("ERROR\t"), std::string::npos);
  EXPECT_NE(log.find("sign_key"), std::string::npos);
}

// With such a key the server would refuse every signed request: none is
// sent, and each answers -10 with the text that names the setting.
TEST_F(ApiServerTest, UnusableSignKeySendsNoSignedRequestAtAll) {
  LoginAPI* client = GetApiClient();
  AppConfig::Instance()->signKey = "custom-key";
  std::string file = nettest::ExeDir() + "/bad-key-upload.log";
  nettest::WriteFile(file, "day log line\r\n");
  const std::wstring path = Utf8ToWide(file);
  struct Async {
    const char* what;
    // Starts the call with the given callback and returns whether it was started.
    std::function<bool(ApiCallback)> start;
  } asyncs[] = {
      {"checkCode", [&](ApiCallback cb) { return client->CheckCode(L"a", L"b", L"c", L"d", cb); }},
      {"loginOut", [&](ApiCallback cb) { return client->Logout(cb); }},
      {"getRemoteSoftwareList", [&](ApiCallback cb) { return client->GetRemoteSoftwareList(L"tester", cb); }},
      {"getVirtualCameraList", [&](ApiCallback cb) { return client->GetVirtualCameraList(L"tester", cb); }},
      {"upgradeVersion", [&](ApiCallback cb) { return client->CheckVersion(cb); }},
      {"uploadUeserLog", [&](ApiCallback cb) { return client->UploadLog("900001", 1, L"2024-05-01", path, cb); }},
  };
  // Every asynchronous call starts, then completes with ok false, -10 and kSignKeyFailure.
  for (const Async& request : asyncs) {
    SCOPED_TRACE(request.what);
    Completion done;
    ASSERT_TRUE(request.start(done.Callback()));
    Wait(done);
    EXPECT_FALSE(done.ok);
    EXPECT_EQ(done.msgCode, -10);
    EXPECT_EQ(done.message, kSignKeyFailure);
  }
  // The synchronous calls return -10 with the same text.
  std::wstring message;
  EXPECT_EQ(client->GetExamUserIndex("900001", message), -10);
  EXPECT_EQ(WideToUtf8(message), kSignKeyFailure);
  EXPECT_EQ(client->VerifyCodeForPwds(L"测试考生", L"S900001", L"13900000009", message), -10);
  EXPECT_EQ(WideToUtf8(message), kSignKeyFailure);
  // The test expects the server's record, queried with an empty endpoint name, to be empty.
  EXPECT_EQ(server_->Requests("").size(), 0u);
}

TEST_F(ApiServerTest, WrongPasswordIsRefusedAndKeepsTheRecord) {
  LoginAPI* client = GetApiClient();
  // A stale user id is planted so the test can show that a refused login leaves the record
  // untouched.
  client->sessionData->userInfo.userId = "previous";
  std::wstring message;
  std::vector<std::string> cookies;
  // A wrong password gives 410 and the server's message, and the token stays empty.
  EXPECT_EQ(client->Login(L"tester", L"wrong-password", message, &cookies), 410);
  EXPECT_EQ(message, L"用户名或密码错误");
  EXPECT_EQ(client->sessionData->userInfo.userId, "previous");
  EXPECT_TRUE(client->sessionData->userInfo.token.empty());
  // The refusal is not caused by a bad signature.
  EXPECT_TRUE(LastRequest(*server_, "login.do")["signatureOk"].asBool());
}

TEST_F(ApiServerTest, SmsCodeWrittenAsANumberIsMaskedToo) {
  // The override makes the server send verifyCode as a bare number after two spaces. Masking must
  // catch that form and keep the spacing.
  server_->Inspect("override", R"({"endpoint":"verifyCodeForPwds.do","body":"{\"msgCode\":200,)"
                               R"(\"message\":\"ok\",\"data\":{\"verifyCode\":  987654}}"})");
  const size_t log_start = nettest::DayLogText().size();
  std::wstring message;
  ASSERT_EQ(GetApiClient()->VerifyCodeForPwds(L"测试考生", L"S900001", L"13900000009", message), 200);
  // The number is stored as the string "987654".
  EXPECT_EQ(GetApiClient()->verifyCodeForPwdsApi.verifyCode, "987654");
  std::string log = LogSince(log_start);
  EXPECT_NE(log.find("\"verifyCode\":  ******}"), std::string::npos) << log;
  EXPECT_EQ(log.find("987654"), std::string::npos);
}

// A reply or a field of megabytes shows in its record as its first bytes and
// its full size; a secret inside the part shown is still masked.
TEST_F(ApiServerTest, HugeRepliesAndFieldsAreCutInTheLog) {
  const size_t kReply = 5 * 1024 * 1024;
  std::string html = "<html>\"token\":\"leaked-token\"";
  // The body totals kReply bytes: the prefix, then kReply - prefix - 7 x's, then "</html>", which
  // is 7 characters.
  html += std::string(kReply - html.size() - 7, 'x') + "</html>";
  std::string quoted;
  // Double quotes are escaped so that the body fits inside the JSON override string.
  for (char c : html) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
  const size_t log_start = nettest::DayLogText().size();
  server_->Inspect("override", R"({"endpoint":"login.do","body":")" + quoted + "\"}");
  std::wstring message;
  // The reply is not JSON, so Login returns -1. The message wraps the whole body, and since the
  // body is ASCII its wide length is the wrapper's plus kReply.
  EXPECT_EQ(GetApiClient()->Login(L"tester", L"pw123456", message, nullptr), -1);
  EXPECT_EQ(message.size(), Utf8ToWide("返回的数据错误[]").size() + kReply) << "the caller gets it whole";

  // A 1 MiB field sits next to a short one, to show that cutting one field leaves the next record
  // line intact.
  FormMap form{{"formMap.note", std::string(1024 * 1024, 'n')}, {"formMap.userName", "u"}};
  std::string response;
  // The return value is not checked; this post exists only to produce a log record.
  HttpSocketLayer::Post(BuildApiUrl(api_path::kUpgradeVersion, nullptr), form, response, nullptr);

  std::string log = LogSince(log_start);
  // Both records together stay under 32 KiB, although they carry over 6 MiB of data.
  EXPECT_LT(log.size(), 32u * 1024) << "the two records stay small";
  EXPECT_NE(log.find("ret=0, response=<html>\"token\":\"******\"xxx"), std::string::npos) << log.substr(0, 600);
  // Cut text ends in "...(" followed by the full size and " bytes)". The same applies to the
  // 1048576-byte field below.
  EXPECT_NE(log.find("x...(" + std::to_string(kReply) + " bytes)\r\n"), std::string::npos);
  EXPECT_EQ(log.find("leaked-token"), std::string::npos);
  EXPECT_NE(log.find("formMap.note:nnnn"), std::string::npos);
  EXPECT_NE(log.find("n...(1048576 bytes)\r\nformMap.userName:u\r\n"), std::string::npos);
}

TEST_F(ApiServerTest, TamperedFormIsRefused) {
  nettest::ExamServer& server = *server_;
  // The same form is sent twice: once as signed, once with versionNumber changed after signing.
  for (bool tamper : {false, true}) {
    FormMap form;
    form["formMap.platform"] = "windows";
    form["formMap.userName"] = "userName";
    form["formMap.versionNumber"] = "1.1.4";
    // Signing covers the field values present at this point, so any field changed afterwards no
    // longer matches the signature.
    SignForm(form, SessionToken());
    if (tamper) form["formMap.versionNumber"] = "9.9.9";
    std::string response;
    // Post returns 0 even for the refusal, because the transfer itself succeeded; the 401 is
    // inside the reply.
    ASSERT_EQ(HttpSocketLayer::Post(BuildApiUrl(api_path::kUpgradeVersion, nullptr), form, response, nullptr), 0);
    Json::Value reply;
    ASSERT_TRUE(Json::Reader().parse(response, reply));
    EXPECT_EQ(reply["msgCode"].asInt(), tamper ? 401 : 200) << response;
    EXPECT_EQ(LastRequest(server, "upgradeVersion.do")["signatureOk"].asBool(), !tamper);
  }
}

TEST_F(ApiServerTest, PasswordResetFlowThroughTheFacades) {
  LoginAPI* client = GetApiClient();
  std::wstring message;
  const size_t verify_start = nettest::DayLogText().size();
  ASSERT_EQ(client->VerifyCodeForPwds(L"测试考生", L"S900001", L"13900000009", message), 200);
  EXPECT_EQ(message, L"验证码已发送");
  const std::string code = client->verifyCodeForPwdsApi.verifyCode;
  // The code the server sends is six characters long.
  ASSERT_EQ(code.size(), 6u);
  // Day logs are uploaded: the SMS code is masked like the password.
  EXPECT_NE(LogSince(verify_start).find("\"verifyCode\": \"******\""), std::string::npos);
  EXPECT_EQ(LogSince(verify_start).find("\"" + code + "\""), std::string::npos);

  const size_t check_start = nettest::DayLogText().size();
  Completion checked;
  ASSERT_TRUE(client->CheckCode(L"测试考生", L"S900001", L"13900000009", Utf8ToWide(code), checked.Callback()));
  Wait(checked);
  EXPECT_TRUE(checked.ok);
  // done.msgCode comes from the callback; checkCodeApi.msgCode is the value held on the long-lived
  // object.
  EXPECT_EQ(checked.msgCode, 200);  // the request's own outcome
  EXPECT_EQ(client->checkCodeApi.msgCode, 200);
  EXPECT_EQ(client->checkCodeApi.userId, "900001");
  // The pairs travel in the URL too (the server records only the path).
  EXPECT_NE(LogSince(check_start).find("/api/exam/client/new/checkCode.do?sid=7F1E2D3C-0000-4000-8000-00000000ABCD&"
                                       "formMap.nonce="),
            std::string::npos);
  EXPECT_NE(LogSince(check_start).find("&formMap.phoneCode=******&"), std::string::npos);
  EXPECT_NE(LogSince(check_start).find("\r\nformMap.phoneCode:******\r\n"), std::string::npos);
  EXPECT_EQ(LogSince(check_start).find("=" + code), std::string::npos);
  EXPECT_EQ(LogSince(check_start).find(":" + code), std::string::npos);
  // The user name is percent-encoded as UTF-8: four characters of three bytes each, giving twelve
  // %XX triplets.
  EXPECT_NE(LogSince(check_start).find("&formMap.userName=%E6%B5%8B%E8%AF%95%E8%80%83%E7%94%9F&"),
            std::string::npos);

  const size_t log_start = nettest::DayLogText().size();
  Completion reset;
  // The space, & and = in the new password test encoding in both the query and the form.
  ASSERT_TRUE(client->ResetPassword(L"900001", L"tester", L"新密码 &=x1", reset.Callback()));
  Wait(reset);
  EXPECT_TRUE(reset.ok);
  EXPECT_EQ(client->resetPasswordApi.msgCode, 200);
  EXPECT_EQ(client->resetPasswordApi.resultCode, 0);
  Json::Value request = LastRequest(*server_, "resetPassword.do");
  EXPECT_TRUE(request["passwordOk"].asBool());
  // The encrypted password travels in the query as well; the log masks it.
  const std::string encrypted = Field(request, "password");
  std::string log = LogSince(log_start);
  EXPECT_NE(log.find("?sid=7F1E2D3C-0000-4000-8000-00000000ABCD&formMap.nonce="), std::string::npos);
  EXPECT_NE(log.find("&formMap.password=******&formMap.signature=******&"), std::string::npos);
  EXPECT_NE(log.find("\r\nformMap.password:******\r\n"), std::string::npos);
  // Neither the raw nor the percent-encoded form of the encrypted password may appear, nor the
  // encoded signature.
  EXPECT_EQ(log.find(PercentEncode(encrypted)), std::string::npos);
  EXPECT_EQ(log.find(encrypted), std::string::npos);
  EXPECT_EQ(log.find(PercentEncode(Field(request, "signature"))), std::string::npos);

  // After the reset the old password gives 410 and the new one gives 200.
  EXPECT_EQ(client->Login(L"tester", L"pw123456", message, nullptr), 410);
  EXPECT_EQ(client->Login(L"tester", L"新密码 &=x1", message, nullptr), 200);
}

TEST_F(ApiLoginTest, RemoteAndVirtualCameraListsCarryTheSessionToken) {
  server_->Inspect("lists", R"({"remotes":["向日葵.exe","TeamViewer.exe"],"vCarms":["OBS Virtual Camera"]})");
  const std::string token = User().token;
  Completion remotes;
  Completion cameras;
  ASSERT_TRUE(client_->GetRemoteSoftwareList(L"tester", remotes.Callback()));
  ASSERT_TRUE(client_->GetVirtualCameraList(L"tester", cameras.Callback()));
  // Both requests were started before either wait, so they may run at the same time.
  Wait(remotes);
  Wait(cameras);
  EXPECT_TRUE(remotes.ok);
  EXPECT_TRUE(cameras.ok);
  EXPECT_EQ(remotes.msgCode, 200);
  EXPECT_EQ(cameras.msgCode, 200);
  // The server's lists are stored as wide strings in the order they were sent.
  EXPECT_EQ(client_->sessionData->remoteSoftwareList,
            (std::vector<std::wstring>{L"向日葵.exe", L"TeamViewer.exe"}));
  EXPECT_EQ(client_->sessionData->virtualCameraList, (std::vector<std::wstring>{L"OBS Virtual Camera"}));
  EXPECT_EQ(Field(LastRequest(*server_, "getVirtualCameraList.do"), "token"), token);
}

TEST_F(ApiLoginTest, DayLogUploadIsStoredForTheSessionUser) {
  std::string file = nettest::ExeDir() + "/day-upload.log";
  nettest::WriteFile(file, "day log line\r\n");
  Completion upload;
  // "day log line\r\n" is 14 bytes, which is the size the server must record.
  ASSERT_TRUE(client_->UploadLog("900001", 1, L"2024-05-01", Utf8ToWide(file), upload.Callback()));
  Wait(upload);
  EXPECT_TRUE(upload.ok);
  EXPECT_EQ(client_->uploadLogApi.msgCode, 200);
  Json::Value uploads = server_->Inspect("uploads")["uploads"];
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0]["logType"].asInt(), 1);
  EXPECT_EQ(uploads[0]["logDate"].asString(), "2024-05-01");
  // The server records the file name and content type given here, not the local file's name.
  EXPECT_EQ(uploads[0]["filename"].asString(), "exam.log");
  EXPECT_EQ(uploads[0]["contentType"].asString(), "text/html");
  EXPECT_EQ(uploads[0]["sessionUser"].asString(), "900001");
  EXPECT_EQ(uploads[0]["size"].asInt(), 14);
}

TEST_F(ApiLoginTest, LogoutIsAGetThatEndsTheSession) {
  Completion logout;
  ASSERT_TRUE(client_->Logout(logout.Callback()));
  Wait(logout);
  EXPECT_TRUE(logout.ok);
  EXPECT_EQ(client_->logoutApi.msgCode, 200);
  Json::Value out = LastRequest(*server_, "loginOut.do");
  EXPECT_EQ(out["method"].asString(), "GET");
  EXPECT_EQ(Field(out, "userName"), "S900001");
  EXPECT_EQ(Field(out, "userId"), "900001");
  // Logout sets the session's ended field on the server.
  EXPECT_FALSE(Sessions()[0]["ended"].isNull());
}

// With the session ended the server refuses the lists; the lists stay.
TEST_F(ApiLoginTest, ListsRefusedAfterLogoutKeepTheOnesHeld) {
  server_->Inspect("lists", R"({"remotes":["向日葵.exe","TeamViewer.exe"],"vCarms":["OBS Virtual Camera"]})");
  Completion remotes;
  ASSERT_TRUE(client_->GetRemoteSoftwareList(L"tester", remotes.Callback()));
  Wait(remotes);
  ASSERT_EQ(client_->sessionData->remoteSoftwareList.size(), 2u);
  Completion logout;
  ASSERT_TRUE(client_->Logout(logout.Callback()));
  Wait(logout);

  Completion refused;
  ASSERT_TRUE(client_->GetRemoteSoftwareList(L"tester", refused.Callback()));
  Wait(refused);
  // ok is true because the request completed; the server's 403 is held on the API object, and the
  // two list entries stay.
  EXPECT_TRUE(refused.ok);
  EXPECT_EQ(client_->remoteSoftwareListApi.msgCode, 403);
  EXPECT_EQ(client_->sessionData->remoteSoftwareList.size(), 2u);
}

TEST_F(ApiServerTest, VersionCheckBeforeLoginCarriesAnEmptyToken) {
  LoginAPI* client = GetApiClient();
  Completion done;
  ASSERT_TRUE(client->CheckVersion(done.Callback()));
  Wait(done);
  EXPECT_TRUE(done.ok);
  EXPECT_EQ(client->checkVersionApi.msgCode, 200);
  const VersionInfo& version = client->sessionData->versionInfo;
  EXPECT_EQ(version.currentVersion, "1.1.4");
  EXPECT_EQ(version.versionNumber, "1.1.5");
  EXPECT_EQ(version.platform, "windows");
  EXPECT_NE(version.upgradeType, 0);
  Json::Value request = LastRequest(*server_, "upgradeVersion.do");
  EXPECT_EQ(request["method"].asString(), "GET");
  // The token field is sent even before login, with an empty value.
  EXPECT_TRUE(request["fields"].isMember("formMap.token"));
  EXPECT_EQ(Field(request, "token"), "");
  EXPECT_EQ(Field(request, "userName"), "userName");
  EXPECT_EQ(Field(request, "platform"), "windows");
  EXPECT_EQ(Field(request, "versionNumber"), "1.1.4");
}

TEST_F(ApiServerTest, CompletionsRunOnThreadZero) {
  Completion done;
  ASSERT_TRUE(GetApiClient()->CheckVersion(done.Callback()));
  Wait(done);
  // The completion runs on the test's own thread, which the fixture has registered as 0.
  EXPECT_EQ(done.thread, std::this_thread::get_id());
  EXPECT_EQ(done.registryId, 0);
}

// Overlapping requests of one class each run on their own object: every
// completion sees its own reply. Without a session the server takes the
// crash archive (logType 2) and refuses a day log (logType 1).
TEST_F(ApiServerTest, OverlappingUploadsEachSeeTheirOwnReply) {
  LoginAPI* client = GetApiClient();
  std::string file = nettest::ExeDir() + "/overlap-upload.log";
  nettest::WriteFile(file, "overlapping upload\r\n");
  constexpr int kUploads = 8;
  Completion done[kUploads];
  for (int i = 0; i < kUploads; ++i) {
    // Even indices send logType 2 and odd ones logType 1, none with a user id. The server keeps
    // the former and refuses the latter.
    ASSERT_TRUE(client->UploadLog("", i % 2 == 0 ? 2 : 1, L"2024-05-01", Utf8ToWide(file),
                                  done[i].Callback()));
  }
  // Every reply is read before any completion runs.
  ASSERT_TRUE(qvxtest::WaitUntil(
      [&] { return server_->Requests("uploadUeserLog.do").size() == kUploads; },
      std::chrono::seconds(60)));
  // An extra 300 ms lets the client finish reading the replies before the UI loop runs any
  // completion.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Completions run only while ui_ pumps the loop.
  ASSERT_TRUE(ui_.RunUntil([&] {
    return std::all_of(std::begin(done), std::end(done), [](const Completion& c) { return c.called; });
  }));
  for (int i = 0; i < kUploads; ++i) {
    EXPECT_TRUE(done[i].ok) << i;
    if (i % 2 == 0) {
      EXPECT_EQ(done[i].msgCode, 200) << i;
      EXPECT_EQ(done[i].message, "上传成功") << i;
    } else {
      EXPECT_EQ(done[i].msgCode, 403) << i;
      EXPECT_EQ(done[i].message, "登录已失效，请重新登录") << i;
    }
  }
  // Only the even-index logType 2 uploads, four of eight, are stored.
  EXPECT_EQ(server_->Inspect("uploads")["uploads"].size(), static_cast<unsigned>(kUploads / 2));
}

TEST_F(ApiServerTest, EmptyCallbackTellsNobodyButKeepsTheOutcome) {
  LoginAPI* client = GetApiClient();
  for (bool withCallback : {true, false}) {
    // Both fields are reset on each pass so that the RunUntil sees only this pass's outcome.
    client->checkVersionApi.msgCode = 0;
    client->sessionData->versionInfo = VersionInfo();
    Completion done;
    ASSERT_TRUE(client->CheckVersion(withCallback ? done.Callback() : ApiCallback()));
    // The outcome reaches the long-lived object and the session record on
    // thread 0, with or without a callback.
    ASSERT_TRUE(ui_.RunUntil([&] { return client->checkVersionApi.msgCode != 0; }));
    EXPECT_EQ(client->checkVersionApi.msgCode, 200);
    EXPECT_EQ(client->sessionData->versionInfo.versionNumber, "1.1.5");
    EXPECT_EQ(client->sessionData->versionInfo.currentVersion, "1.1.4");
    // Drain runs any work still queued, so called shows whether the callback ran at all.
    ui_.Drain();
    EXPECT_EQ(done.called, withCallback);
  }
}

TEST_F(ApiServerTest, ReplyEnvelopesFromTheWire) {
  LoginAPI* client = GetApiClient();
  const std::string html = "<html><body>Internal error</body></html>";
  // An HTML body with status 500 gives -1, and the message holds the body inside the brackets.
  server_->Inspect("override", R"({"endpoint":"login.do","status":500,"body":")" + html + "\"}");
  std::wstring message;
  EXPECT_EQ(client->Login(L"tester", L"pw123456", message, nullptr), -1);
  EXPECT_EQ(message, Utf8ToWide("返回的数据错误[" + html + "]"));

  // A JSON array where an object is expected gives -1 and ok false.
  server_->Inspect("override", R"({"endpoint":"checkCode.do","body":"[1,2]","contentType":"application/json"})");
  Completion array;
  ASSERT_TRUE(client->CheckCode(L"a", L"b", L"c", L"d", array.Callback()));
  Wait(array);
  EXPECT_FALSE(array.ok);
  EXPECT_EQ(client->checkCodeApi.msgCode, -1);

  // A msgCode sent as a string reads as 0 and the data is not used, but the message is still taken
  // and ok is true.
  server_->Inspect("override",
                   R"({"endpoint":"upgradeVersion.do","body":"{\"msgCode\":\"200\",\"message\":\"x\",\"data\":{\"versionNumber\":\"7\"}}"})");
  Completion text_code;
  ASSERT_TRUE(client->CheckVersion(text_code.Callback()));
  Wait(text_code);
  EXPECT_TRUE(text_code.ok);
  EXPECT_EQ(client->checkVersionApi.msgCode, 0);
  EXPECT_EQ(client->checkVersionApi.message, "x");
  EXPECT_EQ(client->sessionData->versionInfo.versionNumber, "");

  // A body far larger than one chunk arrives whole and in order.
  std::string big;
  // Appends "0,1,2,..." until the text reaches at least 300000 bytes.
  for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i) + ",";
  server_->Inspect("override", R"({"endpoint":"upgradeVersion.do","body":"{\"msgCode\":200,\"data\":{\"downloadUrl\":\")" +
                                   big + R"(\"}}","contentType":"application/json"})");
  Completion large;
  ASSERT_TRUE(client->CheckVersion(large.Callback()));
  Wait(large);
  EXPECT_TRUE(large.ok);
  EXPECT_EQ(client->sessionData->versionInfo.downloadUrl, big);
}

TEST_F(ApiServerTest, ForbiddenListThatIsNotBase64GivesAnEmptyList) {
  LoginAPI* client = GetApiClient();
  // A stale entry is planted to show that a list that cannot be decoded replaces the old list
  // rather than keeping it.
  client->sessionData->virtualCameraList = {L"stale"};
  server_->Inspect("override",
                   R"({"endpoint":"getVirtualCameraList.do","body":"{\"msgCode\":200,\"data\":{\"vCarms\":\"***not base64***\"}}"})");
  Completion done;
  ASSERT_TRUE(client->GetVirtualCameraList(L"tester", done.Callback()));
  Wait(done);
  EXPECT_TRUE(done.ok);
  EXPECT_TRUE(client->sessionData->virtualCameraList.empty());
}

TEST_F(ApiServerTest, TimeOutGivesTwentyEight) {
  // The server answers after 5 s; the limits are shortened so the test stays short.
  HttpSocketLayer::SetTimeoutsForTesting(1000, 1500);
  server_->Inspect("override", R"({"endpoint":"upgradeVersion.do","delay":5})");
  Completion done;
  ASSERT_TRUE(GetApiClient()->CheckVersion(done.Callback()));
  Wait(done);
  EXPECT_FALSE(done.ok);
  // The failure is -10, with curl's code 28 and its text in brackets.
  EXPECT_EQ(GetApiClient()->checkVersionApi.msgCode, -10);
  EXPECT_EQ(GetApiClient()->checkVersionApi.message,
            std::string("网络错误[28]：") + curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
}

TEST_F(ApiServerTest, RefusedConnectionGivesMinusTen) {
  const std::string base = server_->base();
  // The base is kept from before Stop.
  server_->Stop();  // nobody listens on the port any more
  std::wstring message;
  // No listener gives -10, with curl's code 7 and its text.
  EXPECT_EQ(GetApiClient()->Login(L"tester", L"pw123456", message, nullptr), -10);
  EXPECT_EQ(message, Utf8ToWide(std::string("网络错误[7]：") + curl_easy_strerror(CURLE_COULDNT_CONNECT)));
}

TEST_F(ApiServerTest, UploadOfAMissingFileFailsWithReadError) {
  const std::string missing = nettest::ExeDir() + "/no-such-file.log";
  const size_t log_start = nettest::DayLogText().size();
  Completion done;
  // UploadLog returns true even though the file is missing; the read failure arrives in the
  // completion as curl code 26.
  ASSERT_TRUE(GetApiClient()->UploadLog("900001", 1, L"2024-05-01", Utf8ToWide(missing), done.Callback()));
  Wait(done);
  EXPECT_FALSE(done.ok);
  EXPECT_EQ(GetApiClient()->uploadLogApi.msgCode, -10);
  EXPECT_EQ(GetApiClient()->uploadLogApi.message,
            std::string("网络错误[26]：") + curl_easy_strerror(CURLE_READ_ERROR));
  std::string log = LogSince(log_start);
  // The log record shows the user id, the file path and ret=26 in that order.
  EXPECT_NE(log.find("formMap.userId:900001\r\nfile:" + missing + "\r\nret=26"), std::string::npos);
}
