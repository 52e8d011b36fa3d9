// Sequential writing of a minidump file with static buffers and plain
// system calls (async-signal-safe; one file at a time).
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/base/utf8.h"
#include "win32/crash/minidump.h"

namespace crash {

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
