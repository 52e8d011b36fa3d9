// Unhandled exceptions: the error mode, the top-level exception filter and
// the records a filter receives (EXCEPTION_POINTERS with an x86-64 CONTEXT).
//
// Fatal signals stand in for the exceptions. Once a filter is set, SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGTRAP are caught on an alternate
// stack and mapped to exception codes:
//
//   signal   si_code                     exception code
//   SIGSEGV  fault next to the stack     0xC00000FD EXCEPTION_STACK_OVERFLOW
//            guard of the thread
//   SIGSEGV  any other                   0xC0000005 EXCEPTION_ACCESS_VIOLATION
//   SIGBUS   BUS_ADRALN                  0x80000002 EXCEPTION_DATATYPE_MISALIGNMENT
//   SIGBUS   any other                   0xC0000006 EXCEPTION_IN_PAGE_ERROR
//   SIGFPE   FPE_INTDIV                  0xC0000094 EXCEPTION_INT_DIVIDE_BY_ZERO
//   SIGFPE   FPE_INTOVF                  0xC0000095 EXCEPTION_INT_OVERFLOW
//   SIGFPE   FPE_FLTDIV                  0xC000008E EXCEPTION_FLT_DIVIDE_BY_ZERO
//   SIGFPE   FPE_FLTOVF                  0xC0000091 EXCEPTION_FLT_OVERFLOW
//   SIGFPE   FPE_FLTUND                  0xC0000093 EXCEPTION_FLT_UNDERFLOW
//   SIGFPE   FPE_FLTRES                  0xC000008F EXCEPTION_FLT_INEXACT_RESULT
//   SIGFPE   FPE_FLTSUB                  0xC000008C EXCEPTION_ARRAY_BOUNDS_EXCEEDED
//   SIGFPE   any other                   0xC0000090 EXCEPTION_FLT_INVALID_OPERATION
//   SIGILL   ILL_PRVOPC, ILL_PRVREG      0xC0000096 EXCEPTION_PRIV_INSTRUCTION
//   SIGILL   any other                   0xC000001D EXCEPTION_ILLEGAL_INSTRUCTION
//   SIGTRAP  TRAP_TRACE                  0x80000004 EXCEPTION_SINGLE_STEP
//   SIGTRAP  any other (INT 3)           0x80000003 EXCEPTION_BREAKPOINT
//   SIGABRT  any                         0x40000015 STATUS_FATAL_APP_EXIT
//
// An access violation carries two parameters (0 read, 1 write, 8 execute;
// the address), as on Windows. For a breakpoint the address and Rip name the
// INT 3 instruction itself.
//
// The filter's answer: EXCEPTION_CONTINUE_EXECUTION resumes with the
// (possibly changed) context; EXCEPTION_EXECUTE_HANDLER ends the process at
// once (_exit with the code's low byte); EXCEPTION_CONTINUE_SEARCH hands the
// signal to the disposition that was there before the filter was set (the
// default action ends the process; with SEM_NOGPFAULTERRORBOX no core dump
// is written, the Linux counterpart of the system's error box).
#pragma once

#include <sys/types.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "win32/base/signal_stack.h"
#include "win32/base/win_types.h"
// Filter results and the exception codes shared with the fault guards.
#include "win32/guard/guard.h"

using DWORD64 = std::uint64_t;
using ULONG64 = std::uint64_t;
using ULONGLONG = std::uint64_t;
using LONGLONG = std::int64_t;
using ULONG32 = std::uint32_t;
using USHORT = std::uint16_t;
using UCHAR = std::uint8_t;
using PVOID = void*;
using SIZE_T = std::size_t;

#ifndef WINAPI
#define WINAPI
#endif
#ifndef CALLBACK
#define CALLBACK
#endif

