// The registry store under a root folder: keys, values, rights, listing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "test_env.h"
#include "test_files.h"
#include "win32/registry/registry.h"

using qvxtest::ScopedEnv;
using qvxtest::TempDir;

namespace {

// Each test gets its own temporary folder as the store root, published through the environment
// before any registry call, so a test sees only the keys it makes plus those the store sets up
// itself, such as SOFTWARE.
class RegistryTest : public ::testing::Test {
 protected:
  // Declared before env_ so it is built first, because env_ reads root_.path() while it is being
  // initialized.
  TempDir root_;
  ScopedEnv env_{"QUORVEX_REGISTRY_ROOT", root_.path().c_str()};

  // Opens the key, creating it if needed, under HKEY_LOCAL_MACHINE. A failure is recorded as a
  // non-fatal test failure, and the handle returned is then null.
  HKEY Create(const char* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
  }
  // The size passed is value.size(), so no terminating NUL is stored. A later query reports
  // exactly that length, for example 5 for "{ABC}".
  void SetString(HKEY key, const char* name, const std::string& value) {
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size())),
              ERROR_SUCCESS);
  }
};

}  // namespace

TEST_F(RegistryTest, SoftwareExistsAndKeysIgnoreCase) {
  HKEY software = nullptr;
  // SOFTWARE is present in a fresh store without being created, and the mixed-case spelling still
  // opens it.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SoftWare", 0, KEY_READ, &software), ERROR_SUCCESS);
  RegCloseKey(software);

  HKEY missing = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SoftWare\\Exam", 0, KEY_READ, &missing),
            ERROR_FILE_NOT_FOUND);

  DWORD disposition = 0;
  HKEY exam = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SoftWare\\Exam", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &exam, &disposition),
            ERROR_SUCCESS);
  // The first create reports a new key, and the create at the next step, spelled in upper case,
  // must report the same key as already existing.
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  SetString(exam, "Guid", "{ABC}");
  RegCloseKey(exam);

  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\EXAM", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &exam, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(exam);

  // Either separator, any case, value names too.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software/exam", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                          &exam),
            ERROR_SUCCESS);
  char buffer[64] = {};
  DWORD size = sizeof(buffer), type = 0;
  EXPECT_EQ(RegQueryValueExA(exam, "GUID", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 5u);  // as written: no NUL
  EXPECT_STREQ(buffer, "{ABC}");
  RegCloseKey(exam);

  // The key kept the spelling it was created with.
  EXPECT_TRUE(std::filesystem::is_directory(root_.Sub("HKEY_LOCAL_MACHINE/SOFTWARE/Exam")));
}

TEST_F(RegistryTest, ClosedKeysAreRefusedAndNotReused) {
  HKEY first = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &first), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(first), ERROR_SUCCESS);
  // Closing the same handle a second time is refused rather than ignored.
  EXPECT_EQ(RegCloseKey(first), ERROR_INVALID_HANDLE);
  HKEY second = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &second), ERROR_SUCCESS);
  // The next open gets a different handle value, so the stale one cannot reach the new key, and
  // the query below on it is refused.
  EXPECT_NE(second, first);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(first, "Guid", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(second), ERROR_SUCCESS);
}

