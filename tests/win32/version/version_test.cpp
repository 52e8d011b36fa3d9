// File versions from the ELF section the build embeds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_files.h"
#include "test_process.h"
#include "utils/SystemInfo.h"
#include "utils/TextConvert.h"
#include "win32/version/version.h"

using qvxtest::RunProgram;
using qvxtest::TempDir;
using qvxtest::WriteFile;

TEST(FileVersion, ClientVersionIsTheFirstThreeParts) {
  struct Case {
    const char* file;
    const wchar_t* expected;
  } cases[] = {
      {IDENTITY_HELPER, L"1.1.5"},   // FileVersion 1.1.5.58
      {VERSION_20_EXE, L"2.0."},     // FileVersion 2.0: empty third part
      {UNVERSIONED_EXE, L""},        // no version section
      {"/nonexistent/program", L""},
  };
  for (const Case& c : cases) {
    // The path goes through Utf8ToWide, and the failing file name is added to the message.
    EXPECT_EQ(GetFileVersionString(Utf8ToWide(c.file)), c.expected) << c.file;
  }
}

TEST(FileVersion, NonElfAndDamagedFilesHaveNone) {
  TempDir dir;
  WriteFile(dir.Sub("text"), "not an executable at all");
  // "short" holds only the first bytes of a header. "truncated" keeps only the first 200 bytes of
  // a real versioned program.
  WriteFile(dir.Sub("short"), "\x7f" "ELF\x02\x01\x01");
  std::string truncated = qvxtest::ReadFile(VERSION_20_EXE).substr(0, 200);
  WriteFile(dir.Sub("truncated"), truncated);
  for (const char* name : {"text", "short", "truncated"}) {
    DWORD handle = 1;
    EXPECT_EQ(GetFileVersionInfoSizeW(Utf8ToWide(dir.Sub(name)).c_str(), &handle), 0u) << name;
    // On failure the size is 0, and the handle is also reset to 0, overwriting its starting value
    // of 1.
    EXPECT_EQ(handle, 0u);
  }
}

TEST(FileVersion, RunningExecutableReportsItsOwnVersion) {
  // The helper prints its own version in the same three-part form.
  EXPECT_EQ(RunProgram({IDENTITY_HELPER, "version"}), "1.1.5\n");
}

TEST(FileVersion, QueriesTranslationsAndStrings) {
  std::wstring path = Utf8ToWide(IDENTITY_HELPER);
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> block(size);
  // A buffer one byte smaller than the reported size is refused.
  EXPECT_FALSE(GetFileVersionInfoW(path.c_str(), 0, size - 1, block.data()));
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  WORD* pairs = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<LPVOID*>(&pairs), &length));
  // The length is in bytes: one pair of WORDs is 4 bytes.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(pairs[0], 0x0804);
  EXPECT_EQ(pairs[1], 0x04b0);

  wchar_t* value = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\080404b0\\FileVersion",
                             reinterpret_cast<LPVOID*>(&value), &length));
  EXPECT_STREQ(value, L"1.1.5.58");
  // The language key in the path and the value name are both matched ignoring case.
  EXPECT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\080404B0\\fileversion",
                             reinterpret_cast<LPVOID*>(&value), &length));
  // A language block that is not in the data, and a name the block lacks, both fail.
  EXPECT_FALSE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\FileVersion",
                              reinterpret_cast<LPVOID*>(&value), &length));
  EXPECT_FALSE(VerQueryValueW(block.data(), L"\\StringFileInfo\\080404b0\\ProductName",
                              reinterpret_cast<LPVOID*>(&value), &length));
}

TEST(FileVersion, SeveralTranslationsAccumulate) {
  // Two language blocks each with a FileVersion: the texts are joined
  // before splitting, as the client's reader does.
  std::vector<unsigned char> block = win32::BuildVersionBlock(
      "Translation=0409 04b0\nTranslation=0804 04b0\n"
      "040904b0/FileVersion=3.4\n080404b0/FileVersion=5.6\n");
  WORD* pairs = nullptr;
  UINT length = 0;
  // Forward slashes are accepted as separators, just like backslashes. Two Translation lines give
  // two pairs, 8 bytes.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"/VarFileInfo/Translation",
                             reinterpret_cast<LPVOID*>(&pairs), &length));
  EXPECT_EQ(length, 8u);
  std::wstring joined;
  for (UINT i = 0; i < length / 4; ++i) {
    wchar_t sub[64];
    // Builds each sub-block path in lower-case hex, for example "040904b0". The values are
    // appended in table order, "3.4" then "5.6", giving "3.45.6".
    swprintf(sub, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", pairs[2 * i], pairs[2 * i + 1]);
    wchar_t* value = nullptr;
    UINT n = 0;
    if (VerQueryValueW(block.data(), sub, reinterpret_cast<LPVOID*>(&value), &n)) joined += value;
  }
  EXPECT_EQ(joined, L"3.45.6");

  std::vector<unsigned char> empty = win32::BuildVersionBlock("");
  // A block built from an empty description has no translation table.
  EXPECT_FALSE(VerQueryValueW(empty.data(), L"\\VarFileInfo\\Translation",
                              reinterpret_cast<LPVOID*>(&pairs), &length));
}
