/*
 * Builds signed forms and request URLs. MakeNonce draws letters from OpenSSL's generator, falling
 * back to getrandom. SignForm adds the time, nonce, token and key, hashes the sorted values with
 * Sha1 and removes the key again. BuildApiUrl percent-encodes the pairs.
 */
#include "utils/RequestSigner.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "utils/AppConfig.h"
#include "utils/Sha1.h"
#include "utils/TextConvert.h"

namespace {

constexpr size_t kNonceLength = 16;
const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr unsigned kLetterCount = 52;
// The largest multiple of 52 that fits in a byte: bytes at or above it are
// drawn again, so every letter is equally likely.
constexpr unsigned kAcceptBelow = 256 - (256 % kLetterCount);

bool ByteLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

bool KernelRandom(unsigned char* buffer, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    ssize_t n = getrandom(buffer + filled, size - filled, 0);
    if (n < 0) {
      // A call interrupted by a signal is retried; a short read only advances `filled` and the
      // loop asks for the rest.
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string MakeNonce() {
  std::string nonce;
  unsigned char pool[32];
  while (nonce.size() < kNonceLength) {
    // Each round takes 32 bytes and keeps about 208 of every 256 byte values, so one round usually
    // yields all 16 letters; another round fills any shortfall.
    if (RAND_bytes(pool, sizeof(pool)) != 1 && !KernelRandom(pool, sizeof(pool))) {
      // No secure randomness: signing with a guessable nonce is not an option.
      throw std::runtime_error("no secure random source");
    }
    for (unsigned char byte : pool) {
      // 256 % 52 is 48, so the bound is 208: byte 207 gives letter 207 % 52 = 51, the last, and
      // byte 210 is skipped.
      if (byte >= kAcceptBelow) continue;
      nonce.push_back(kLetters[byte % kLetterCount]);
      if (nonce.size() == kNonceLength) break;
    }
  }
  return nonce;
}

std::string SignForm(FormMap& form, const std::string& token) {
  // Seconds since the epoch, as a decimal string.
  form["formMap.timestamp"] = std::to_string(static_cast<int64_t>(std::time(nullptr)));
  form["formMap.nonce"] = MakeNonce();
  form["secretKey"] = AppConfig::Instance()->signKey;
  form["formMap.token"] = token;

  // Only values are hashed, not keys. Sorting by unsigned bytes puts "B" before "a"; equal values
  // may fall in any order, since that leaves the concatenation the same.
  std::vector<std::string> values;
  values.reserve(form.size());
  for (const auto& pair : form) values.push_back(pair.second);
  std::stable_sort(values.begin(), values.end(), ByteLess);
  std::string joined;
  for (const auto& value : values) joined += value;

  Sha1 sha1;
  sha1.Reset();
  sha1.Update(reinterpret_cast<const unsigned char*>(joined.data()), joined.size());
  sha1.Final();
  wchar_t hex[41] = {};
  sha1.GetHexDigest(hex);
  // The joined text contained the signing key, so it is zeroed before it goes out of scope.
  std::fill(joined.begin(), joined.end(), '\0');

  std::string signature = WideToUtf8(hex);
  form["formMap.signature"] = signature;
  form.erase("secretKey");
  return signature;
}

std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                      (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      // High nibble first, then low: a space becomes "%20", and the UTF-8 bytes of "é" become
      // "%C3%A9".
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  return out;
}

std::string BuildApiUrl(const std::string& path, const FormMap* form) {
  AppConfig* config = AppConfig::Instance();
  std::string url = std::string(g_apiHost) + "/" + path + "?sid=" +
                    PercentEncode(config->machineGuid) + "&";
  if (form != nullptr) {
    for (const auto& pair : *form) {
      url += PercentEncode(pair.first) + "=" + PercentEncode(pair.second) + "&";
    }
  }
  // Drops the trailing '&': the one after the last pair, or the one after the sid when no form is
  // given.
  url.pop_back();
  return url;
}
