/*
 * Tests win32 Base64. Encoding pads to a multiple of four characters and uses '+' and '/'.
 * Decoding accepts only such text, failing on missing or misplaced padding, newlines, other
 * alphabets and embedded NULs. On failure the output is emptied, and a null output pointer is
 * refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "win32/base/base64.h"

namespace {

TEST(Base64Test, EncodesWithPaddingAndDecodesBack) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string("\x00\xFF\xFE", 3), "AP/+"},
      {"\xFB\xFF", "+/8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win32::Base64Encode(c.bytes), c.text);
    // Starting from a non-empty value shows that decoding replaces the output instead of appending
    // to it.
    std::string decoded = "stale";
    EXPECT_TRUE(win32::Base64Decode(c.text, &decoded)) << c.text;
    EXPECT_EQ(decoded, c.bytes);
  }
}

TEST(Base64Test, DecodingIsStrictAndLeavesNothingOnFailure) {
  const std::string cases[] = {"Zg",    "Zg=",  "Z===", "Zm9v=Zm9", "Zm9v\n",
                               "Zm-v", "Zm_v", std::string("Zm\0v", 4)};
  for (const std::string& text : cases) {
    std::string decoded = "stale";
    EXPECT_FALSE(win32::Base64Decode(text, &decoded)) << testing::PrintToString(text);
    EXPECT_EQ(decoded, "");
  }
  EXPECT_FALSE(win32::Base64Decode("Zm9v", nullptr));
}

}  // namespace