TEST_F(RegistryTest, QuerySizesAndTooSmallBuffers) {
  HKEY key = Create("SOFTWARE\\Test");
  SetString(key, "text", "0123456789");
  DWORD size = 0;
  // With null data the query only reports the size it needs: 10 bytes for "0123456789".
  EXPECT_EQ(RegQueryValueExA(key, "text", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 10u);
  char small[4] = {};
  size = sizeof(small);
  // A 4-byte buffer is too small, so the result is ERROR_MORE_DATA and size is raised to the full
  // 10 needed.
  EXPECT_EQ(RegQueryValueExA(key, "text", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(RegQueryValueExA(key, "absent", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);

  // Wide writers and readers: sizes in wchar_t bytes, text in UTF-8 at rest.
  const wchar_t wide[] = L"考试";
  // sizeof(wide) counts three wchar_t, the terminating NUL included. The read, under a name
  // spelled in another case, must return that same byte count after the text has been stored as
  // UTF-8.
  EXPECT_EQ(RegSetValueExW(key, L"wide", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide), sizeof(wide)),
            ERROR_SUCCESS);
  wchar_t back[8] = {};
  size = sizeof(back);
  EXPECT_EQ(RegQueryValueExW(key, L"WIDE", nullptr, nullptr, reinterpret_cast<BYTE*>(back), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof(wide));
  EXPECT_STREQ(back, L"考试");

  DWORD number = 0x12345678;
  // A DWORD is stored as its 4 raw bytes and must come back unchanged, tagged REG_DWORD.
  EXPECT_EQ(RegSetValueExW(key, L"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
            ERROR_SUCCESS);
  DWORD read = 0, type = 0;
  size = 4;
  EXPECT_EQ(RegQueryValueExW(key, L"n", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(read, 0x12345678u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, RightsOfTheHandleAreChecked) {
  HKEY key = Create("SOFTWARE\\Rights");
  SetString(key, "v", "x");
  RegCloseKey(key);
  // Reopened with only KEY_ENUMERATE_SUB_KEYS, so the handle has no query, set or create rights.
  // All three calls below are refused even though the key and the value exist.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Rights", 0, KEY_ENUMERATE_SUB_KEYS, &key),
            ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("y"), 1),
            ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
            ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, PathsCannotLeaveTheStore) {
  HKEY key = nullptr;
  // The ".." parts would climb above the store root, so the create must fail and nothing named
  // escape may appear in the root.
  EXPECT_NE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\..\\..\\escape", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(root_.Sub("escape")));
  // Odd names are kept as names.
  key = Create("SOFTWARE\\.hidden%name");
  HKEY again = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\.HIDDEN%NAME", 0, KEY_READ, &again),
            ERROR_SUCCESS);
  RegCloseKey(again);
  RegCloseKey(key);
}

TEST_F(RegistryTest, SubkeysAreCountedAndListedInOrder) {
  // The keys are created out of order and in mixed case, and each handle is closed at once.
  for (const char* name : {"b-key", "A-key", "c-key"}) {
    RegCloseKey(Create((std::string("SOFTWARE\\List\\") + name).c_str()));
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\List", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD count = 0, longest = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(count, 3u);
  // Each name such as "b-key" is 5 characters, and the longest length does not count the NUL.
  EXPECT_EQ(longest, 5u);
  char name[128];
  std::vector<std::string> names;
  // Enumerates until the first failing index. The names come back in name order, not in the order
  // they were created.
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof(name)) == ERROR_SUCCESS; ++i) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"A-key", "b-key", "c-key"}));
  EXPECT_EQ(RegEnumKeyA(key, 3, name, sizeof(name)), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumKeyA(key, 0, name, 5), ERROR_MORE_DATA);  // "A-key" needs 6 bytes
  RegCloseKey(key);
}

TEST_F(RegistryTest, WritesLeaveNoTemporaryFiles) {
  HKEY key = Create("SOFTWARE\\Atomic");
  // Twenty rewrites of one value, with lengths 0, 10, … 190. Afterwards the key folder must hold
  // exactly one file and none starting with ".tmp-", so no write leaves a temporary behind.
  for (int i = 0; i < 20; ++i) SetString(key, "v", std::string(static_cast<size_t>(i) * 10, 'x'));
  RegCloseKey(key);
  int files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(root_.Sub("HKEY_LOCAL_MACHINE/SOFTWARE/Atomic"))) {
    EXPECT_EQ(entry.path().filename().string().rfind(".tmp-", 0), std::string::npos);
    ++files;
  }
  EXPECT_EQ(files, 1);
}

// The root path lies under a regular file, so the store cannot be made. Create fails, and open
// reports the key as not found.
TEST(RegistryStore, UnusableRootFailsLikeMissingRights) {
  TempDir dir;
  qvxtest::WriteFile(dir.Sub("file"), "not a folder");
  ScopedEnv env("QUORVEX_REGISTRY_ROOT", dir.Sub("file/registry").c_str());
  HKEY key = nullptr;
  EXPECT_NE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SoftWare\\Exam", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SoftWare", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST(RegistryStore, ReadOnlyRootRefusesWriteRights) {
  TempDir dir;
  std::string root = dir.Sub("registry");
  {
    ScopedEnv env("QUORVEX_REGISTRY_ROOT", root.c_str());
    HKEY key = nullptr;
    // The first open, run as the current user, builds the store folders down to SOFTWARE before
    // they are made read-only.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SoftWare", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  for (const char* sub : {"", "/HKEY_LOCAL_MACHINE", "/HKEY_LOCAL_MACHINE/SOFTWARE"}) {
    // Makes the root and the two folders down to SOFTWARE read-and-enter only, for all users.
    chmod((root + sub).c_str(), 0555);
  }
  chmod(dir.path().c_str(), 0755);
  // Root bypasses folder permissions, so the check runs as an unprivileged user.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    if (access(root.c_str(), X_OK) != 0) _exit(20);  // the temporary folder is private
    setenv("QUORVEX_REGISTRY_ROOT", root.c_str(), 1);
    HKEY key = nullptr;
    // Read access must still work on the read-only folders.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SoftWare", 0, KEY_READ, &key) != ERROR_SUCCESS) _exit(1);
    RegCloseKey(key);
    // Asking for create or set rights is refused at open time, not later at the first write.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SoftWare", 0, KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &key) !=
        ERROR_ACCESS_DENIED) {
      _exit(2);
    }
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SoftWare\\Exam", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_ACCESS_DENIED) {
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  // Exit code 0 means every step behaved as expected. Code 20 skips the test instead of failing
  // it.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 20) GTEST_SKIP() << "temporary folder not reachable by another user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
