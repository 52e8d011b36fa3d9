// config.ini is read only when it is a regular file of sane size; anything
// else reads as a missing file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "test_files.h"
#include "utils/TextConvert.h"
#include "win32/profile/profile.h"

using qvxtest::TempDir;
using qvxtest::WriteFile;

namespace {

TEST(RegularFile, ConfigIniThatIsNotARegularFileReadsAsMissing) {
  TempDir dir;
  std::wstring fifo = Utf8ToWide(dir.Sub("config.ini"));
  ASSERT_EQ(mkfifo(dir.Sub("config.ini").c_str(), 0600), 0);
  EXPECT_EQ(GetPrivateProfileIntW(L"system", L"debug", 7, fifo.c_str()), 7u);
  wchar_t buffer[32];
  EXPECT_EQ(GetPrivateProfileStringW(L"system", L"api_host", L"fallback", buffer, 32, L"/dev/zero"), 8u);
  EXPECT_EQ(std::wstring(buffer), L"fallback");
  // Beyond the limit the file reads as missing too.
  std::string big = "[system]\r\ndebug=1\r\n" + std::string(2 << 20, ';');
  WriteFile(dir.Sub("big.ini"), big);
  EXPECT_EQ(GetPrivateProfileIntW(L"system", L"debug", 7, Utf8ToWide(dir.Sub("big.ini")).c_str()), 7u);
  WriteFile(dir.Sub("ok.ini"), "[system]\r\ndebug=1\r\n");
  EXPECT_EQ(GetPrivateProfileIntW(L"system", L"debug", 7, Utf8ToWide(dir.Sub("ok.ini")).c_str()), 1u);
}

}  // namespace
