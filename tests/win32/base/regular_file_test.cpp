// Files read whole at start are read only when they are regular files of
// sane size: a FIFO in their place would block the start for ever, a device
// like /dev/zero would exhaust memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "test_files.h"
#include "win32/base/posix_io.h"

using qvxtest::TempDir;
using qvxtest::WriteFile;

namespace {

TEST(RegularFile, OnlyRegularFilesWithinTheLimitAreRead) {
  TempDir dir;
  WriteFile(dir.Sub("small"), "abc");
  WriteFile(dir.Sub("big"), std::string(2000, 'x'));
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

}  // namespace
