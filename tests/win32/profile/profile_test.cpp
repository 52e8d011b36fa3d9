// Initialisation-file reading with the profile functions' rules.
#include <gtest/gtest.h>

#include <string>

#include "test_files.h"
#include "utils/TextConvert.h"
#include "win32/profile/profile.h"

using qvxtest::TempDir;
using qvxtest::WriteFile;

namespace {

// The '#' filler, plus one element beyond `size`, makes any part that was not written or not
// terminated show up in the returned text. Building the result from c_str stops at the first
// terminator.
std::wstring Read(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                  const wchar_t* fallback, DWORD size = 512, DWORD* copied = nullptr) {
  std::wstring buffer(size + 1, L'#');
  DWORD n = GetPrivateProfileStringW(section, key, fallback, &buffer[0], size, file.c_str());
  if (copied) *copied = n;
  return std::wstring(buffer.c_str());
}

}  // namespace

// The file starts with a byte-order mark. The section header "[ System ]" is trimmed and matched
// without regard to case. A key line without '=' is skipped. A later section with the same name is
// ignored.
TEST(Profile, StringRules) {
  TempDir dir;
  WriteFile(dir.Sub("config.ini"),
            "\xEF\xBB\xBF; a comment\r\n"
            "[other]\r\n"
            "main_url=wrong\r\n"
            "[ System ]\r\n"
            "  Main_URL =  https://exam.example/login.jsp  \r\n"
            "api_host=\"https://quoted.example\"\r\n"
            "single='x y'\r\n"
            "unbalanced=\"open\r\n"
            "empty=\r\n"
            "chinese=考试\r\n"
            "no equals line\r\n"
            "main_url=second occurrence\r\n"
            "[system]\r\n"
            "late=from a repeated section\r\n");
  std::wstring ini = dir.wpath() + L"/config.ini";
  struct Case {
    const wchar_t* key;
    const wchar_t* expected;
  } cases[] = {
      {L"main_url", L"https://exam.example/login.jsp"},  // case, blanks, first key wins
      {L"api_host", L"https://quoted.example"},
      {L"single", L"x y"},
      {L"unbalanced", L"\"open"},
      {L"empty", L""},  // present and empty: not the default
      {L"chinese", L"考试"},
      {L"absent", L"fallback"},
      {L"late", L"fallback"},  // only the first section of a name counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(ini, L"system", c.key, L"fallback"), c.expected) << WideToUtf8(c.key);
  }
  // The default's trailing blanks are removed too. A null default reads as empty, and a missing
  // file gives the default.
  EXPECT_EQ(Read(ini, L"missing", L"main_url", L"dflt  "), L"dflt");  // trailing blanks of the default go
  EXPECT_EQ(Read(ini, L"system", L"absent", nullptr), L"");
  EXPECT_EQ(Read(dir.wpath() + L"/none.ini", L"system", L"main_url", L"d"), L"d");
}

TEST(Profile, BufferSizeSemantics) {
  TempDir dir;
  WriteFile(dir.Sub("a.ini"), "[s]\nk=abcdef\nk2=x\n[t]\n");
  std::wstring ini = dir.wpath() + L"/a.ini";
  DWORD n = 0;
  // With size 4, three characters and a terminator fit. The returned count excludes the
  // terminator.
  EXPECT_EQ(Read(ini, L"s", L"k", L"", 4, &n), L"abc");
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(Read(ini, L"s", L"k", L"", 7, &n), L"abcdef");
  EXPECT_EQ(n, 6u);
  // The default is cut to the buffer in the same way as a file value.
  EXPECT_EQ(Read(ini, L"s", L"missing", L"defaultvalue", 5, &n), L"defa");
  EXPECT_EQ(n, 4u);

  // Null key: the section's keys; null section: the sections.
  wchar_t list[32];
  n = GetPrivateProfileStringW(L"s", nullptr, L"", list, 32, ini.c_str());
  // Names are each terminated by a NUL. The count covers "k\0k2\0" (5 characters), and one more
  // NUL ends the list.
  EXPECT_EQ(std::wstring(list, n), std::wstring(L"k\0k2\0", 5));
  EXPECT_EQ(list[n], L'\0');
  n = GetPrivateProfileStringW(nullptr, nullptr, L"", list, 32, ini.c_str());
  EXPECT_EQ(std::wstring(list, n), std::wstring(L"s\0t\0", 4));
  // With size 4 only "k\0" fits. The count becomes size - 2 = 2, and the last two slots hold NULs.
  n = GetPrivateProfileStringW(L"s", nullptr, L"", list, 4, ini.c_str());
  EXPECT_EQ(n, 2u);  // cut list: size - 2
  EXPECT_EQ(list[2], L'\0');
  EXPECT_EQ(list[3], L'\0');
}

// The section name is matched without regard to case. Leading digits are parsed, so "42abc" gives
// 42 and "abc" gives 0 rather than the fallback. An empty value gives the fallback. -5 comes back
// wrapped into UINT.
TEST(Profile, IntegerRules) {
  TempDir dir;
  WriteFile(dir.Sub("c.ini"),
            "[system]\ndebug=1\nzero=0\nneg=-5\nwords=abc\nmixed=42abc\nempty=\nspaced=  7  \n");
  std::wstring ini = dir.wpath() + L"/c.ini";
  struct Case {
    const wchar_t* key;
    INT fallback;
    UINT expected;
  } cases[] = {
      {L"debug", 0, 1},     {L"zero", 9, 0},
      {L"neg", 0, static_cast<UINT>(-5)},
      {L"words", 9, 0},     {L"mixed", 0, 42},
      {L"empty", 9, 9},     {L"spaced", 0, 7},
      {L"absent", 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetPrivateProfileIntW(L"SYSTEM", c.key, c.fallback, ini.c_str()), c.expected)
        << WideToUtf8(c.key);
  }
  EXPECT_EQ(GetPrivateProfileIntW(L"system", L"debug", 4, (dir.wpath() + L"/none.ini").c_str()), 4u);
}

// The UTF-16 text is built by hand: the FF FE mark, then each character as its low byte and then
// its high byte. Every character here is below 0x10000, so two bytes per character are enough.
TEST(Profile, Utf16FileWithByteOrderMark) {
  TempDir dir;
  std::wstring text = L"[system]\r\nmain_url=页面.html\r\n";
  std::string bytes = "\xFF\xFE";
  for (wchar_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>((c >> 8) & 0xFF);
  }
  WriteFile(dir.Sub("u.ini"), bytes);
  EXPECT_EQ(Read(dir.wpath() + L"/u.ini", L"system", L"main_url", L""), L"页面.html");
}
