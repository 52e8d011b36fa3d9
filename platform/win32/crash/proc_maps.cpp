/*
 * Reads this process's own memory map from /proc/self/maps and reads its memory without faulting,
 * using only plain system calls and stack buffers. ForEachMapping reads the map in 4096-byte
 * chunks, rebuilds each line in a fixed buffer and hands it to ParseLine, which fills a Mapping
 * whose path points into that buffer. ReadMemory tries process_vm_readv on its own pid first. When
 * that call is refused, ReadThroughPipe writes the bytes into a shared non-blocking pipe and reads
 * them back, so a bad address gives an error instead of a fault. CopyText and IsElfImageAt are
 * small helpers built on these.
 */
#include "win32/crash/proc_maps.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace crash {
namespace {

// Advances p past every hex digit and returns false when none was found, leaving *value 0; the
// caller then checks the character that stopped it.
bool ParseHex(const char*& p, const char* end, std::uint64_t* value) {
  std::uint64_t v = 0;
  const char* start = p;
  while (p < end) {
    char c = *p;
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    v = (v << 4) | static_cast<std::uint64_t>(digit);
    ++p;
  }
  *value = v;
  return p != start;
}

// Same contract as ParseHex for decimal digits: p stops at the first non-digit, and "abc" gives
// false with *value 0.
bool ParseDecimal(const char*& p, const char* end, std::uint64_t* value) {
  std::uint64_t v = 0;
  const char* start = p;
  while (p < end && *p >= '0' && *p <= '9') v = v * 10 + static_cast<std::uint64_t>(*p++ - '0');
  *value = v;
  return p != start;
}

void SkipSpaces(const char*& p, const char* end) {
  while (p < end && *p == ' ') ++p;
}

// Moves past one space-delimited field and the spaces after it, so p lands on the next field's
// first character.
void SkipField(const char*& p, const char* end) {
  while (p < end && *p != ' ') ++p;
  SkipSpaces(p, end);
}

// "start-end perms offset dev inode   path"
bool ParseLine(const char* line, std::size_t length, Mapping* m) {
  // Fields are consumed strictly left to right, and any missing number rejects the whole line, so
  // the caller skips it without visiting.
  const char* p = line;
  const char* end = line + length;
  std::uint64_t value;
  if (!ParseHex(p, end, &value) || p >= end || *p != '-') return false;
  m->start = static_cast<std::uintptr_t>(value);
  ++p;
  if (!ParseHex(p, end, &value)) return false;
  m->end = static_cast<std::uintptr_t>(value);
  SkipSpaces(p, end);
  // The permission field needs at least four characters, because indexes 0 to 2 are read before
  // SkipField moves on.
  if (end - p < 4) return false;
  m->read = p[0] == 'r';
  m->write = p[1] == 'w';
  m->exec = p[2] == 'x';
  SkipField(p, end);
  if (!ParseHex(p, end, &value)) return false;
  m->offset = static_cast<std::uintptr_t>(value);
  SkipSpaces(p, end);
  // The device field is skipped, not parsed, so its "major:minor" text never reaches ParseDecimal.
  SkipField(p, end);  // device
  if (!ParseDecimal(p, end, &value)) return false;
  m->inode = value;
  SkipSpaces(p, end);
  // The path is not copied and not NUL-terminated: it points into the caller's line buffer, and
  // path_length bounds it. An anonymous mapping ends at the inode, so the length is 0.
  m->path = p;
  m->path_length = static_cast<std::size_t>(end - p);
  return true;
}

// The pipe used to probe memory when process_vm_readv is not allowed.
std::atomic<int> g_probe_read{-1};
std::atomic<int> g_probe_write{-1};

// The pipe pair is created on first use. The compare-exchange keeps only one writer end
// process-wide, and a thread that loses the race closes its own pair.
bool ReadThroughPipe(std::uintptr_t address, char* out, std::size_t size) {
  if (g_probe_write.load() < 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    int expected = -1;
    if (!g_probe_write.compare_exchange_strong(expected, fds[1])) {
      close(fds[0]);
      close(fds[1]);
    } else {
      g_probe_read.store(fds[0]);
    }
  }
  while (size > 0) {
    // Chunks of at most 4096 bytes fit in the pipe buffer and are drained before the next write,
    // so the non-blocking write does not fill up. For example, 10000 bytes go as 4096, 4096 and
    // 1808.
    std::size_t chunk = size < 4096 ? size : 4096;
    // write() reports EFAULT for unreadable memory instead of faulting.
    ssize_t n = write(g_probe_write.load(), reinterpret_cast<const void*>(address), chunk);
    if (n <= 0) return false;
    ssize_t r = read(g_probe_read.load(), out, static_cast<std::size_t>(n));
    if (r != n) return false;
    address += static_cast<std::uintptr_t>(n);
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Each line is rebuilt in a buffer of PATH_MAX + 256 bytes. Characters past that are dropped and
// the line is skipped whole. The result is true once the file opened, including when visit stopped
// early.
bool ForEachMapping(bool (*visit)(const Mapping& mapping, void* user), void* user) {
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[4096];
  char line[PATH_MAX + 256];
  std::size_t line_length = 0;
  bool overlong = false;
  bool go_on = true;
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && go_on; ++i) {
      char c = chunk[i];
      if (c != '\n') {
        if (line_length < sizeof(line)) {
          line[line_length++] = c;
        } else {
          overlong = true;
        }
        continue;
      }
      Mapping m;
      if (!overlong && ParseLine(line, line_length, &m)) go_on = visit(m, user);
      line_length = 0;
      overlong = false;
    }
    if (!go_on) break;
  }
  close(fd);
  return true;
}

bool ReadMemory(std::uintptr_t address, void* out, std::size_t size) {
  if (size == 0) return true;
  // Refuses ranges that wrap: 0xFFFFFFFFFFFFFFF0 + 0x20 wraps to 0x10, which is below the address.
  if (address + size < address) return false;
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  // A short count or any other error means part of the range is unreadable, so it returns false.
  // Only ENOSYS or EPERM switch to the pipe path.
  ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (n == static_cast<ssize_t>(size)) return true;
  if (n < 0 && (errno == ENOSYS || errno == EPERM)) {
    return ReadThroughPipe(address, static_cast<char*>(out), size);
  }
  return false;
}

bool IsElfImageAt(std::uintptr_t address) {
  char magic[4];
  return ReadMemory(address, magic, sizeof(magic)) && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
}

std::size_t CopyText(char* out, std::size_t cap, const char* text, std::size_t length) {
  if (cap == 0) return 0;
  // The last byte is reserved for the NUL: with cap 8 and length 20, seven bytes are copied and 7
  // is returned.
  std::size_t n = length < cap - 1 ? length : cap - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
  return n;
}

}  // namespace crash
