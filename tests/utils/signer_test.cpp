/*
 * Tests the request signing and URL building helpers against independent reference code.
 * ExpectedSignature recomputes the SHA-1 with OpenSSL, while QueryPairs and Decode parse a built
 * URL the way the server would. SetUp fixes the configured sign key and clears the session token
 * before each test, so signatures can be reproduced from known inputs. The tests cover the fields
 * SignForm adds, removes and overwrites, the length, alphabet, uniqueness and uniformity of
 * nonces, and how BuildApiUrl encodes values while the signature stays over the raw ones.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "NetTestEnv.h"
#include "api/LoginAPI.h"
#include "utils/AppConfig.h"
#include "utils/RequestSigner.h"


namespace {

// An independent digest (OpenSSL) of the values sorted as unsigned bytes.
std::string ExpectedSignature(const FormMap& sent, const std::string& key) {
  std::vector<std::string> values;
  for (const auto& pair : sent) {
    // Skipping the signature field lets this be called on a form that SignForm has already signed.
    if (pair.first != "formMap.signature") values.push_back(pair.second);
  }
  // The key takes part in the sort like any other value, so its position depends on its bytes, not
  // on being appended last.
  values.push_back(key);
  std::sort(values.begin(), values.end(), [](const std::string& a, const std::string& b) {
    // Comparing as unsigned char puts bytes 0x80 and above after every ASCII byte; where char is
    // signed they would sort before them.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
  });
  std::string joined;
  for (const auto& v : values) joined += v;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  char hex[41];
  // Each snprintf writes two digits and a NUL into a 3-byte window; the last one lands on hex[40]
  // and terminates the string.
  for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

bool AllLetters(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// Percent-decoding as the server does it.
std::string Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' is decoded only when two characters follow it, so "%26" becomes '&' while a trailing
    // '%' or '%X' is copied as is.
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::multimap<std::string, std::string> QueryPairs(const std::string& url) {
  std::multimap<std::string, std::string> pairs;
  // With no '?' in the URL, find returns npos and npos + 1 wraps to 0, so the whole URL is parsed
  // as the query.
  std::string query = url.substr(url.find('?') + 1);
  size_t pos = 0;
  // The <= makes an empty query or a trailing '&' still yield one empty pair. After the last pair,
  // pos becomes size() + 1 and the loop ends.
  while (pos <= query.size()) {
    size_t end = query.find('&', pos);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(pos, end - pos);
    size_t eq = pair.find('=');
    // A pair without '=' gets an empty value. The multimap keeps repeated keys, so a duplicated
    // key shows up in the size check.
    pairs.emplace(Decode(pair.substr(0, eq)), eq == std::string::npos ? "" : Decode(pair.substr(eq + 1)));
    pos = end + 1;
  }
  return pairs;
}

class SignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test starts from this key and an empty token, so ExpectedSignature can be given the
    // key directly. The test that changes them relies on SetUp restoring them for the next test.
    AppConfig::Instance()->signKey = "qvg4zxne6ozwqau5tbti79";
    GetApiClient()->sessionData->userInfo.token.clear();
  }
};

}  // namespace

TEST_F(SignerTest, SignatureCoversValuesInByteOrderAndDropsTheKey) {
  FormMap form;
  form["formMap.b"] = "Zebra";
  form["formMap.a"] = "\xC3\xA9t\xC3\xA9";  // a non-ASCII value sorts after every ASCII one
  std::string signature = SignForm(form, SessionToken());

  // The key is hashed but must not remain in the form that gets sent.
  EXPECT_EQ(form.count("secretKey"), 0u);
  ASSERT_EQ(form.count("formMap.signature"), 1u);
  EXPECT_EQ(form["formMap.signature"], signature);
  EXPECT_EQ(signature.size(), 40u);
  EXPECT_EQ(signature, ExpectedSignature(form, "qvg4zxne6ozwqau5tbti79"));
  // Six values: two of the caller, timestamp, nonce, key, and the empty token.
  EXPECT_EQ(form.size(), 6u);
  EXPECT_EQ(form["formMap.token"], "");
  EXPECT_FALSE(form["formMap.timestamp"].empty());
  // The timestamp must be all digits; its exact value comes from the clock and is not checked.
  EXPECT_TRUE(std::all_of(form["formMap.timestamp"].begin(), form["formMap.timestamp"].end(), ::isdigit));
}

TEST_F(SignerTest, SignatureFollowsTheConfiguredKeyAndToken) {
  AppConfig::Instance()->signKey = "ansmhfl1hmu0jhj4gkeyk8";
  GetApiClient()->sessionData->userInfo.token = "session-token-1";
  FormMap form;
  form["formMap.username"] = "2024001";
  std::string signature = SignForm(form, SessionToken());
  EXPECT_EQ(form["formMap.token"], "session-token-1");
  EXPECT_EQ(signature, ExpectedSignature(form, "ansmhfl1hmu0jhj4gkeyk8"));
  // Shows that the key really enters the hash: the same form under the SetUp key gives a different
  // digest.
  EXPECT_NE(signature, ExpectedSignature(form, "qvg4zxne6ozwqau5tbti79"));
}

TEST_F(SignerTest, ExistingSigningFieldsAreOverwritten) {
  FormMap form;
  form["formMap.nonce"] = "stale";
  form["formMap.timestamp"] = "1";
  form["secretKey"] = "leaked?";
  SignForm(form, SessionToken());
  EXPECT_NE(form["formMap.nonce"], "stale");
  EXPECT_NE(form["formMap.timestamp"], "1");
  // A secretKey already present in the form is removed too, not only the one SignForm uses.
  EXPECT_EQ(form.count("secretKey"), 0u);
  EXPECT_EQ(form["formMap.signature"], ExpectedSignature(form, "qvg4zxne6ozwqau5tbti79"));
}

TEST_F(SignerTest, NoncesAreSixteenLettersAndDifferWithinOneSecond) {
  FormMap first;
  FormMap second;
  SignForm(first, SessionToken());
  SignForm(second, SessionToken());
  EXPECT_EQ(first["formMap.nonce"].size(), 16u);
  EXPECT_TRUE(AllLetters(first["formMap.nonce"]));
  // Two forms signed back to back, most likely within the same second, must still get different
  // nonces.
  EXPECT_NE(first["formMap.nonce"], second["formMap.nonce"]);

  std::set<std::string> seen;
  std::set<char> letters;
  for (int i = 0; i < 2000; ++i) {
    std::string nonce = MakeNonce();
    ASSERT_EQ(nonce.size(), 16u);
    ASSERT_TRUE(AllLetters(nonce)) << nonce;
    seen.insert(nonce);
    letters.insert(nonce.begin(), nonce.end());
  }
  // Requiring 2000 distinct nonces and all 52 letters catches a generator with too little
  // randomness or a reduced alphabet.
  EXPECT_EQ(seen.size(), 2000u);
  EXPECT_EQ(letters.size(), 52u);  // both cases, every letter
}

// Every letter is equally likely: a chi-square test of 160,000 letters over
// the 52 letters (51 degrees of freedom). The bound 120 is passed by chance
// about once in six million runs; a generator that favours some letters (a
// byte taken modulo 52 makes W to Z a fifth rarer) lands near 500.
TEST_F(SignerTest, NonceLettersAreUniform) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::map<char, int> counts;
  const int kNonces = 10000;
  for (int i = 0; i < kNonces; ++i) {
    for (char c : MakeNonce()) ++counts[c];
  }
  // Each of the 10000 nonces has 16 letters, so each letter is expected 160000 / 52 times, about
  // 3077.
  const double expected = kNonces * 16.0 / 52.0;
  double chi_square = 0;
  for (char letter : letters) {
    double difference = counts[letter] - expected;
    chi_square += difference * difference / expected;
  }
  EXPECT_LT(chi_square, 120.0);
  // The loop above inserts every letter through operator[], so this only fails if a nonce held a
  // character outside the 52 letters.
  EXPECT_EQ(counts.size(), 52u);
}

// When withForm is false, BuildApiUrl gets a null form pointer; otherwise it gets a pointer to
// form, which may be empty.
struct UrlCase {
  const char* name;
  const char* base;
  bool withForm;
  FormMap form;
  const char* expected;
};

TEST_F(SignerTest, BuildApiUrlTable) {
  // The sid parameter comes from the configured machine GUID, which is set here so every expected
  // URL can spell it out.
  AppConfig::Instance()->machineGuid = "5E0C5A1B-77AA-4B0D-9C2E-0123456789AB";
  const std::string guid = "5E0C5A1B-77AA-4B0D-9C2E-0123456789AB";
  // The cases pin several behaviours: form keys in map order, percent-encoding of everything
  // outside letters, digits and -._~, an empty form adding nothing after sid, and a base ending in
  // '/' joined as is, which gives '//'.
  const UrlCase cases[] = {
      {"null form", "http://h:1", false, {}, "http://h:1/api/x.do?sid=5E0C5A1B-77AA-4B0D-9C2E-0123456789AB"},
      {"form in key order", "http://h:1", true, {{"formMap.b", "2"}, {"formMap.a", "1"}},
       "http://h:1/api/x.do?sid=5E0C5A1B-77AA-4B0D-9C2E-0123456789AB&formMap.a=1&formMap.b=2"},
      {"ampersand and equals", "http://h:1", true, {{"formMap.a", "x&y=z"}},
       "http://h:1/api/x.do?sid=5E0C5A1B-77AA-4B0D-9C2E-0123456789AB&formMap.a=x%26y%3Dz"},
      {"non-ASCII", "http://h:1", true, {{"formMap.n", "\xE5\xBC\xA0 +/"}},
       "http://h:1/api/x.do?sid=5E0C5A1B-77AA-4B0D-9C2E-0123456789AB&formMap.n=%E5%BC%A0%20%2B%2F"},
      {"unreserved stay", "http://h:1", true, {{"k", "aZ09-._~"}},
       "http://h:1/api/x.do?sid=5E0C5A1B-77AA-4B0D-9C2E-0123456789AB&k=aZ09-._~"},
      {"empty form", "http://h:1", true, {}, "http://h:1/api/x.do?sid=5E0C5A1B-77AA-4B0D-9C2E-0123456789AB"},
      {"base ends in slash", "https://h:2/", false, {}, "https://h:2//api/x.do?sid=5E0C5A1B-77AA-4B0D-9C2E-0123456789AB"},
  };
  for (const auto& c : cases) {
    nettest::SetApiHost(c.base);
    std::string url = BuildApiUrl("api/x.do", c.withForm ? &c.form : nullptr);
    EXPECT_EQ(url, c.expected) << c.name;
    // A decoding server sees exactly the pairs that were put in.
    auto pairs = QueryPairs(url);
    // The extra pair is sid; with a null form c.form is empty, so only sid is expected.
    EXPECT_EQ(pairs.size(), c.form.size() + 1) << c.name;
    EXPECT_EQ(pairs.find("sid")->second, guid) << c.name;
    for (const auto& pair : c.form) {
      auto found = pairs.find(pair.first);
      ASSERT_NE(found, pairs.end()) << c.name;
      EXPECT_EQ(found->second, pair.second) << c.name;
    }
  }
}

TEST_F(SignerTest, SignatureStaysOverRawValuesWhenTheUrlIsEncoded) {
  nettest::SetApiHost("http://h:1");
  FormMap form;
  form["formMap.username"] = "a&b=c \xE5\xBC\xA0";
  SignForm(form, SessionToken());
  // The URL is built after signing, so the signature field is encoded along with the other fields.
  std::string url = BuildApiUrl("api/x.do", &form);
  auto pairs = QueryPairs(url);
  FormMap decoded;
  for (const auto& pair : pairs) {
    if (pair.first != "sid") decoded[pair.first] = pair.second;
  }
  // Decoding the URL recovers exactly the signed form, and the signature matches a digest of those
  // decoded values, so values are hashed raw and encoded only in the URL.
  EXPECT_EQ(decoded, form);
  EXPECT_EQ(form["formMap.signature"], ExpectedSignature(decoded, "qvg4zxne6ozwqau5tbti79"));
}
