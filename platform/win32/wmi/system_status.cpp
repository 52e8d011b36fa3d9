/*
 * Fills two Windows-style status records from Linux sources: GlobalMemoryStatusEx parses
 * /proc/meminfo read through sysroot, and GetDiskFreeSpaceExW asks stat and statvfs about a
 * directory path used as given. Both return FALSE before writing any output when an argument is
 * rejected or a source cannot be read.
 */
#include "win32/wmi/system_status.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "win32/base/codepage.h"
#include "win32/wmi/sysroot.h"

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
  // The caller must set dwLength before the call; a wrong size is rejected the same way as a null
  // pointer.
  if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) return FALSE;
  std::string content;
  if (!sysroot::ReadFile("/proc/meminfo", &content)) return FALSE;
  ULONGLONG total = 0, available = 0, free = 0, buffers = 0, cached = 0;
  ULONGLONG swap_total = 0, swap_free = 0;
  bool have_total = false, have_available = false;
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    // Values in /proc/meminfo are in KiB; strtoull skips the spaces after the colon and stops at
    // the " kB" suffix, so "MemTotal:   16384 kB" gives 16384.
    ULONGLONG kib = std::strtoull(line.c_str() + colon + 1, nullptr, 10);
    if (key == "MemTotal") total = kib, have_total = true;
    else if (key == "MemAvailable") available = kib, have_available = true;
    else if (key == "MemFree") free = kib;
    else if (key == "Buffers") buffers = kib;
    else if (key == "Cached") cached = kib;
    else if (key == "SwapTotal") swap_total = kib;
    else if (key == "SwapFree") swap_free = kib;
  }
  // Without a MemTotal line nothing can be scaled, and a zero total would divide by zero in the
  // load below.
  if (!have_total || total == 0) return FALSE;
  if (!have_available) available = free + buffers + cached;  // kernels before 3.14
  // The clamp keeps total - available from wrapping below zero in the unsigned load computation.
  if (available > total) available = total;
  status->ullTotalPhys = total << 10;
  status->ullAvailPhys = available << 10;
  // Example: total 16384 KiB and available 4096 KiB give (12288 * 100) / 16384 = 75.
  status->dwMemoryLoad = static_cast<DWORD>((total - available) * 100 / total);
  // The page file is reported as RAM plus swap.
  status->ullTotalPageFile = (total + swap_total) << 10;
  status->ullAvailPageFile = (available + swap_free) << 10;
  status->ullTotalVirtual = 0x7FFFFFFEFFFFull;  // the user address space of x86-64
  status->ullAvailVirtual = status->ullTotalVirtual;
  status->ullAvailExtendedVirtual = 0;
  return TRUE;
}

BOOL GetDiskFreeSpaceExW(const wchar_t* directory, ULARGE_INTEGER* free_to_caller,
                         ULARGE_INTEGER* total, ULARGE_INTEGER* total_free) {
  std::string path = ".";
  if (directory != nullptr && directory[0] != L'\0') {
    path = win32::WideToUtf8(directory);
  }
  struct stat st;
  // Only an existing directory is accepted; a regular file fails here even though statvfs could
  // answer for it.
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return FALSE;
  struct statvfs fs;
  if (statvfs(path.c_str(), &fs) != 0) return FALSE;
  // f_frsize is the unit of the block counts, with f_bsize used when it is zero; 1000 available
  // blocks of 4096 bytes give 4096000.
  const ULONGLONG unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
  if (free_to_caller) free_to_caller->QuadPart = static_cast<ULONGLONG>(fs.f_bavail) * unit;
  if (total) total->QuadPart = static_cast<ULONGLONG>(fs.f_blocks) * unit;
  if (total_free) total_free->QuadPart = static_cast<ULONGLONG>(fs.f_bfree) * unit;
  return TRUE;
}
