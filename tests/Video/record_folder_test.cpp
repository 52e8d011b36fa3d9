// Recording folders: private, held while their owner lives, removed with
// their files; the clean-up at start removes the ones a killed client left
// and nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Video/RecordFolder.h"
#include "test_files.h"
#include "win32/base/codepage.h"

namespace {

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// A process that makes a recording folder with a file in it, tells its
// path through a pipe and waits to be killed, as a client in the middle of
// a recording.
class RecordingProcess {
 public:
  explicit RecordingProcess(const std::string& parent) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      auto folder = RecordFolder::Create(win32::Utf8ToWide(parent));
      std::string path = folder ? win32::WideToUtf8(folder->Path()) : std::string();
      if (folder) qvxtest::WriteFile(path + "/temp.flv", "FLV");
      path += "\n";
      if (write(fds[1], path.data(), path.size()) < 0) _exit(1);
      for (;;) pause();
    }
    close(fds[1]);
    char buffer[4096];
    ssize_t n = 0, got;
    while ((got = read(fds[0], buffer + n, sizeof buffer - n)) > 0) {
      n += got;
      if (buffer[n - 1] == '\n') break;
    }
    close(fds[0]);
    if (n > 0) path_.assign(buffer, n - 1);
  }
  ~RecordingProcess() { Kill(); }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  const std::string& path() const { return path_; }

 private:
  pid_t pid_ = -1;
  std::string path_;
};

TEST(RecordFolder, IsPrivateAndGoesWithItsFiles) {
  qvxtest::TempDir temp("recfolder");
  std::string path;
  {
    auto folder = RecordFolder::Create(temp.wpath() + L"/");
    ASSERT_NE(folder, nullptr);
    path = win32::WideToUtf8(folder->Path());
    EXPECT_EQ(path.rfind(temp.path() + "/quorvex-rec-", 0), 0u) << path;
    EXPECT_EQ(ModeOf(path), 0700u);
    qvxtest::WriteFile(path + "/temp.flv", "FLV");
    qvxtest::WriteFile(path + "/temp.flv.mp4", "MP4");
    auto other = RecordFolder::Create(temp.wpath());
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->Path(), folder->Path());
  }
  EXPECT_FALSE(Exists(path));
  EXPECT_TRUE(Exists(temp.path()));
}

TEST(RecordFolder, StartRemovesOnlyTheFoldersAKilledClientLeft) {
  qvxtest::TempDir temp("recstale");
  const std::wstring parent = temp.wpath();
  RecordingProcess killed(temp.path());
  RecordingProcess running(temp.path());
  ASSERT_FALSE(killed.path().empty());
  ASSERT_FALSE(running.path().empty());
  killed.Kill();
  auto own = RecordFolder::Create(parent);
  ASSERT_NE(own, nullptr);
  const std::string own_path = win32::WideToUtf8(own->Path());
  // What only looks like a recording folder.
  qvxtest::WriteFile(temp.Sub("elsewhere/keep.txt"), "keep");
  ASSERT_EQ(symlink(temp.Sub("elsewhere").c_str(), temp.Sub("quorvex-rec-link").c_str()), 0);
  qvxtest::WriteFile(temp.Sub("quorvex-rec-file"), "keep");
  qvxtest::WriteFile(temp.Sub("other-folder/temp.flv"), "keep");
  const bool as_root = geteuid() == 0;
  if (as_root) {
    qvxtest::WriteFile(temp.Sub("quorvex-rec-theirs/temp.flv"), "theirs");
    ASSERT_EQ(chown(temp.Sub("quorvex-rec-theirs").c_str(), 65534, 65534), 0);
  }

  EXPECT_EQ(RecordFolder::RemoveStale(parent), 1);
  EXPECT_FALSE(Exists(killed.path()));
  EXPECT_EQ(qvxtest::ReadFile(running.path() + "/temp.flv"), "FLV");
  EXPECT_TRUE(Exists(own_path));
  EXPECT_EQ(qvxtest::ReadFile(temp.Sub("elsewhere/keep.txt")), "keep");
  EXPECT_TRUE(Exists(temp.Sub("quorvex-rec-link")));
  EXPECT_EQ(qvxtest::ReadFile(temp.Sub("quorvex-rec-file")), "keep");
  EXPECT_EQ(qvxtest::ReadFile(temp.Sub("other-folder/temp.flv")), "keep");
  if (as_root) {
    EXPECT_EQ(qvxtest::ReadFile(temp.Sub("quorvex-rec-theirs/temp.flv")), "theirs");
  }

  // Once its client has ended, the other folder goes at the next start too.
  running.Kill();
  EXPECT_EQ(RecordFolder::RemoveStale(parent), 1);
  EXPECT_FALSE(Exists(running.path()));
  EXPECT_TRUE(Exists(own_path));
}

}  // namespace
