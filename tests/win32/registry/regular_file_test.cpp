// A key store value file is read only when it is a regular file of sane
// size; anything else reads as a missing value.
#include <dirent.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_env.h"
#include "test_files.h"
#include "win32/registry/registry.h"

using qvxtest::ScopedEnv;
using qvxtest::TempDir;

namespace {

// The file holding one value of a key.
std::string ValueFile(const std::string& key_dir) {
  DIR* d = opendir(key_dir.c_str());
  std::string found;
  while (struct dirent* e = d ? readdir(d) : nullptr) {
    if (std::string(e->d_name).rfind(".v=", 0) == 0) found = key_dir + "/" + e->d_name;
  }
  if (d) closedir(d);
  return found;
}

// The folder of a key, found by walking the store (names are stored as given).
std::string KeyDir(const std::string& root) {
  std::string dir = root + "/HKEY_LOCAL_MACHINE";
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
  ASSERT_EQ(RegSetValueExA(key, "guid", 0, REG_SZ, reinterpret_cast<const BYTE*>(guid.c_str()),
                           static_cast<DWORD>(guid.size())),
            ERROR_SUCCESS);
  std::string file = ValueFile(KeyDir(root.path()));
  ASSERT_FALSE(file.empty());

  auto query = [&] {
    char data[128] = {};
    DWORD size = sizeof(data);
    LSTATUS status = RegQueryValueExA(key, "guid", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    return status == ERROR_SUCCESS ? std::string(data) : std::string("<") + std::to_string(status) + ">";
  };
  EXPECT_EQ(query(), guid);
  ASSERT_EQ(unlink(file.c_str()), 0);
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(query(), "<" + std::to_string(ERROR_FILE_NOT_FOUND) + ">");
  ASSERT_EQ(unlink(file.c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0);
  EXPECT_EQ(query(), "<" + std::to_string(ERROR_FILE_NOT_FOUND) + ">");
  RegCloseKey(key);
}

}  // namespace
