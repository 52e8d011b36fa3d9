/*
 * Tests the password-field cipher and its Base64 helpers against OpenSSL's own decoder and AES.
 * Each case sets the signing key and trailer in AppConfig, encrypts a password with a fixed
 * 16-byte nonce, decrypts with padding left in, and checks the plaintext byte by byte: nonce, a
 * four-byte big-endian length, the password, the ten-byte trailer, then padding up to a multiple
 * of 32 whose bytes each hold the pad length.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "NetTestEnv.h"
#include "kit/nbase/string_util.h"
#include "utils/AppConfig.h"
#include "utils/FieldCipher.h"


namespace {

// Independent decryption: OpenSSL's own Base64 and AES-128-CBC, no padding
// removal, so the test sees every plaintext byte.
std::string DecryptField(const std::string& field, const std::string& key) {
  std::string cipher(field.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&cipher[0]),
                          reinterpret_cast<const unsigned char*>(field.data()),
                          static_cast<int>(field.size()));
  EXPECT_GT(n, 0);
  // EVP_DecodeBlock yields three bytes per four characters, counting '=' as zero bytes, so those
  // are cut: 44 characters with one '=' give 33, trimmed to 32.
  cipher.resize(static_cast<size_t>(n) - (field.size() >= 2 && field.end()[-1] == '=' ? (field.end()[-2] == '=' ? 2 : 1) : 0));
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  // The same 16 bytes are passed as both key and IV.
  EXPECT_EQ(EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, k), 1);
  // Padding is not removed, so the pad bytes stay visible to the test.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  std::string plain(cipher.size() + 16, '\0');
  int out = 0;
  int tail = 0;
  EXPECT_EQ(EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(&plain[0]), &out,
                              reinterpret_cast<const unsigned char*>(cipher.data()),
                              static_cast<int>(cipher.size())),
            1);
  EXPECT_EQ(EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(&plain[out]), &tail), 1);
  plain.resize(static_cast<size_t>(out + tail));
  return plain;
}

std::string FieldKey() {
  std::string key;
  // The 22-character signing key plus "==" makes 24 Base64 characters, 18 bytes less 2 for the
  // padding, which is 16 bytes.
  EXPECT_TRUE(nbase::Base64Decode(AppConfig::Instance()->signKey + "==", &key));
  return key;
}

class CipherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before every case because AppConfig is shared and one case changes both values.
    AppConfig::Instance()->signKey = "qvg4zxne6ozwqau5tbti79";
    AppConfig::Instance()->cipherTrailer = "QuorvexEnd";
  }
};

struct LengthCase {
  std::string password;
  size_t plainLength;
  size_t paddedLength;
  size_t base64Length;
};

}  // namespace

TEST_F(CipherTest, KeyIsSixteenBytesFromTheSigningKey) {
  EXPECT_EQ(FieldCipherKeyText(), "qvg4zxne6ozwqau5tbti79==");
  EXPECT_EQ(FieldKey().size(), 16u);
}

TEST_F(CipherTest, EncryptedFieldLengthsAndPlaintextLayout) {
  const std::string nonce = "AbCdEfGhIjKlMnOp";
  // Plain length is 16 + 4 + password + 10: "" gives 30, padded by 2 to 32, 44 in Base64; "pw"
  // gives exactly 32, so a whole extra 32 bytes follow, 64 in all, 88 in Base64.
  const LengthCase cases[] = {
      {"", 30, 32, 44},
      {"pw", 32, 64, 88},          // a full multiple of 32 gains 32 bytes of 32
      {"secret12", 38, 64, 88},    // 26 bytes of 26
      {"\xE5\xAF\x86\xE7\xA0\x81", 36, 64, 88},
  };
  for (const auto& c : cases) {
    std::string field = EncryptPassword(c.password, nonce);
    EXPECT_EQ(field.size(), c.base64Length) << c.password;
    std::string plain = DecryptField(field, FieldKey());
    ASSERT_EQ(plain.size(), c.paddedLength) << c.password;
    EXPECT_EQ(plain.substr(0, 16), nonce);
    const auto* len = reinterpret_cast<const unsigned char*>(plain.data() + 16);
    // The password length is stored big-endian in bytes 16 to 19.
    EXPECT_EQ((uint32_t(len[0]) << 24) | (uint32_t(len[1]) << 16) | (uint32_t(len[2]) << 8) | len[3],
              c.password.size());
    EXPECT_EQ(plain.substr(20, c.password.size()), c.password);
    EXPECT_EQ(plain.substr(20 + c.password.size(), 10), "QuorvexEnd");
    const size_t pad = c.paddedLength - c.plainLength;
    // Every pad byte holds the pad count: "secret12" gives 38, then 26 bytes of value 26.
    EXPECT_EQ(plain.substr(c.plainLength), std::string(pad, static_cast<char>(pad))) << c.password;
  }
}

TEST_F(CipherTest, TrailerAndKeyComeFromTheSettings) {
  AppConfig::Instance()->cipherTrailer = "OtherTrail";
  AppConfig::Instance()->signKey = "abcdefghij0123456789kl";
  std::string field = EncryptPassword("pw", "AbCdEfGhIjKlMnOp");
  std::string plain = DecryptField(field, FieldKey());
  // With the two-byte password the trailer starts at 16 + 4 + 2 = 22.
  EXPECT_EQ(plain.substr(22, 10), "OtherTrail");
}

TEST_F(CipherTest, CbcRejectsBadArguments) {
  const unsigned char key[16] = {1};
  const unsigned char data[3] = {1, 2, 3};
  std::string out = "kept";
  // A null key, a null output, zero length and a 15-byte key each give -1.
  EXPECT_EQ(AesCbcEncrypt(data, 3, nullptr, 16, &out), -1);
  EXPECT_EQ(AesCbcEncrypt(data, 3, key, 16, nullptr), -1);
  EXPECT_EQ(AesCbcEncrypt(data, 0, key, 16, &out), -1);
  EXPECT_EQ(AesCbcEncrypt(data, 3, key, 15, &out), -1);
  EXPECT_EQ(AesCbcEncrypt(data, 3, key, 16, &out), 0);
  // Three bytes come out as 32, the same 32-byte rounding as the password fields.
  EXPECT_EQ(out.size(), 32u);
}

TEST(Base64Test, EncodeAndDecodeTable) {
  std::string out = "unchanged";
  // Empty input is refused and the output is left as it was.
  EXPECT_EQ(Base64Encode("", out), -1);
  EXPECT_EQ(out, "unchanged");
  ASSERT_EQ(Base64Encode(std::string("\x00\xFF\x10", 3), out), 0);
  EXPECT_EQ(out, "AP8Q");
  ASSERT_EQ(Base64Encode("ab", out), 0);
  EXPECT_EQ(out, "YWI=");

  struct DecodeCase {
    const char* text;
    bool ok;
    std::string bytes;
  };
  // Missing or excess '=', '=' inside the text, a character outside the alphabet and a trailing
  // newline all fail; the empty text decodes to empty.
  const DecodeCase cases[] = {
      {"YWI=", true, "ab"},     {"YQ==", true, "a"},     {"YWJj", true, "abc"},
      {"", true, ""},           {"YWI", false, ""},      {"Y===", false, ""},
      {"YW=j", false, ""},      {"YW!j", false, ""},     {"YWJj\n", false, ""},
  };
  for (const auto& c : cases) {
    std::string decoded = "junk";
    EXPECT_EQ(nbase::Base64Decode(c.text, &decoded), c.ok) << c.text;
    // A failed decode leaves the output empty, not the caller's earlier "junk".
    EXPECT_EQ(decoded, c.bytes) << c.text;
  }
}
