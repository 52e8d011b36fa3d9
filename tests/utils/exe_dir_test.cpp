/*
 * Checks the executable-folder helpers against the folder of /proc/self/exe. The narrow and wide
 * forms must agree and carry no trailing slash. A module file name override takes the real
 * folder's place: it is kept whole beyond MAX_PATH, gives an empty folder for a bare name, and an
 * empty override undoes it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "utils/ExeDir.h"
#include "utils/TextConvert.h"
#include "win32/base/module.h"

namespace {

std::string RealExeDir() {
  char path[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  // A failed readlink gives an empty path; rfind then yields npos, and substr returns the same
  // empty string.
  std::string full(path, n > 0 ? static_cast<size_t>(n) : 0);
  return full.substr(0, full.rfind('/'));
}

TEST(ExeDir, IsTheFolderOfTheRunningExecutable) {
  EXPECT_EQ(GetExeDirA(), RealExeDir());
  EXPECT_EQ(WideToUtf8(GetExeDirW()), RealExeDir());
  EXPECT_NE(GetExeDirA().back(), '/');
}

TEST(ExeDir, FollowsTheModuleOverrideOfTheRendererRole) {
  std::string long_folder = "/srv/" + std::string(400, 'd') + "/考试";
  SetModuleFileNameOverride(long_folder + "/quorvex");
  EXPECT_EQ(GetExeDirA(), long_folder);  // longer than MAX_PATH, still whole
  EXPECT_EQ(GetExeDirW(), Utf8ToWide(long_folder));
  SetModuleFileNameOverride("quorvex");  // no separator at all
  EXPECT_EQ(GetExeDirA(), "");
  EXPECT_EQ(GetExeDirW(), L"");
  SetModuleFileNameOverride("");
  EXPECT_EQ(GetExeDirA(), RealExeDir());
}

}  // namespace
