#include "win32/process/mutex.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "win32/base/codepage.h"

namespace win32 {
namespace {

class MutexObject : public KernelObject {
 public:
  explicit MutexObject(int socket) : socket_(socket) {}
  ~MutexObject() override {
    if (socket_ >= 0) ::close(socket_);
  }

 private:
  int socket_;  // bound name while this handle created the mutex; else -1
};

}  // namespace
}  // namespace win32

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR name) {
  if (name == nullptr || name[0] == L'\0') {
    SetLastError(ERROR_SUCCESS);
    return win32::RegisterHandle(std::make_shared<win32::MutexObject>(-1));
  }
  std::string utf8 = win32::WideToUtf8(name);
  struct sockaddr_un address;
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  // Abstract namespace: a leading NUL, then the name; not a file.
  if (utf8.size() + 1 > sizeof(address.sun_path)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  std::memcpy(address.sun_path + 1, utf8.data(), utf8.size());
  socklen_t length = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + 1 + utf8.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    win32::SetLastErrorFromErrno(errno);
    return nullptr;
  }
  if (::bind(fd, reinterpret_cast<struct sockaddr*>(&address), length) != 0) {
    int err = errno;
    ::close(fd);
    if (err != EADDRINUSE) {
      win32::SetLastErrorFromErrno(err);
      return nullptr;
    }
    HANDLE existing = win32::RegisterHandle(std::make_shared<win32::MutexObject>(-1));
    SetLastError(ERROR_ALREADY_EXISTS);
    return existing;
  }
  HANDLE created = win32::RegisterHandle(std::make_shared<win32::MutexObject>(fd));
  SetLastError(ERROR_SUCCESS);
  return created;
}