constexpr DWORD EXCEPTION_GUARD_PAGE = 0x80000001;
constexpr DWORD EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002;
constexpr DWORD EXCEPTION_BREAKPOINT = 0x80000003;
constexpr DWORD EXCEPTION_SINGLE_STEP = 0x80000004;
constexpr DWORD EXCEPTION_NONCONTINUABLE_EXCEPTION = 0xC0000025;
constexpr DWORD EXCEPTION_INVALID_DISPOSITION = 0xC0000026;
constexpr DWORD EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008C;
constexpr DWORD EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E;
constexpr DWORD EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F;
constexpr DWORD EXCEPTION_FLT_OVERFLOW = 0xC0000091;
constexpr DWORD EXCEPTION_FLT_UNDERFLOW = 0xC0000093;
constexpr DWORD EXCEPTION_INT_OVERFLOW = 0xC0000095;
constexpr DWORD EXCEPTION_STACK_OVERFLOW = 0xC00000FD;
constexpr DWORD STATUS_FATAL_APP_EXIT = 0x40000015;

constexpr DWORD EXCEPTION_NONCONTINUABLE = 0x1;
constexpr DWORD EXCEPTION_MAXIMUM_PARAMETERS = 15;

struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;
  DWORD NumberParameters;
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
using PEXCEPTION_RECORD = EXCEPTION_RECORD*;

struct alignas(16) M128A {
  ULONGLONG Low;
  LONGLONG High;
};

// The FXSAVE image of the x87, MMX and SSE state.
struct alignas(16) XMM_SAVE_AREA32 {
  WORD ControlWord;
  WORD StatusWord;
  BYTE TagWord;
  BYTE Reserved1;
  WORD ErrorOpcode;
  DWORD ErrorOffset;
  WORD ErrorSelector;
  WORD Reserved2;
  DWORD DataOffset;
  WORD DataSelector;
  WORD Reserved3;
  DWORD MxCsr;
  DWORD MxCsr_Mask;
  M128A FloatRegisters[8];
  M128A XmmRegisters[16];
  BYTE Reserved4[96];
};

constexpr DWORD CONTEXT_AMD64 = 0x00100000;
constexpr DWORD CONTEXT_CONTROL = CONTEXT_AMD64 | 0x1;
constexpr DWORD CONTEXT_INTEGER = CONTEXT_AMD64 | 0x2;
constexpr DWORD CONTEXT_SEGMENTS = CONTEXT_AMD64 | 0x4;
constexpr DWORD CONTEXT_FLOATING_POINT = CONTEXT_AMD64 | 0x8;
constexpr DWORD CONTEXT_DEBUG_REGISTERS = CONTEXT_AMD64 | 0x10;
constexpr DWORD CONTEXT_FULL = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_FLOATING_POINT;

// The x86-64 register context, in the layout minidump readers expect.
struct alignas(16) CONTEXT {
  DWORD64 P1Home, P2Home, P3Home, P4Home, P5Home, P6Home;
  DWORD ContextFlags;
  DWORD MxCsr;
  WORD SegCs, SegDs, SegEs, SegFs, SegGs, SegSs;
  DWORD EFlags;
  DWORD64 Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
  DWORD64 Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
  DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
  DWORD64 Rip;
  XMM_SAVE_AREA32 FltSave;
  M128A VectorRegister[26];
  DWORD64 VectorControl;
  DWORD64 DebugControl;
  DWORD64 LastBranchToRip;
  DWORD64 LastBranchFromRip;
  DWORD64 LastExceptionToRip;
  DWORD64 LastExceptionFromRip;
};
static_assert(sizeof(CONTEXT) == 1232, "CONTEXT layout");
using PCONTEXT = CONTEXT*;

struct EXCEPTION_POINTERS {
  PEXCEPTION_RECORD ExceptionRecord;
  PCONTEXT ContextRecord;
};
using PEXCEPTION_POINTERS = EXCEPTION_POINTERS*;

using LPTOP_LEVEL_EXCEPTION_FILTER = LONG(WINAPI*)(EXCEPTION_POINTERS* pointers);

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
constexpr UINT SEM_NOALIGNMENTFAULTEXCEPT = 0x0004;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

// Returns the previous mode.
UINT SetErrorMode(UINT mode);
UINT GetErrorMode();

// Returns the filter it replaces (null at first). The first non-null filter
// catches the fatal signals (the previous dispositions are kept) and gives
// the calling thread an alternate signal stack; a null filter gives the
// signals back to those dispositions.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);


// Pseudo-handles and ids of the caller; only the current process and thread
// are known to the crash functions.
inline HANDLE GetCurrentProcess() {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}
inline HANDLE GetCurrentThread() {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));
}
inline DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
inline DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
