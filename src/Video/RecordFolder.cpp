#include "Video/RecordFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "win32/base/codepage.h"

namespace {

constexpr char kPrefix[] = "quorvex-rec-";
constexpr int kCreateAttempts = 10;

std::string Trimmed(const std::wstring& parent) {
  std::string base = win32::WideToUtf8(parent);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

// Opens a folder of this user without following a link, and takes its lock
// without waiting; -1 when it is not such a folder or someone holds it.
int OpenAndLock(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Removes the entries of the open folder (files and links, never what a
// link points to), then the folder.
void RemoveContents(int fd, const std::string& path) {
  int listing = dup(fd);
  if (listing >= 0) {
    if (DIR* dir = fdopendir(listing)) {
      std::vector<std::string> names;
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
      for (const std::string& name : names) unlinkat(fd, name.c_str(), 0);
    } else {
      close(listing);
    }
  }
  rmdir(path.c_str());
}

}  // namespace

std::unique_ptr<RecordFolder> RecordFolder::Create(const std::wstring& parent) {
  const std::string pattern = Trimmed(parent) + "/" + kPrefix + "XXXXXX";
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) return nullptr;  // made 0700
    int fd = OpenAndLock(name.data());
    struct stat info {};
    // A client starting right now may have taken the new folder for a stale
    // one before the lock was ours: then it is gone, and another is made.
    if (fd >= 0 && fstat(fd, &info) == 0 && info.st_nlink > 0) {
      return std::unique_ptr<RecordFolder>(new RecordFolder(win32::Utf8ToWide(name.data()), fd));
    }
    if (fd >= 0) close(fd);
  }
  return nullptr;
}

RecordFolder::~RecordFolder() {
  RemoveContents(lock_fd_, win32::WideToUtf8(path_));
  close(lock_fd_);
}

int RecordFolder::RemoveStale(const std::wstring& parent) {
  const std::string base = Trimmed(parent);
  DIR* dir = opendir(base.c_str());
  if (!dir) return 0;
  std::vector<std::string> candidates;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.compare(0, sizeof kPrefix - 1, kPrefix) == 0) candidates.push_back(base + "/" + name);
  }
  closedir(dir);
  int removed = 0;
  for (const std::string& path : candidates) {
    // Another user's folder, a link, or a folder that a running client
    // holds, stays.
    int fd = OpenAndLock(path);
    if (fd < 0) continue;
    RemoveContents(fd, path);
    close(fd);
    ++removed;
  }
  return removed;
}
