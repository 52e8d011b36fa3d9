/*
 * Buffers sequential minidump output in a static 64 KiB buffer and hands it to the file descriptor
 * when the buffer is full or on Flush. position_ counts every byte accepted, flushed or not, so
 * Position is the RVA of the next byte. WriteAt flushes first and then patches an earlier offset
 * with pwrite. After a failed write ok_ stays false: later data is discarded while position_ keeps
 * growing.
 */
#include "win32/crash/dump_writer.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "win32/base/posix_io.h"
#include "win32/crash/proc_maps.h"

namespace crash {
namespace {

char g_buffer[64 * 1024];
char g_chunk[64 * 1024];

}  // namespace

void DumpWriter::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    size_t room = sizeof(g_buffer) - used_;
    size_t n = size < room ? size : room;
    std::memcpy(g_buffer + used_, p, n);
    used_ += n;
    p += n;
    size -= n;
    position_ += n;
    if (used_ == sizeof(g_buffer)) Flush();
  }
}

void DumpWriter::Align(size_t alignment) {
  static const char kZeros[16] = {};
  // Pads to the next multiple: position 13 with alignment 8 gives (8 - 5) % 8 = 3 bytes. Because
  // kZeros is 16 bytes, alignment must not exceed 16.
  size_t pad = (alignment - position_ % alignment) % alignment;
  Write(kZeros, pad);
}

void DumpWriter::WriteMemory(std::uintptr_t start, std::uintptr_t end) {
  while (start < end) {
    size_t n = end - start < sizeof(g_chunk) ? end - start : sizeof(g_chunk);
    if (!ReadMemory(start, g_chunk, n)) {
      // On a read failure, retries only up to the next page boundary (start 0x1F00 gives 256
      // bytes) and zero-fills that piece when it still fails.
      n = 4096 - (start & 4095);
      if (n > end - start) n = end - start;
      if (!ReadMemory(start, g_chunk, n)) std::memset(g_chunk, 0, n);
    }
    Write(g_chunk, n);
    start += n;
  }
}

void DumpWriter::WriteString(const char* utf8, size_t length) {
  ULONG32 units = 0;
  // A first pass counts UTF-16 units because the byte length comes before the text; for example,
  // U+1F600 takes two units, 0xD83D 0xDE00.
  win32::ForEachUtf8Char(utf8, length, [&units](char32_t c) { units += c > 0xFFFF ? 2 : 1; });
  ULONG32 bytes = units * 2;
  Write(&bytes, sizeof(bytes));
  win32::ForEachUtf8Char(utf8, length, [this](char32_t c) {
    if (c > 0xFFFF) {
      c -= 0x10000;
      std::uint16_t pair[2] = {static_cast<std::uint16_t>(0xD800 + (c >> 10)),
                               static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF))};
      Write(pair, sizeof(pair));
    } else {
      auto unit = static_cast<std::uint16_t>(c);
      Write(&unit, sizeof(unit));
    }
  });
  std::uint16_t terminator = 0;
  Write(&terminator, sizeof(terminator));
}

void DumpWriter::Flush() {
  if (ok_ && !win32::WriteAll(fd_, g_buffer, used_)) ok_ = false;
  used_ = 0;
}

void DumpWriter::WriteAt(std::uint64_t offset, const void* data, size_t size) {
  Flush();
  const char* p = static_cast<const char*>(data);
  while (size > 0 && ok_) {
    ssize_t n = pwrite(fd_, p, size, static_cast<off_t>(offset));
    // A zero-byte write counts as a failure, so the loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok_ = false;
      break;
    }
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
}

}  // namespace crash
