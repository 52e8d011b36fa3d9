/*
 * Tests how a request's ParseResponse unpacks the server's JSON envelope. A table of replies
 * checks the result, msgCode, message and whether the data handler runs. Further tests cover raw
 * mode, compact sorted JSON printing, and the login handler's rewriting of the session's user
 * record. The last test covers the double-Base64 forbidden list, which reaches the session only
 * through CommitToSession. ProbeAPI overrides both handler hooks to record what the framework
 * passes in, so each case can inspect the parsing directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "NetTestEnv.h"
#include "api/ForbiddenList.h"
#include "api/GetRemoteSoftwareListAPI.h"
#include "utils/JsonToString.h"
#include "api/LoginAPI.h"
#include "utils/FieldCipher.h"


namespace {

// Records what the framework hands to a request class.
class ProbeAPI : public BaseAPI {
 public:
  // Called instead of OnResponseData when parseJson is false; the 7 lets the raw-mode test see
  // that ParseResponse returns this handler's value unchanged.
  int OnRawResponse(const std::string& body, int mode) override {
    rawBody = body;
    rawMode = mode;
    return 7;
  }
  // The table shows this runs only for a numeric msgCode of 200 with data present; its 99 never
  // becomes ParseResponse's result, which stays 0.
  int OnResponseData(const Json::Value& data, int mode) override {
    dataCalls++;
    lastData = data;
    dataMode = mode;
    return 99;
  }
  std::string rawBody;
  int rawMode = -1;
  int dataCalls = 0;
  Json::Value lastData;
  int dataMode = -1;
};

// One row of the reply table: a body and the result, msgCode, message and data-handler call count
// expected after parsing it.
struct EnvelopeCase {
  const char* name;
  std::string body;
  int result;
  int msgCode;
  std::string message;
  int dataCalls;
};

// Builds Base64 input for the forbidden-list cases; a nonzero status from Base64Encode fails the
// calling test, yet out is still returned.
std::string B64(const std::string& bytes) {
  std::string out;
  EXPECT_EQ(Base64Encode(bytes, out), 0);
  return out;
}

}  // namespace

TEST(EnvelopeTest, ReplyTable) {
  const std::string html = "<html><body>502 Bad Gateway</body></html>";
  const EnvelopeCase cases[] = {
      {"success with data", R"({"msgCode":200,"message":"ok","data":{"x":1}})", 0, 200, "ok", 1},
      {"server failure", R"({"msgCode":500,"message":"服务器错误"})", 0, 500, "服务器错误", 0},
      {"refused elsewhere", R"({"msgCode":301,"message":"elsewhere","data":{}})", 0, 301, "elsewhere", 0},
      {"no msgCode", R"({"message":"m"})", 0, 0, "m", 0},
      {"msgCode as string", R"({"msgCode":"200","message":"s","data":{}})", 0, 0, "s", 0},
      {"msgCode as object", R"({"msgCode":{"v":200}})", 0, 0, "", 0},
      {"message as number", R"({"msgCode":500,"message":12})", 0, 500, "12", 0},
      {"message as boolean", R"({"msgCode":500,"message":true})", 0, 500, "true", 0},
      {"message as array", R"({"msgCode":500,"message":[1]})", 0, 500, "", 0},
      {"html page", html, -1, -1, "返回的数据错误[" + html + "]", 0},
      {"empty body", "", -1, -1, "返回的数据错误[]", 0},
      {"json array", "[1,2]", -1, -1, "返回的数据错误[[1,2]]", 0},
      {"json string", "\"text\"", -1, -1, "返回的数据错误[\"text\"]", 0},
  };
  for (const auto& c : cases) {
    ProbeAPI api;
    // Presetting "previous" shows that every row overwrites message: an absent msgCode gives 0,
    // and an array message gives "". A body that is not a JSON object gives -1, with the body
    // quoted inside the error text.
    api.message = "previous";
    EXPECT_EQ(api.ParseResponse(c.body, 4), c.result) << c.name;
    EXPECT_EQ(api.msgCode, c.msgCode) << c.name;
    EXPECT_EQ(api.message, c.message) << c.name;
    EXPECT_EQ(api.dataCalls, c.dataCalls) << c.name;
    if (c.dataCalls == 1) {
      EXPECT_EQ(api.dataMode, 4);
      EXPECT_EQ(JsonToString(api.lastData), R"({"x":1})");
    }
  }
}

TEST(EnvelopeTest, RawModeBypassesTheEnvelope) {
  ProbeAPI api;
  api.parseJson = false;
  // The preset values show that raw mode resets msgCode to 0 but leaves message untouched.
  api.msgCode = 55;
  api.message = "kept";
  EXPECT_EQ(api.ParseResponse(R"({"msgCode":200})", 2), 7);
  EXPECT_EQ(api.msgCode, 0);
  EXPECT_EQ(api.message, "kept");
  EXPECT_EQ(api.rawBody, R"({"msgCode":200})");
  EXPECT_EQ(api.rawMode, 2);
  EXPECT_EQ(api.dataCalls, 0);
}

TEST(EnvelopeTest, JsonToStringOrdersMembersCompactly) {
  Json::Value value;
  value["b"] = 1;
  value["a"] = "x y";
  value["c"]["e"] = true;
  value["c"]["d"] = Json::Value(Json::arrayValue);
  // Members come out sorted by key with no spaces, at every nesting level, whatever order they
  // were inserted in.
  EXPECT_EQ(JsonToString(value), R"({"a":"x y","b":1,"c":{"d":[],"e":true}})");
}

TEST(EnvelopeTest, LoginReplyWithoutUserInfoEmptiesTheRecord) {
  LoginAPI* client = GetApiClient();
  UserInfo& user = client->sessionData->userInfo;
  EXPECT_EQ(user.identStatus, "N");
  user.userId = "old";
  user.token = "old-token";
  user.sex = 1;
  // The login handler writes into whatever data points at; pointing it at the session record is
  // what lets these replies reach user.
  client->data = client->sessionData;
  // A reply with data but no userInfo clears every field of the record, and secondTime given as
  // the string "30" becomes 0.
  EXPECT_EQ(client->ParseResponse(R"({"msgCode":200,"message":"","data":{"secondTime":"30"}})", 1), 0);
  EXPECT_EQ(user.userId, "");
  EXPECT_EQ(user.token, "");
  EXPECT_EQ(user.identStatus, "");
  EXPECT_EQ(user.sex, 0);
  EXPECT_EQ(client->secondTime, 0);  // digits in a string are no number

  client->ParseResponse(
      R"({"msgCode":200,"data":{"secondTime":45,"userInfo":{"userId":77,"userNo":"S1","sex":2,)"
      R"("resultCode":"2","identStatus":"Y","token":"t1","userName":"张三"}}})",
      1);
  EXPECT_EQ(user.userId, "77");
  EXPECT_EQ(user.userNo, "S1");
  EXPECT_EQ(user.sex, 2);
  // resultCode sent as the string "2" reads as 0, while the number 77 for userId is stored as the
  // text "77".
  EXPECT_EQ(user.resultCode, 0);
  EXPECT_EQ(user.identStatus, "Y");
  EXPECT_EQ(user.token, "t1");
  EXPECT_EQ(user.userName, "张三");
  EXPECT_EQ(client->secondTime, 45);

  // Another mode, or no session pointer: the login handler leaves the record.
  client->ParseResponse(R"({"msgCode":200,"data":{"userInfo":{"userId":"x"}}})", 2);
  EXPECT_EQ(user.userId, "77");
  client->data = nullptr;
  client->ParseResponse(R"({"msgCode":200,"data":{"userInfo":{"userId":"x"}}})", 1);
  EXPECT_EQ(user.userId, "77");
}

TEST(EnvelopeTest, ForbiddenListsDecodeTwiceAndSplit) {
  EXPECT_EQ(DecodeForbiddenList(B64(B64("a.exe,,b.exe"))), "a.exe,,b.exe");
  EXPECT_EQ(DecodeForbiddenList("not base64!"), "");
  EXPECT_EQ(DecodeForbiddenList(B64("only once?")), "");  // second decoding is invalid
  EXPECT_EQ(SplitForbiddenList(L"a.exe,,b.exe,"), (std::vector<std::wstring>{L"a.exe", L"b.exe"}));
  EXPECT_TRUE(SplitForbiddenList(L"").empty());

  SessionData session;
  session.remoteSoftwareList = {L"stale"};
  GetRemoteSoftwareListAPI api;
  api.data = &session;
  std::string body = R"({"msgCode":200,"data":{"remotes":")" + B64(B64("向日葵.exe,TeamViewer.exe")) + "\"}}";
  // ParseResponse only keeps the decoded list inside api; the session still holds "stale" until
  // CommitToSession copies it over.
  ASSERT_EQ(api.ParseResponse(body, 1), 0);
  EXPECT_EQ(session.remoteSoftwareList, (std::vector<std::wstring>{L"stale"}))
      << "the reply reaches the session record only when committed";
  api.CommitToSession();
  EXPECT_EQ(session.remoteSoftwareList, (std::vector<std::wstring>{L"向日葵.exe", L"TeamViewer.exe"}));
  // A failed reply keeps the list; an invalid text empties it.
  api.ParseResponse(R"({"msgCode":500,"data":{"remotes":""}})", 1);
  api.CommitToSession();
  EXPECT_EQ(session.remoteSoftwareList.size(), 2u);
  // "%%%" fails Base64 decoding, so the committed list is emptied, unlike the 500 reply, which
  // left the previous two entries.
  api.ParseResponse(R"({"msgCode":200,"data":{"remotes":"%%%"}})", 1);
  api.CommitToSession();
  EXPECT_TRUE(session.remoteSoftwareList.empty());
  // A successful decode also writes the list to the day log.
  EXPECT_NE(nettest::DayLogText().find("RemoteSoftwareList:向日葵.exe,TeamViewer.exe"), std::string::npos);
}
