/*
 * Tests the client's text conversions between wide, UTF-8 and locale-dependent ANSI text, along
 * with the win32 code page functions and whole-text helpers. LocaleScope switches the C locale for
 * one block and then restores it, since ANSI results depend on the locale's character set. The
 * cases cover empty input, round trips, replacement of invalid UTF-8, truncation at an embedded
 * NUL, GBK, buffer sizing and an unknown code page.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "utils/TextConvert.h"
#include "win32/base/codepage.h"

namespace {

class LocaleScope {
 public:
  // Copies the current locale name, because the next setlocale call may overwrite the string it
  // points to. The destructor restores that name, so later tests see the original locale.
  explicit LocaleScope(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
    std::setlocale(LC_ALL, name);
  }
  ~LocaleScope() { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST(TextConvert, EmptyTextStaysEmpty) {
  EXPECT_EQ(WideToAnsi(L""), "");
  EXPECT_EQ(AnsiToWide(""), L"");
  EXPECT_EQ(Utf8ToWide(""), L"");
  EXPECT_EQ(WideToUtf8(L""), "");
  EXPECT_EQ(AnsiToUtf8(""), "");
}

TEST(TextConvert, Utf8RoundTrip) {
  const std::wstring cases[] = {L"abc", L"考试客户端", L"\U0001F600 emoji", L"混合 mixed 123"};
  for (const auto& wide : cases) EXPECT_EQ(Utf8ToWide(WideToUtf8(wide)), wide);
  EXPECT_EQ(WideToUtf8(L"网络错误"), "\xE7\xBD\x91\xE7\xBB\x9C\xE9\x94\x99\xE8\xAF\xAF");
}

TEST(TextConvert, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string input;
    std::wstring expected;
  };
  const Case cases[] = {
      {"a\xFF" "b", L"a\uFFFDb"},
      {"\xE4\xB8", L"\uFFFD"},                 // cut sequence
      {"\xC0\xAF", L"\uFFFD"},                 // overlong
      {"\xED\xA0\x80x", L"\uFFFDx"},           // encoded surrogate
  };
  // Each broken sequence becomes a single U+FFFD and the following valid byte is kept, as the
  // trailing x in the last case shows.
  for (const Case& c : cases) EXPECT_EQ(Utf8ToWide(c.input), c.expected) << c.input;
}

TEST(TextConvert, TextAfterAnEmbeddedNulIsDropped) {
  std::string with_nul("ab\0cd", 5);
  // Text after the first NUL is lost in both directions, unlike with the win32 helpers tested
  // below.
  EXPECT_EQ(Utf8ToWide(with_nul), L"ab");
  std::wstring wide_nul(L"ab\0cd", 5);
  EXPECT_EQ(WideToUtf8(wide_nul), "ab");
}

TEST(TextConvert, AnsiFollowsTheLocaleCharacterSet) {
  {
    LocaleScope utf8("C.UTF-8");
    EXPECT_EQ(WideToAnsi(L"路径/考试"), "路径/考试");
    EXPECT_EQ(AnsiToWide("路径"), L"路径");
    EXPECT_EQ(AnsiToUtf8("版本"), "版本");
  }
  {
    LocaleScope plain("C");
    EXPECT_EQ(WideToAnsi(L"a考b"), "a?b");  // unmappable characters become '?'
    EXPECT_EQ(AnsiToWide("plain"), L"plain");
  }
}

// The whole-text helpers the Win32 stand-ins use keep embedded NULs (paths
// and registry data carry them), unlike the client's conversions above.
TEST(Win32TextHelpers, KeepEmbeddedNulsAndTakeNullAsEmpty) {
  EXPECT_EQ(win32::Utf8ToWide(std::string("a\0\xE8\x80\x83", 5)), std::wstring(L"a\0考", 3));
  EXPECT_EQ(win32::WideToUtf8(std::wstring(L"a\0考", 3)), std::string("a\0\xE8\x80\x83", 5));
  EXPECT_EQ(win32::WideToUtf8(static_cast<const wchar_t*>(nullptr)), "");
  EXPECT_EQ(win32::WideToUtf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(win32::Utf8ToWide("a\xFF"), L"a\uFFFD");
  // WideToAnsi depends on the locale, so the C locale holds for the rest of this test and
  // LocaleScope restores the previous one at its end.
  LocaleScope plain("C");
  EXPECT_EQ(win32::WideToAnsi(L"a考"), "a?");
  EXPECT_EQ(win32::AnsiToWide(std::string("x\0y", 3)), std::wstring(L"x\0y", 3));
}

TEST(TextConvert, GbkCodePageConverts) {
  const char gbk[] = "\xCE\xDE\xB7\xA8";  // 无法
  wchar_t out[8] = {};
  // With length -1 the input is read up to its NUL and the count includes the terminator: two
  // characters plus the NUL gives 3.
  int n = MultiByteToWideChar(CP_GBK, 0, gbk, -1, out, 8);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(std::wstring(out), L"无法");
  char back[8] = {};
  n = WideCharToMultiByte(CP_GBK, 0, L"无法", -1, back, 8, nullptr, nullptr);
  // The four bytes of gbk plus the NUL make 5.
  EXPECT_EQ(n, 5);
  EXPECT_STREQ(back, gbk);
}

TEST(TextConvert, CodePageFunctionsMeasureAndRefuseSmallBuffers) {
  // A null output buffer asks for the size needed: three characters and a NUL give 4. A buffer
  // that is too small returns 0 instead of a partial result, and so does a code page the functions
  // do not know, such as 12345.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);
  wchar_t small[2];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, small, 2), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"考", -1, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "abc", -1, nullptr, 0), 0);
}

}  // namespace
