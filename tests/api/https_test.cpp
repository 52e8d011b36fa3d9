// HTTPS: the server's certificate is verified; a private certificate is
// trusted only through the "ca_file" setting.
#include <gtest/gtest.h>

#include "ApiServerFixture.h"

namespace {

class HttpsTest : public nettest::ApiServerTest {
 protected:
  bool UseTls() const override { return true; }
};

}  // namespace

TEST_F(HttpsTest, LoginSucceedsWhenTheCertificateIsTrustedThroughCaFile) {
  ASSERT_EQ(server_->base().compare(0, 8, "https://"), 0);
  std::wstring message;
  std::vector<std::string> cookies;
  ASSERT_EQ(GetApiClient()->Login(L"tester", L"pw123456", message, &cookies), 200);
  ASSERT_FALSE(cookies.empty());
  CefCookie cookie;
  ASSERT_TRUE(ParseCookieLine(cookies[0], cookie));
  EXPECT_EQ(cookie.secure, 1);
  EXPECT_EQ(cookie.httponly, 1);

  nettest::Completion done;
  ASSERT_TRUE(GetApiClient()->CheckVersion(done.Callback()));
  Wait(done);
  EXPECT_TRUE(done.ok);
  EXPECT_EQ(GetApiClient()->checkVersionApi.msgCode, 200);
}

TEST_F(HttpsTest, UntrustedCertificateIsRefused) {
  // Neither libcurl's default store nor another self-signed certificate
  // vouches for the server.
  const std::string other = nettest::MakeTempDir("othercert");
  ASSERT_EQ(std::system(("bash " + std::string(QUORVEX_SOURCE_DIR) + "/testing/server/make-cert.sh " + other +
                         " >/dev/null 2>&1").c_str()),
            0);
  const std::string expected =
      std::string("网络错误[60]：") + curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION);
  for (const std::string& ca : {std::string(), other + "/cert.pem"}) {
    AppConfig::Instance()->caFile = ca;
    std::wstring message;
    EXPECT_EQ(GetApiClient()->Login(L"tester", L"pw123456", message, nullptr), -10) << ca;
    EXPECT_EQ(message, Utf8ToWide(expected)) << ca;
  }
  EXPECT_EQ(server_->Requests("login.do").size(), 0u);
  std::filesystem::remove_all(other);
}

TEST_F(HttpsTest, HostNameMustMatchTheCertificate) {
  // The certificate names 127.0.0.1 and localhost. The IPv4-mapped IPv6
  // form of 127.0.0.1 reaches the same socket, but is not a name the
  // certificate holds.
  const std::string base = server_->base();
  const std::string port = base.substr(base.rfind(':'));
  std::wstring message;
  nettest::SetApiHost("https://localhost" + port);
  EXPECT_EQ(GetApiClient()->Login(L"tester", L"pw123456", message, nullptr), 200);

  nettest::SetApiHost("https://[::ffff:127.0.0.1]" + port);
  EXPECT_EQ(GetApiClient()->Login(L"tester", L"pw123456", message, nullptr), -10);
  EXPECT_EQ(message, Utf8ToWide(std::string("网络错误[60]：") +
                                curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION)));
  EXPECT_EQ(server_->Requests("login.do").size(), 1u);
}
