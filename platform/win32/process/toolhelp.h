// Process snapshots (CreateToolhelp32Snapshot / Process32FirstW /
// Process32NextW) over /proc.
#pragma once

#include "win32/base/win_types.h"
#include "win32/fileapi/handle.h"

constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;

struct PROCESSENTRY32W {
  DWORD dwSize = 0;
  DWORD cntUsage = 0;
  DWORD th32ProcessID = 0;
  ULONG_PTR th32DefaultHeapID = 0;
  DWORD th32ModuleID = 0;
  DWORD cntThreads = 0;
  DWORD th32ParentProcessID = 0;
  LONG pcPriClassBase = 0;
  DWORD dwFlags = 0;
  // The executable's name as the process was started: the base name of its
  // argv[0] (after the last "/" or "\\", so a Windows program under Wine
  // keeps its ".exe"); kernel threads and processes without arguments give
  // their kernel name (comm).
  WCHAR szExeFile[MAX_PATH] = {};
};
using LPPROCESSENTRY32W = PROCESSENTRY32W*;

// Only TH32CS_SNAPPROCESS is supported; the process id is ignored.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD process_id);
// dwSize must be set to sizeof(PROCESSENTRY32W) (ERROR_BAD_LENGTH otherwise).
BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);
