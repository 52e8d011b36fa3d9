/*
 * Encrypts a password field for the exam server. EncryptPassword frames the text between a nonce,
 * a big-endian length and the configured trailer. AesEncryptToBase64 decodes the 16-byte key from
 * the configured sign key, AesCbcEncrypt runs AES-128-CBC with its own padding, and Base64Encode
 * produces the field text. Every failure ends as an empty result, and copies of the plaintext and
 * key are wiped after use.
 */
#include "utils/FieldCipher.h"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "utils/AppConfig.h"
#include "win32/base/base64.h"

namespace {

constexpr size_t kBlockMultiple = 32;
constexpr size_t kKeyBytes = 16;
constexpr size_t kMaxBase64Input = 1000000000;

// Writes through a volatile pointer so the zeroing is performed even though the string is cleared
// right after.
void SecureWipe(std::string& text) {
  volatile char* p = text.empty() ? nullptr : &text[0];
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

}  // namespace

const char kSignKeyFailure[] = "密码无法加密：config.ini 中的 sign_key 设置无效（应为22个字母或数字）";

std::string FieldCipherKeyText() { return AppConfig::Instance()->signKey + "=="; }

std::string EncryptPassword(const std::string& text, const std::string& nonce) {
  std::string plain = nonce;
  // Example: text "abc" with nonce N gives N, then the bytes 00 00 00 03, then "abc", then the
  // trailer; the length is cut to 32 bits.
  const uint32_t length = static_cast<uint32_t>(text.size());
  plain.push_back(static_cast<char>((length >> 24) & 0xFF));
  plain.push_back(static_cast<char>((length >> 16) & 0xFF));
  plain.push_back(static_cast<char>((length >> 8) & 0xFF));
  plain.push_back(static_cast<char>(length & 0xFF));
  plain += text;
  plain += AppConfig::Instance()->cipherTrailer;
  std::string field = AesEncryptToBase64(plain);
  SecureWipe(plain);
  return field;
}

std::string AesEncryptToBase64(const std::string& plaintext) {
  std::string key;
  // The sign key gains "==" to form Base64; a key that does not decode, or one that fails
  // AesCbcEncrypt's length check, yields an empty field.
  if (!win32::Base64Decode(FieldCipherKeyText(), &key)) return std::string();
  std::string cipher;
  int result = AesCbcEncrypt(reinterpret_cast<const unsigned char*>(plaintext.data()),
                             plaintext.size(), reinterpret_cast<const unsigned char*>(key.data()),
                             key.size(), &cipher);
  SecureWipe(key);
  if (result != 0) return std::string();
  std::string encoded;
  if (Base64Encode(cipher, encoded) != 0) return std::string();
  return encoded;
}

int AesCbcEncrypt(const unsigned char* data, size_t length, const unsigned char* key,
                  size_t keyLength, std::string* output) {
  if (key == nullptr || output == nullptr || data == nullptr || length == 0) return -1;
  if (keyLength != kKeyBytes) return -1;
  output->clear();

  // The server strips 1..32 bytes of value p, so padding is ours, not OpenSSL's.
  const size_t pad = kBlockMultiple - (length % kBlockMultiple);
  std::vector<unsigned char> padded;
  std::vector<unsigned char> encrypted;
  try {
    padded.assign(data, data + length);
    padded.insert(padded.end(), pad, static_cast<unsigned char>(pad));
    // Leaves room for one cipher block beyond the input, for the final call.
    encrypted.resize(padded.size() + kKeyBytes);
  } catch (const std::bad_alloc&) {
    return -1;
  }

  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  int ok = ctx != nullptr;
  int written = 0;
  int tail = 0;
  // The initialisation vector is a copy of the key bytes.
  ok = ok && EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, key) == 1;
  ok = ok && EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
  ok = ok && EVP_EncryptUpdate(ctx.get(), encrypted.data(), &written, padded.data(),
                               static_cast<int>(padded.size())) == 1;
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), encrypted.data() + written, &tail) == 1;
  std::fill(padded.begin(), padded.end(), 0);
  // With padding off, the output must be exactly the padded size.
  if (!ok || static_cast<size_t>(written + tail) != padded.size()) return -1;
  output->assign(reinterpret_cast<const char*>(encrypted.data()), padded.size());
  return 0;
}

int Base64Encode(const std::string& bytes, std::string& output) {
  // Empty input and input above the size limit fail, as does running out of memory.
  if (bytes.empty() || bytes.size() > kMaxBase64Input) return -1;
  try {
    output = win32::Base64Encode(bytes);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}
