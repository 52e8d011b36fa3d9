/*
 * Wraps raw POSIX read and write calls so callers get whole transfers. WriteAll loops until every
 * byte is out, and the two readers loop in 4096-byte chunks until end of file. Each retries a call
 * that a signal interrupted (EINTR). ReadRegularFile adds checks before and during its read and
 * leaves errno describing why it failed.
 */
#include "win32/base/posix_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace win32 {

// Each pass writes what is left and advances by the count the kernel took, so a short write of 100
// of 300 bytes leads to a second call with the remaining 200.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {  // no progress: give up rather than spin
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* content) {
  content->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

bool ReadRegularFile(const std::string& path, std::size_t limit, std::string* content) {
  content->clear();
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0)
    error = errno;
  else if (!S_ISREG(st.st_mode))
    error = EINVAL;
  else if (static_cast<unsigned long long>(st.st_size) > limit)
    error = EFBIG;
  // The descriptor is closed before errno is set, since close could change errno.
  if (error != 0) {
    ::close(fd);
    errno = error;
    return false;
  }
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      content->clear();
      errno = error;
      return false;
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (content->size() + static_cast<std::size_t>(n) > limit) {
      ::close(fd);
      content->clear();
      errno = EFBIG;
      return false;
    }
    content->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace win32
