#include "win32/process/mutex.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

#include "win32/base/codepage.h"

namespace win32 {
namespace {

class MutexObject : public KernelObject {
 public:
  MutexObject() = default;
  MutexObject(int folder, std::string file, int lock) : folder_(folder), file_(std::move(file)), lock_(lock) {}
  ~MutexObject() override {
    if (lock_ < 0) return;
    // The name goes before the lock: a newcomer that opened this file in
    // between finds it no longer named and makes a new one.
    ::unlinkat(folder_, file_.c_str(), 0);
    ::close(lock_);
    ::close(folder_);
  }

 private:
  int folder_ = -1;
  std::string file_;
  int lock_ = -1;  // held while this handle created the mutex; else -1
};

// '/' cannot be part of a file name, '%' marks the escapes.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '/')
      out += "%2F";
    else if (c == '%')
      out += "%25";
    else
      out += c;
  }
  return out;
}

// The session beside the user: the X display without its screen number,
// and the network namespace, in which a display number names one server.
std::string SessionKey() {
  const char* display_env = std::getenv("DISPLAY");
  std::string display = display_env ? display_env : "";
  size_t colon = display.rfind(':');
  if (colon != std::string::npos) {
    size_t dot = display.find('.', colon);
    if (dot != std::string::npos) display.resize(dot);
  }
  char link[64];
  ssize_t n = ::readlink("/proc/self/ns/net", link, sizeof(link));
  std::string net = n > 0 && static_cast<size_t>(n) < sizeof(link) ? std::string(link, static_cast<size_t>(n)) : "";
  return display + "@" + net;
}

// Nobody but the user can look into it or change it.
bool IsOwnPrivateFolder(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

int OpenFolder(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Opens (making what is missing, mode 0700) the folders `names` below the
// open folder `base`, which it closes; the last one must be the user's
// own and private. -1 when not.
int OpenBelow(int base, std::initializer_list<const char*> names) {
  int fd = base;
  for (const char* name : names) {
    if (fd < 0) return -1;
    ::mkdirat(fd, name, 0700);
    int next = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd >= 0 && !IsOwnPrivateFolder(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Makes `path` and its missing parents, mode 0700.
void MakeFolders(const std::string& path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    ::mkdir(path.substr(0, at).c_str(), 0700);
  ::mkdir(path.c_str(), 0700);
}

// The folder of the session's names, open; -1 when there is none the
// user alone can write.
int SessionFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    int base = OpenFolder(runtime);
    if (base >= 0 && IsOwnPrivateFolder(base)) {
      int fd = OpenBelow(base, {"quorvex", "mutex"});
      if (fd >= 0) return fd;
    } else if (base >= 0) {
      ::close(base);
    }
  }
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  std::string path;
  if (state != nullptr && state[0] == '/')
    path = state;
  else if (home != nullptr && home[0] == '/')
    path = std::string(home) + "/.local/state";
  else
    return -1;
  MakeFolders(path);
  return OpenBelow(OpenFolder(path), {"quorvex", "mutex"});
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

HANDLE Existing() {
  HANDLE handle = RegisterHandle(std::make_shared<MutexObject>());
  SetLastError(ERROR_ALREADY_EXISTS);
  return handle;
}

}  // namespace
}  // namespace win32

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR name) {
  if (name == nullptr || name[0] == L'\0') {
    SetLastError(ERROR_SUCCESS);
    return win32::RegisterHandle(std::make_shared<win32::MutexObject>());
  }
  std::string file = win32::Escape(win32::WideToUtf8(name)) + "@" + win32::Escape(win32::SessionKey());
  if (file.size() > NAME_MAX) return win32::Fail(ERROR_FILENAME_EXCED_RANGE);
  int folder = win32::SessionFolder();
  if (folder < 0) return win32::Fail(ERROR_ACCESS_DENIED);

  // A few rounds: a holder that lets go between our open and our lock
  // leaves us a file that no longer has the name.
  for (int round = 0; round < 8; ++round) {
    int fd = ::openat(folder, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      int err = errno;
      ::close(folder);
      win32::SetLastErrorFromErrno(err);
      return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd);
      ::close(folder);
      if (err == EWOULDBLOCK) return win32::Existing();
      win32::SetLastErrorFromErrno(err);
      return nullptr;
    }
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::fstatat(folder, file.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        win32::SameFile(held, named)) {
      HANDLE created = win32::RegisterHandle(std::make_shared<win32::MutexObject>(folder, file, fd));
      SetLastError(ERROR_SUCCESS);
      return created;
    }
    ::close(fd);
  }
  ::close(folder);
  return win32::Fail(ERROR_ACCESS_DENIED);
}
