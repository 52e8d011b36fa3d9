// The page replies and the text rules around them: every reply parses as
// JSON whatever its values hold; UploadLog's date rule; the token mask; the
// handbook address; reading page parameters.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "app/BridgeReply.h"
#include "app/HandbookAddress.h"
#include "app/PageParams.h"

namespace {

// Parses with the jsoncpp reader and records a non-fatal failure showing the text and the reader's
// errors when it is not valid JSON; the value is still returned, so the caller's own checks run as
// well.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text << ": " << errors;
  return value;
}

// Compared byte for byte, so any change in spacing shows up here, including the space before
// "data". ReplyFull with an empty data text still yields an empty object: ReplyFull(3, "", "")
// gives "data":{}.
TEST(ReplyForms, FixedFormsAreByteExact) {
  EXPECT_EQ(ReplyPlainSuccess(), "{\"code\":0,\"message\":\"\", \"data\":{}}");
  EXPECT_EQ(ReplyFailure(-10, "网络错误"), "{\"code\":-10,\"message\":\"网络错误\", \"data\":{}}");
  EXPECT_EQ(ReplyDataSuccess(ReplyMember("token", "abc")), "{\"code\":0,\"message\":\"\", \"data\":{\"token\":\"abc\"}}");
  EXPECT_EQ(ReplyFull(3, "", ""), "{\"code\":3,\"message\":\"\", \"data\":{}}");
  EXPECT_EQ(ReplyInspectFile(), "{ \"message\": \"Success.\" }");
}

// Each value travels both as the message and as a data member, and must parse back unchanged. The
// values cover quotes, backslashes (one of them trailing), control characters, non-ASCII text, a
// closing script tag and the empty string.
TEST(ReplyForms, ValuesThatWouldBreakTheJsonAreEscaped) {
  // The explicit length of 5 keeps the \x01 and \x1f bytes in the string.
  const std::string values[] = {"plain", "quote \" inside", "back\\slash", "C:\\log\\", "line\nfeed\ttab\r",
                                std::string("nul\x01\x1f", 5), "中文，“引号”", "</script>", ""};
  for (const std::string& value : values) {
    Json::Value failure = Parse(ReplyFailure(-1, value));
    EXPECT_EQ(failure["code"].asInt(), -1);
    EXPECT_EQ(failure["message"].asString(), value);
    Json::Value data = Parse(ReplyDataSuccess(ReplyMember("remoteSoftList", value)));
    EXPECT_EQ(data["code"].asInt(), 0);
    EXPECT_EQ(data["data"]["remoteSoftList"].asString(), value);
  }
}

// Only four digits, a dash, two digits, a dash and two digits pass. A one-digit month, other
// separators, trailing whitespace, a leading dash, fullwidth digits, path segments and the empty
// string are all rejected.
TEST(UploadLogDate, OnlyDigitsInTheDateForm) {
  struct Case {
    const char* date;
    bool ok;
  } cases[] = {
      {"2020-12-26", true},  {"1999-01-01", true},     {"2020-1-26", false},  {"2020_12_26", false},
      {"20201226", false},   {"2020-12-26 ", false},   {"../../etc/x", false}, {"2020-12-../a", false},
      {"", false},           {"2020-12-2a", false},    {"２０２０-12-26", false}, {"2020/12/26", false},
      {"-2020-12-26", false}, {"2020-12-26\n", false},
  };
  // Streaming the date names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(IsLogDate(c.date), c.ok) << c.date;
}

// Empty stays empty, and a short secret becomes "****". A long one keeps its first four
// characters, so "0123456789abcdefXYZ" (19 characters) logs as "0123****" and its tail never
// appears.
TEST(TokenMask, LongTokensKeepAShortPrefixOnly) {
  EXPECT_EQ(MaskSecret(""), "");
  EXPECT_EQ(MaskSecret("short-token"), "****");
  EXPECT_EQ(MaskSecret("0123456789abcdefXYZ"), "0123****");
  EXPECT_EQ(MaskSecret("0123456789abcdefXYZ").find("XYZ"), std::string::npos);
}

// Sixteen characters is the first length that keeps its prefix.
TEST(TokenMask, APrefixShowsFromSixteenCharactersOn) {
  // The two sides of the boundary, 15 and 16 characters, pin the exact length at which the prefix
  // starts to show.
  const struct {
    const char* secret;
    const char* logged;
  } cases[] = {
      {"0", "****"},
      {"0123456789abcde", "****"},        // 15
      {"0123456789abcdef", "0123****"},   // 16
      {"0123456789abcdefg", "0123****"},  // 17
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecret(c.secret), c.logged) << c.secret;
}

TEST(Handbook, BuiltFromTheConfiguredHost) {
  struct Case {
    const char* host;
    const char* address;
  } cases[] = {
      {"https://exam.quorvex.example", "https://exam.quorvex.example/qvx/download/exam_handbook.zip"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/qvx/download/exam_handbook.zip"},
      {"HTTPS://Host:443/api/base/", "https://Host:443/qvx/download/exam_handbook.zip"},
      {"https://user@host.example?x=1", "https://host.example/qvx/download/exam_handbook.zip"},
      {"host.example", "http://host.example/qvx/download/exam_handbook.zip"},
  };
  for (const Case& c : cases) EXPECT_EQ(HandbookAddress(c.host), c.address) << c.host;
}

// ParamInt reads true as 1 and a number as itself. A numeric string ("12") and a missing key both
// give 0. ParamString gives "" for a non-string member.
TEST(PageParams, MembersReadWithDefaults) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetString(0, CefString(std::string(R"({"lock":true,"n":7,"big":1e20,"s":"文","num":"12"})")));
  Json::Value args;
  ASSERT_TRUE(ParsePageParams(list, args));
  EXPECT_EQ(ParamInt(args, "lock"), 1);
  EXPECT_EQ(ParamInt(args, "n"), 7);
  // Only the sign is checked, because 1e20 does not fit an int and the exact result is not pinned.
  EXPECT_GT(ParamInt(args, "big"), 0);
  EXPECT_EQ(ParamInt(args, "num"), 0);
  EXPECT_EQ(ParamInt(args, "missing"), 0);
  EXPECT_EQ(ParamString(args, "s"), "文");
  EXPECT_EQ(ParamString(args, "n"), "");
  EXPECT_FALSE(ParamHas(args, "missing"));

  CefRefPtr<CefListValue> broken = CefListValue::Create();
  broken->SetString(0, CefString(std::string("{not json")));
  // The args object filled by the first parse is reused. The call fails both on invalid JSON and
  // on a list with no first element.
  EXPECT_FALSE(ParsePageParams(broken, args));
  EXPECT_FALSE(ParsePageParams(CefListValue::Create(), args));
}

}  // namespace
