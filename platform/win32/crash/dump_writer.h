// Sequential writing of a minidump file with static buffers and plain
// system calls (async-signal-safe; one file at a time).
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/crash/minidump.h"

namespace crash {

// UTF-8 (file names) to code points; invalid bytes become U+FFFD.
template <class Sink>
void DecodeUtf8(const char* text, size_t length, Sink&& sink) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + length;
  while (p < end) {
    std::uint32_t c = *p++;
    int more = 0;
    if (c < 0x80) {
      more = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
      c &= 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      c &= 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      c &= 0x07;
    } else {
      sink(0xFFFD);
      continue;
    }
    bool valid = end - p >= more;
    for (int k = 0; valid && k < more; ++k) {
      if ((p[k] & 0xC0) != 0x80) valid = false;
    }
    if (!valid) {
      sink(0xFFFD);
      continue;
    }
    for (int k = 0; k < more; ++k) c = (c << 6) | (*p++ & 0x3F);
    sink(c);
  }
}

class DumpWriter {
 public:
  explicit DumpWriter(int fd) : fd_(fd) {}

  // Offset of the next byte; false once a write failed or the file passed
  // the 4 GiB that RVAs can address.
  RVA Position() const { return static_cast<RVA>(position_); }
  bool ok() const { return ok_ && position_ <= 0xFFFFFFFFull; }

  void Write(const void* data, size_t size);
  void Align(size_t alignment);
  // Copies memory of this process; unreadable pages are written as zeros.
  void WriteMemory(std::uintptr_t start, std::uintptr_t end);
  // A MINIDUMP_STRING: byte length, UTF-16LE units, NUL.
  void WriteString(const char* utf8, size_t length);
  void Flush();
  // Writes at `offset` (after what is buffered), for the header and the
  // directory written last.
  void WriteAt(std::uint64_t offset, const void* data, size_t size);

 private:
  int fd_;
  std::uint64_t position_ = 0;
  bool ok_ = true;
  size_t used_ = 0;
};

}  // namespace crash
