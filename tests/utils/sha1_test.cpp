/*
 * Checks the Sha1 class against known digests. HexOf feeds a message through Reset, then Update in
 * fixed-size chunks, then Final, and reads back the 40-character hex form. Each vector is
 * therefore tested whole and split across block boundaries. Further tests show that Reset discards
 * earlier input and that GetHexDigest rejects a null buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "utils/Sha1.h"

namespace {

// Chunks advance by `chunk`, and the last one is cut to what remains. For a 3-byte message with
// chunk 63 there is a single Update of 3 bytes. An empty message makes no Update at all, so Final
// alone must produce the empty digest.
std::wstring HexOf(const std::string& message, size_t chunk) {
  Sha1 sha1;
  sha1.Reset();
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  for (size_t at = 0; at < message.size(); at += chunk) {
    sha1.Update(bytes + at, std::min(chunk, message.size() - at));
  }
  sha1.Final();
  // 41 is 40 hex digits plus a terminating NUL; returning hex builds the wstring up to that NUL.
  wchar_t hex[41];
  EXPECT_TRUE(sha1.GetHexDigest(hex));
  return hex;
}

struct Vector {
  std::string message;
  const wchar_t* digest;
};

}  // namespace

// FIPS 180-1 appendix A and B and the million-"a" message of appendix C;
// fed whole and in chunks that straddle the 64-byte blocks.
TEST(Sha1Test, ReproducesFipsVectors) {
  const Vector vectors[] = {
      {"abc", L"a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       L"84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), L"34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"", L"da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  for (const auto& v : vectors) {
    for (size_t chunk : {size_t(1000000), size_t(1), size_t(63), size_t(65)}) {
      // Feeding one byte at a time over the million-byte message would take a million Update
      // calls, so chunk 1 is only run for short messages.
      if (chunk == 1 && v.message.size() > 1000) continue;
      EXPECT_EQ(HexOf(v.message, chunk), v.digest) << "length " << v.message.size()
                                                   << " chunk " << chunk;
    }
  }
}

TEST(Sha1Test, ResetStartsAFreshDigest) {
  Sha1 sha1;
  sha1.Update(reinterpret_cast<const unsigned char*>("garbage"), 7);
  sha1.Reset();
  sha1.Update(reinterpret_cast<const unsigned char*>("abc"), 3);
  sha1.Final();
  wchar_t hex[41];
  ASSERT_TRUE(sha1.GetHexDigest(hex));
  EXPECT_STREQ(hex, L"a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1Test, HexDigestRefusesNullBuffer) {
  Sha1 sha1;
  sha1.Final();
  EXPECT_FALSE(sha1.GetHexDigest(nullptr));
}
