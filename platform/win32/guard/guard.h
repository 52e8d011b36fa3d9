// Structured-exception guards over POSIX signals: runs a function and, when it
// raises a processor fault (SIGSEGV, SIGILL, SIGBUS, SIGFPE) on the calling
// thread, hands the faulting register context to a filter that may change it
// and resume, take the handler path, or pass the fault on.
#pragma once

#include "win32/base/win_types.h"

// Filter results, as the exception filters of __try / __except return them.
constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;
constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;
constexpr LONG EXCEPTION_CONTINUE_EXECUTION = -1;

// Exception codes the guard reports for a signal.
constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
constexpr DWORD EXCEPTION_PRIV_INSTRUCTION = 0xC0000096;
constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
constexpr DWORD EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
constexpr DWORD EXCEPTION_IN_PAGE_ERROR = 0xC0000006;

// The faulting thread's general registers (x86-64 names; on 32-bit x86 the
// low halves hold EAX... EIP). Changes made by a filter that answers
// EXCEPTION_CONTINUE_EXECUTION are written back before the thread resumes.
struct GuardContext {
  std::uint64_t Rax = 0, Rbx = 0, Rcx = 0, Rdx = 0;
  std::uint64_t Rsi = 0, Rdi = 0, Rbp = 0, Rsp = 0;
  std::uint64_t R8 = 0, R9 = 0, R10 = 0, R11 = 0, R12 = 0, R13 = 0, R14 = 0, R15 = 0;
  std::uint64_t Rip = 0;
  std::uint64_t EFlags = 0;
};

struct GuardException {
  DWORD ExceptionCode = 0;   // one of the codes above
  int Signal = 0;            // the POSIX signal behind it
  void* FaultAddress = nullptr;
};

// Called on the faulting thread inside the signal handler: only
// async-signal-safe work (reading and changing the context) belongs here.
using GuardFilter = LONG (*)(const GuardException* exception, GuardContext* context,
                             void* user);

// The guard's handlers are in front only while a guarded run is active on
// some thread; when the last one ends, the handlers it found are put back.
//
// Runs body(arg) under the guard. Returns true when the body returned (also
// after faults that the filter resumed), false when the filter chose the
// handler path: the body is then left at the fault, as an __except block
// would leave it. EXCEPTION_CONTINUE_SEARCH hands the fault to whatever
// handler was installed before (the crash handler, or the default action).
// `code`, when given, receives the exception code of the handled fault.
bool RunGuarded(void (*body)(void*), void* arg, GuardFilter filter, void* user,
                DWORD* code = nullptr);
