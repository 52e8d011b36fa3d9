// VirtualQuery and GetModuleFileNameExA over /proc/self/maps, so that a
// crash report can name the module that holds an address. Both are
// async-signal-safe.
//
// A module is a run of adjacent mappings of one file; its handle (HMODULE)
// and the AllocationBase of its addresses is the start of its first mapping,
// the load base. An anonymous mapping is its own allocation.
#pragma once

#include "win32/base/win_types.h"
#include "win32/crash/exception.h"

constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_EXECUTE = 0x10;
constexpr DWORD PAGE_EXECUTE_READ = 0x20;
constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_FREE = 0x10000;
constexpr DWORD MEM_PRIVATE = 0x20000;
constexpr DWORD MEM_MAPPED = 0x40000;
constexpr DWORD MEM_IMAGE = 0x1000000;

struct MEMORY_BASIC_INFORMATION {
  PVOID BaseAddress;
  PVOID AllocationBase;
  DWORD AllocationProtect;
  WORD PartitionId;
  SIZE_T RegionSize;
  DWORD State;
  DWORD Protect;
  DWORD Type;
};
using PMEMORY_BASIC_INFORMATION = MEMORY_BASIC_INFORMATION*;

// Describes the region holding `address`: MEM_COMMIT with its protection,
// or MEM_FREE for unmapped memory. MEM_IMAGE marks mappings of ELF files.
// Returns sizeof(MEMORY_BASIC_INFORMATION), or 0 when `length` is too small
// or the map cannot be read.
SIZE_T VirtualQuery(const void* address, PMEMORY_BASIC_INFORMATION info, SIZE_T length);

// The path of the module loaded at `module` (a load base as VirtualQuery
// gives it) in this process; null names the executable. Cut to size - 1
// bytes; returns the length written, or 0 when no module starts there.
DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR name, DWORD size);
