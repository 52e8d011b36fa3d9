// Whole-buffer writes and whole-file reads over POSIX descriptors.
#pragma once

#include <cstddef>
#include <string>

namespace win32 {

// Writes all of `data`, going on after signals. False on an error, with errno
// set. Allocates nothing, so the crash handler writes through it too.
bool WriteAll(int fd, const void* data, std::size_t size);

// Reads `path` to its end into `content`. A read error ends the content early
// and keeps what was read (a /proc file of a process that has just ended fails
// with ESRCH). False only when the file cannot be opened.
bool ReadWholeFile(const std::string& path, std::string* content);

// Reads a settings-like file whole: only a regular file (a FIFO would block,
// a device could be endless) of at most `limit` bytes. False, with `content`
// empty and errno set, for anything else.
bool ReadRegularFile(const std::string& path, std::size_t limit, std::string* content);

}  // namespace win32
