// Memory status and disk space (GlobalMemoryStatusEx, GetDiskFreeSpaceExW).
// Memory figures come from /proc/meminfo below the system root (sysroot.h).
#pragma once

#include "win32/wmi/com.h"

struct MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;  // percent of physical memory in use
  ULONGLONG ullTotalPhys;
  ULONGLONG ullAvailPhys;
  ULONGLONG ullTotalPageFile;
  ULONGLONG ullAvailPageFile;
  ULONGLONG ullTotalVirtual;
  ULONGLONG ullAvailVirtual;
  ULONGLONG ullAvailExtendedVirtual;
};

// dwLength must be sizeof(MEMORYSTATUSEX) (64). FALSE when /proc/meminfo
// cannot be read.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};

// Space of the file system holding `directory` (a folder that exists). The
// outputs are written only on success; any of them may be null.
BOOL GetDiskFreeSpaceExW(const wchar_t* directory, ULARGE_INTEGER* free_to_caller,
                         ULARGE_INTEGER* total, ULARGE_INTEGER* total_free);
