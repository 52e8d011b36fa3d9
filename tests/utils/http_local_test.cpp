// HTTP client behaviour that needs no exam server: cookie lines, the write
// callback, error texts and a refused connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "NetTestEnv.h"
#include "utils/HttpSocketLayer.h"


namespace {

// A loopback port that nobody listens on: bound, then closed.
int ClosedPort() {
  // Binding to port zero lets the kernel choose a free loopback port, and getsockname reads it
  // back. After close nothing listens there, so a connect to it is refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace

// Fields are tab-separated in cookie-file order: domain, subdomain flag, path, secure flag,
// expiry, name, value. The #HttpOnly_ prefix sets httponly and is cut from the domain. An expiry
// of 0 makes a session cookie, and creation and last access stay zeroed.
TEST(CookieLineTest, HttpOnlySessionCookie) {
  CefCookie cookie;
  ASSERT_TRUE(ParseCookieLine("#HttpOnly_127.0.0.1\tTRUE\t/api\tFALSE\t0\tJSESSIONID\tabc123", cookie));
  EXPECT_EQ(cookie.domain, L"127.0.0.1");
  EXPECT_EQ(cookie.path, L"/api");
  EXPECT_EQ(cookie.name, L"JSESSIONID");
  EXPECT_EQ(cookie.value, L"abc123");
  EXPECT_EQ(cookie.httponly, 1);
  EXPECT_EQ(cookie.secure, 0);
  EXPECT_EQ(cookie.has_expires, 0);
  EXPECT_EQ(cookie.creation.year, 0);
  EXPECT_EQ(cookie.last_access.year, 0);
}

TEST(CookieLineTest, SecureCookieWithExpiry) {
  CefCookie cookie;
  // The value arrives as UTF-8 bytes and comes out as one wide character.
  ASSERT_TRUE(ParseCookieLine(".exam.example\tTRUE\t/\tTRUE\t1700000000\tlang\t\xE4\xB8\xAD", cookie));
  EXPECT_EQ(cookie.domain, L".exam.example");
  EXPECT_EQ(cookie.httponly, 0);
  EXPECT_EQ(cookie.secure, 1);
  EXPECT_EQ(cookie.value, L"中");
  ASSERT_EQ(cookie.has_expires, 1);
  // 1700000000 s = 2023-11-14 22:13:20 UTC, a Tuesday.
  EXPECT_EQ(cookie.expires.year, 2023);
  EXPECT_EQ(cookie.expires.month, 11);
  EXPECT_EQ(cookie.expires.day_of_month, 14);
  EXPECT_EQ(cookie.expires.day_of_week, 2);
  EXPECT_EQ(cookie.expires.hour, 22);
  EXPECT_EQ(cookie.expires.minute, 13);
  EXPECT_EQ(cookie.expires.second, 20);
  // Converting the expiry record back yields the very seconds parsed, so nothing is lost either
  // way.
  double back = 0;
  ASSERT_EQ(cef_time_to_doublet(&cookie.expires, &back), 1);
  EXPECT_EQ(back, 1700000000.0);
}

TEST(CookieLineTest, EmptyValueKeepsTheOtherFieldsInPlace) {
  CefCookie cookie;
  // The tab after the name still gives a seventh, empty field, and the line is accepted.
  ASSERT_TRUE(ParseCookieLine("127.0.0.1\tFALSE\t/\tFALSE\t0\tgone\t", cookie));
  EXPECT_EQ(cookie.name, L"gone");
  EXPECT_EQ(cookie.value, L"");
  EXPECT_EQ(cookie.path, L"/");
}

TEST(CookieLineTest, LineWithoutFieldsIsRefused) {
  CefCookie cookie;
  cookie.name = L"untouched";
  // An empty line and one of blanks and tabs alone are both refused, and the cookie keeps its
  // previous contents.
  EXPECT_FALSE(ParseCookieLine("", cookie));
  EXPECT_FALSE(ParseCookieLine(" \t\t ", cookie));
  EXPECT_EQ(cookie.name, L"untouched");
}

TEST(WriteCallbackTest, AppendsChunksAndRefusesBadArguments) {
  std::string target = "a";
  char chunk[] = "bcd";
  // The callback appends size times count bytes and returns that product, so 1 by 3 and 3 by 1
  // each add "bcd".
  EXPECT_EQ(OnDefaultHttpComplete(chunk, 1, 3, &target), 3u);
  EXPECT_EQ(OnDefaultHttpComplete(chunk, 3, 1, &target), 3u);
  EXPECT_EQ(target, "abcdbcd");
  const size_t refused = static_cast<size_t>(-1);
  // A null target, null data, or a zero size or count each return the all-ones size_t and leave
  // the target as it was.
  EXPECT_EQ(OnDefaultHttpComplete(chunk, 1, 3, nullptr), refused);
  EXPECT_EQ(OnDefaultHttpComplete(nullptr, 1, 3, &target), refused);
  EXPECT_EQ(OnDefaultHttpComplete(chunk, 0, 3, &target), refused);
  EXPECT_EQ(OnDefaultHttpComplete(chunk, 1, 0, &target), refused);
  EXPECT_EQ(target, "abcdbcd");
}

TEST(HttpErrorTest, FormatCurlErrorUsesLibcurlText) {
  // The text is the prefix, the code in brackets, then libcurl's own message for that code: 7 is
  // CURLE_COULDNT_CONNECT and 28 is CURLE_OPERATION_TIMEDOUT.
  EXPECT_EQ(HttpSocketLayer::FormatCurlError(7),
            std::string("网络错误[7]：") + curl_easy_strerror(CURLE_COULDNT_CONNECT));
  EXPECT_EQ(HttpSocketLayer::FormatCurlError(28),
            std::string("网络错误[28]：") + curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
}

TEST(HttpErrorTest, RefusedConnectionGivesSevenForEveryOperation) {
  const std::string base = "http://127.0.0.1:" + std::to_string(ClosedPort());
  const std::string expected = std::string("网络错误[7]：") + curl_easy_strerror(CURLE_COULDNT_CONNECT);

  // The response starts non-empty, so the check shows that a failure replaces it with the error
  // text rather than appending to it.
  std::string response = "partial";
  EXPECT_EQ(HttpSocketLayer::Get(base + "/a", response), 7);
  EXPECT_EQ(response, expected);

  FormMap form{{"formMap.userId", "u1"}};
  response.clear();
  std::vector<std::string> cookies;
  EXPECT_EQ(HttpSocketLayer::Post(base + "/b", form, response, &cookies), 7);
  EXPECT_EQ(response, expected);
  // No cookies are collected when the connection never opens.
  EXPECT_TRUE(cookies.empty());

  std::string file = nettest::ExeDir() + "/upload.txt";
  nettest::WriteFile(file, "x");
  response.clear();
  EXPECT_EQ(HttpSocketLayer::Upload(base + "/c", form, response, file), 7);
  EXPECT_EQ(response, expected);

  // Each failure is logged at ERROR with the operation, the url, the form fields as name:value,
  // the upload's file path, then the code and the response, separated by CRLF.
  std::string log = nettest::DayLogText();
  EXPECT_NE(log.find("ERROR\tHttpSocketLayer.cpp:"), std::string::npos);
  EXPECT_NE(log.find("get, url=" + base + "/a\r\nret=7, response=" + expected), std::string::npos);
  EXPECT_NE(log.find("post, url=" + base + "/b\r\nformData=formMap.userId:u1\r\nret=7, response="),
            std::string::npos);
  EXPECT_NE(log.find("upload, url=" + base + "/c\r\nformData=formMap.userId:u1\r\nfile:" + file +
                     "\r\nret=7"),
            std::string::npos);
}

TEST(CookieLineTest, ExpiriesBeyondTheRecordsRangeStayPersistent) {
  struct Case {
    const char* expires;
    int has_expires;
    int year;  // of the expiry, when there is one
  };
  const Case cases[] = {
      {"99999999999999", 1, 9999},    // the usual "never expires"
      {"253402300799", 1, 9999},      // the last second the record holds
      {"1e400", 1, 9999},             // infinite
      {"-99999999999999", 1, 1970},   // long gone: expired, not a session cookie
      {"nan", 0, 0},
      {"0", 0, 0},
      {"2000000000", 1, 2033},
  };
  // Huge and infinite expiries clamp to year 9999, and a huge negative one to 1970, both with
  // has_expires still set. nan and 0 give a session cookie. Every clamped record must convert back
  // without failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expires);
    CefCookie cookie;
    ASSERT_TRUE(ParseCookieLine(std::string("127.0.0.1\tFALSE\t/\tFALSE\t") + c.expires + "\tname\tv", cookie));
    EXPECT_EQ(cookie.has_expires, c.has_expires);
    if (c.has_expires) {
      EXPECT_EQ(cookie.expires.year, c.year);
      double back = 0;
      EXPECT_EQ(cef_time_to_doublet(&cookie.expires, &back), 1);
    }
  }
  // The clamped value lands at the last month, day and hour of year 9999.
  CefCookie last;
  ASSERT_TRUE(ParseCookieLine("127.0.0.1\tFALSE\t/\tFALSE\t99999999999999\tname\tv", last));
  EXPECT_EQ(last.expires.month, 12);
  EXPECT_EQ(last.expires.day_of_month, 31);
  EXPECT_EQ(last.expires.hour, 23);
}
