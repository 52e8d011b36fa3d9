#include <gtest/gtest.h>

#include <string>

#include "win32/base/codepage.h"
#include "win32/base/utf8.h"

namespace {

std::u32string DecodeAll(const std::string& bytes) {
  std::u32string out;
  win32::ForEachUtf8Char(bytes.data(), bytes.size(), [&out](char32_t c) { out.push_back(c); });
  return out;
}

TEST(Utf8Test, DecodesEachCharacterAndReplacesEachBrokenSequenceOnce) {
  const struct {
    std::string bytes;
    std::u32string chars;
  } cases[] = {
      {"", U""},
      {"a/", U"a/"},
      {"\xC3\xA9", U"\u00E9"},
      {"\xE4\xB8\xAD", U"\u4E2D"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xC0\xAF", U"\uFFFD"},              // overlong "/"
      {"\xE0\x80\xAF", U"\uFFFD"},          // overlong "/" in three bytes
      {"\xC4", U"\uFFFD"},                  // cut at the end
      {"\xC4" "a", U"\uFFFDa"},             // broken: the next character stays
      {"\xE4\xB8", U"\uFFFD"},              // cut after two of three bytes
      {"\xED\xA0\x80x", U"\uFFFDx"},        // encoded surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD"},      // above U+10FFFF
      {"\x80\xBF", U"\uFFFD\uFFFD"},        // stray continuation bytes
      {"\xFF" "b", U"\uFFFDb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeAll(c.bytes), c.chars) << testing::PrintToString(c.bytes);
  }
}

// Well formed exactly when decoding gives no U+FFFD that was not written as
// one.
TEST(Utf8Test, WellFormedOnlyWhenDecodingKeepsEveryByte) {
  const struct {
    std::string bytes;
    bool well_formed;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xE4\xB8\xAD\xE6\x96\x87", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xEF\xBF\xBD", true},                // U+FFFD written as such
      {std::string("a\0b", 3), true},         // NUL is a character
      {"\xC0\xAF", false},                    // overlong
      {"\xE4\xB8", false},                    // cut at the end
      {"\xED\xA0\x80", false},                // surrogate
      {"\xF4\x90\x80\x80", false},            // above U+10FFFF
      {"\x80", false},                        // stray continuation byte
      {"\xEF\xBF", false},                    // U+FFFD cut short
      {"ok\xFF", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win32::IsWellFormedUtf8(c.bytes.data(), c.bytes.size()), c.well_formed)
        << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8Test, EncodesAndReplacesWhatUtf8CannotHold) {
  const struct {
    char32_t c;
    std::string bytes;
  } cases[] = {
      {U'a', "a"},
      {0xE9, "\xC3\xA9"},
      {0x4E2D, "\xE4\xB8\xAD"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0xD800, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    char out[4];
    size_t n = win32::EncodeUtf8Char(c.c, out);
    EXPECT_EQ(std::string(out, n), c.bytes) << static_cast<unsigned>(c.c);
  }
}

TEST(Utf8Test, BufferFormsStopAtWholeCharactersAndAlwaysTerminate) {
  char narrow[6];
  // "a" + U+4E2D (3 bytes) + U+00E9 (2 bytes): the last one no longer fits.
  EXPECT_EQ(win32::WideToUtf8Buffer(L"a\u4E2D\u00E9", narrow, sizeof(narrow)), 4u);
  EXPECT_STREQ(narrow, "a\xE4\xB8\xAD");
  EXPECT_EQ(win32::WideToUtf8Buffer(nullptr, narrow, sizeof(narrow)), 0u);
  EXPECT_STREQ(narrow, "");

  wchar_t wide[3];
  EXPECT_EQ(win32::Utf8ToWideBuffer("\xC0\xAF" "bc", wide, 3), 2u);
  EXPECT_EQ(std::wstring(wide), L"\uFFFDb");
  EXPECT_EQ(win32::Utf8ToWideBuffer("x", wide, 0), 0u);
}

TEST(Utf8Test, CodePageConversionsUseTheSameCodec) {
  const std::string cases[] = {"\xC0\xAF", "\xE4\xB8", "a\xED\xA0\x80" "b"};
  for (const std::string& bytes : cases) {
    std::wstring wide = win32::Utf8ToWide(bytes);
    std::u32string chars = DecodeAll(bytes);
    EXPECT_EQ(std::u32string(wide.begin(), wide.end()), chars);
    wchar_t buffer[16];
    win32::Utf8ToWideBuffer(bytes.c_str(), buffer, 16);
    EXPECT_EQ(std::wstring(buffer), wide);
  }
}

}  // namespace
