// Files read whole at start (key store values, config.ini) are read only
// when they are regular files of sane size: a FIFO in their place would
// block the start for ever, a device like /dev/zero would exhaust memory.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <cerrno>
#include <string>

#include "test_env.h"
#include "test_files.h"
#include "utils/TextConvert.h"
#include "win32/base/posix_io.h"
#include "win32/profile/profile.h"
#include "win32/registry/registry.h"

using qvxtest::ScopedEnv;
using qvxtest::TempDir;
using qvxtest::WriteFile;

namespace {

// Each case starts with content "stale" and errno 0, so a failure must both clear the output and
// set the expected errno; the 1000-byte limit lies between the 3-byte and 2000-byte files.
TEST(RegularFile, OnlyRegularFilesWithinTheLimitAreRead) {
  TempDir dir;
  WriteFile(dir.Sub("small"), "abc");
  WriteFile(dir.Sub("big"), std::string(2000, 'x'));
  // The FIFO has no writer, so this loop reaching its end also shows that the read rejected it
  // rather than blocking.
  ASSERT_EQ(mkfifo(dir.Sub("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink(dir.Sub("small").c_str(), dir.Sub("link").c_str()), 0);
  struct Case {
    std::string path;
    bool ok;
    int error;
  };
  const Case cases[] = {
      {dir.Sub("small"), true, 0},
      {dir.Sub("link"), true, 0},  // a link to a regular file is one
      {dir.Sub("big"), false, EFBIG},
      {dir.Sub("fifo"), false, EINVAL},
      {"/dev/zero", false, EINVAL},
      {dir.path(), false, EINVAL},
      {dir.Sub("missing"), false, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string content = "stale";
    // errno is reset so that a value left over from an earlier case cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(win32::ReadRegularFile(c.path, 1000, &content), c.ok);
    if (c.ok) {
      EXPECT_EQ(content, "abc");
    } else {
      EXPECT_EQ(errno, c.error);
      EXPECT_TRUE(content.empty());
    }
  }
}

TEST(RegularFile, ConfigIniThatIsNotARegularFileReadsAsMissing) {
  TempDir dir;
  std::wstring fifo = Utf8ToWide(dir.Sub("config.ini"));
  ASSERT_EQ(mkfifo(dir.Sub("config.ini").c_str(), 0600), 0);
  // Getting back the default 7 shows that the FIFO was treated as a missing file.
  EXPECT_EQ(GetPrivateProfileIntW(L"system", L"debug", 7, fifo.c_str()), 7u);
  wchar_t buffer[32];
  // The result 8 is the length of "fallback" copied into buffer, because /dev/zero reads as
  // missing.
  EXPECT_EQ(GetPrivateProfileStringW(L"system", L"api_host", L"fallback", buffer, 32, L"/dev/zero"), 8u);
  EXPECT_EQ(std::wstring(buffer), L"fallback");
  // Beyond the limit the file reads as missing too.
  std::string big = "[system]\r\ndebug=1\r\n" + std::string(2 << 20, ';');
  WriteFile(dir.Sub("big.ini"), big);
  EXPECT_EQ(GetPrivateProfileIntW(L"system", L"debug", 7, Utf8ToWide(dir.Sub("big.ini")).c_str()), 7u);
  WriteFile(dir.Sub("ok.ini"), "[system]\r\ndebug=1\r\n");
  // The same text within the limit yields 1, which shows that the key itself is readable.
  EXPECT_EQ(GetPrivateProfileIntW(L"system", L"debug", 7, Utf8ToWide(dir.Sub("ok.ini")).c_str()), 1u);
}

// The file holding one value of a key.
std::string ValueFile(const std::string& key_dir) {
  // A missing folder gives a null DIR, the loop does not run, and the result is empty.
  DIR* d = opendir(key_dir.c_str());
  std::string found;
  while (struct dirent* e = d ? readdir(d) : nullptr) {
    // If several entries start with ".v=", the last one readdir returns is kept.
    if (std::string(e->d_name).rfind(".v=", 0) == 0) found = key_dir + "/" + e->d_name;
  }
  if (d) closedir(d);
  return found;
}

// The folder of a key, found by walking the store (names are stored as given).
std::string KeyDir(const std::string& root) {
  std::string dir = root + "/HKEY_LOCAL_MACHINE";
  // Each level is matched without regard to case, because the key was created as SoftWare\Exam; an
  // unmatched level leaves next empty, the next opendir fails, and the result is empty.
  for (const char* part : {"SOFTWARE", "Exam"}) {
    DIR* d = opendir(dir.c_str());
    std::string next;
    while (struct dirent* e = d ? readdir(d) : nullptr) {
      if (strcasecmp(e->d_name, part) == 0) next = dir + "/" + e->d_name;
    }
    if (d) closedir(d);
    dir = next;
  }
  return dir;
}

TEST(RegularFile, KeyStoreValueThatIsNotARegularFileReadsAsMissing) {
  TempDir root;
  ScopedEnv env("QUORVEX_REGISTRY_ROOT", root.path().c_str());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SoftWare\\Exam", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::string guid = "{0123456789ABCDEF0123456789ABCDEF}";
  // The size passed leaves out the terminating NUL.
  ASSERT_EQ(RegSetValueExA(key, "guid", 0, REG_SZ, reinterpret_cast<const BYTE*>(guid.c_str()),
                           static_cast<DWORD>(guid.size())),
            ERROR_SUCCESS);
  std::string file = ValueFile(KeyDir(root.path()));
  ASSERT_FALSE(file.empty());

  auto query = [&] {
    // The buffer is zeroed, and at 128 bytes it has room after the 34-character value, so
    // std::string(data) stops at the value's end.
    char data[128] = {};
    DWORD size = sizeof(data);
    LSTATUS status = RegQueryValueExA(key, "guid", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    // A failure is turned into "<status>" text so that one EXPECT_EQ can compare both successful
    // and failed results.
    return status == ERROR_SUCCESS ? std::string(data) : std::string("<") + std::to_string(status) + ">";
  };
  EXPECT_EQ(query(), guid);
  // The value file is replaced first by a FIFO and then by a link to /dev/zero; both must report
  // ERROR_FILE_NOT_FOUND instead of blocking or reading without end.
  ASSERT_EQ(unlink(file.c_str()), 0);
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(query(), "<" + std::to_string(ERROR_FILE_NOT_FOUND) + ">");
  ASSERT_EQ(unlink(file.c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0);
  EXPECT_EQ(query(), "<" + std::to_string(ERROR_FILE_NOT_FOUND) + ">");
  RegCloseKey(key);
}

}  // namespace
