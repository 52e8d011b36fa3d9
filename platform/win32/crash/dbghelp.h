// Symbols and stack walks of the current process (SymInitialize, StackWalk,
// SymGetSymFromAddr, SymGetLineFromAddr, SymCleanup, SymFunctionTableAccess,
// SymGetModuleBase), in the 64-bit forms; the names without "64" are the same
// functions, as in a 64-bit build of the debug help library.
//
// Symbols and source lines come from the modules' ELF symbol tables and
// DWARF (elfutils' libdwfl); frames from the unwind tables (libunwind). Names
// are demangled and shown without their parameter list, as with
// SYMOPT_UNDNAME. Source files are the paths the compiler recorded.
//
// None of this is signal-safe: both libraries allocate. A crash handler
// runs it as a crash step (win32/crash/crash_step.h). No lock guards it: one
// caller at a time, as with the debug help library.
#pragma once

#include "win32/base/win_types.h"
#include "win32/crash/exception.h"

constexpr DWORD IMAGE_FILE_MACHINE_I386 = 0x014C;
constexpr DWORD IMAGE_FILE_MACHINE_AMD64 = 0x8664;

using CHAR = char;
using PCSTR = const char*;
using PCHAR = char*;
using PDWORD = DWORD*;
using PDWORD64 = DWORD64*;
using LPDWORD = DWORD*;

enum ADDRESS_MODE { AddrMode1616, AddrMode1632, AddrModeReal, AddrModeFlat };

struct ADDRESS64 {
  DWORD64 Offset;
  WORD Segment;
  ADDRESS_MODE Mode;
};
using LPADDRESS64 = ADDRESS64*;

struct STACKFRAME64 {
  ADDRESS64 AddrPC;      // the instruction; in callers, the call instruction
  ADDRESS64 AddrReturn;  // where the frame returns to, when known
  ADDRESS64 AddrFrame;   // the frame's canonical frame address (never 0)
  ADDRESS64 AddrStack;   // the stack pointer
  ADDRESS64 AddrBStore;
  PVOID FuncTableEntry;
  DWORD64 Params[4];
  BOOL Far;
  BOOL Virtual;
  DWORD64 Reserved[3];  // the walk's own state: zero before the first call
};
using LPSTACKFRAME64 = STACKFRAME64*;

struct IMAGEHLP_SYMBOL64 {
  DWORD SizeOfStruct;
  DWORD64 Address;
  DWORD Size;
  DWORD Flags;
  DWORD MaxNameLength;  // characters available in Name, NUL included
  CHAR Name[1];
};
using PIMAGEHLP_SYMBOL64 = IMAGEHLP_SYMBOL64*;

struct IMAGEHLP_LINE64 {
  DWORD SizeOfStruct;
  PVOID Key;
  DWORD LineNumber;
  PCHAR FileName;  // valid until SymCleanup
  DWORD64 Address;
};
using PIMAGEHLP_LINE64 = IMAGEHLP_LINE64*;

using PREAD_PROCESS_MEMORY_ROUTINE64 = BOOL(CALLBACK*)(HANDLE process, DWORD64 base,
                                                       PVOID buffer, DWORD size,
                                                       LPDWORD read);
using PFUNCTION_TABLE_ACCESS_ROUTINE64 = PVOID(CALLBACK*)(HANDLE process, DWORD64 base);
using PGET_MODULE_BASE_ROUTINE64 = DWORD64(CALLBACK*)(HANDLE process, DWORD64 address);
using PTRANSLATE_ADDRESS_ROUTINE64 = DWORD64(CALLBACK*)(HANDLE process, HANDLE thread,
                                                        LPADDRESS64 address);

// Reads the process's modules (all of them when `invade` is set). TRUE
// when the symbol session is open.
BOOL SymInitialize(HANDLE process, PCSTR search_path, BOOL invade);
BOOL SymCleanup(HANDLE process);

// One frame per call, starting with the frame of `context` itself and then
// its callers; `context` follows the walk (the callee-saved registers, Rsp
// and Rip of the current frame). Only IMAGE_FILE_MACHINE_AMD64 and the
// current process are walked. FALSE after the outermost frame. The memory,
// function-table, module-base and translation routines are accepted for
// the interface; the unwinder reads the process's own memory and tables.
BOOL StackWalk64(DWORD machine, HANDLE process, HANDLE thread, LPSTACKFRAME64 frame,
                 PVOID context, PREAD_PROCESS_MEMORY_ROUTINE64 read_memory,
                 PFUNCTION_TABLE_ACCESS_ROUTINE64 function_table,
                 PGET_MODULE_BASE_ROUTINE64 module_base,
                 PTRANSLATE_ADDRESS_ROUTINE64 translate);

// The symbol holding `address`: its name (cut to MaxNameLength - 1), start
// and size; `displacement` gets the offset into it.
BOOL SymGetSymFromAddr64(HANDLE process, DWORD64 address, PDWORD64 displacement,
                         PIMAGEHLP_SYMBOL64 symbol);

// The source line holding `address`.
BOOL SymGetLineFromAddr64(HANDLE process, DWORD64 address, PDWORD displacement,
                          PIMAGEHLP_LINE64 line);

// The unwind table of the module holding `address` (opaque), or null.
PVOID SymFunctionTableAccess64(HANDLE process, DWORD64 address);

// The load base of the module holding `address`, or 0.
DWORD64 SymGetModuleBase64(HANDLE process, DWORD64 address);

using ADDRESS = ADDRESS64;
using LPADDRESS = LPADDRESS64;
using STACKFRAME = STACKFRAME64;
using LPSTACKFRAME = LPSTACKFRAME64;
using IMAGEHLP_SYMBOL = IMAGEHLP_SYMBOL64;
using PIMAGEHLP_SYMBOL = PIMAGEHLP_SYMBOL64;
using IMAGEHLP_LINE = IMAGEHLP_LINE64;
using PIMAGEHLP_LINE = PIMAGEHLP_LINE64;

inline BOOL StackWalk(DWORD machine, HANDLE process, HANDLE thread, LPSTACKFRAME frame,
                      PVOID context, PREAD_PROCESS_MEMORY_ROUTINE64 read_memory,
                      PFUNCTION_TABLE_ACCESS_ROUTINE64 function_table,
                      PGET_MODULE_BASE_ROUTINE64 module_base,
                      PTRANSLATE_ADDRESS_ROUTINE64 translate) {
  return StackWalk64(machine, process, thread, frame, context, read_memory, function_table,
                     module_base, translate);
}
inline BOOL SymGetSymFromAddr(HANDLE process, DWORD64 address, PDWORD64 displacement,
                              PIMAGEHLP_SYMBOL symbol) {
  return SymGetSymFromAddr64(process, address, displacement, symbol);
}
inline BOOL SymGetLineFromAddr(HANDLE process, DWORD64 address, PDWORD displacement,
                               PIMAGEHLP_LINE line) {
  return SymGetLineFromAddr64(process, address, displacement, line);
}
inline PVOID CALLBACK SymFunctionTableAccess(HANDLE process, DWORD64 address) {
  return SymFunctionTableAccess64(process, address);
}
inline DWORD64 CALLBACK SymGetModuleBase(HANDLE process, DWORD64 address) {
  return SymGetModuleBase64(process, address);
}
