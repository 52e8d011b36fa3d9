// The crash handler: on an unhandled exception it writes a minidump beside
// the executable, builds a report with the exception's name and a symbolic
// call stack, appends it to "EXCEP.LOG" beside the executable and tells the
// user that the program will close. The process then ends.
#pragma once

#include <cstddef>

#include "win32/base/win_types.h"
#include "win32/crash/exception.h"
#include "win32/crash/minidump.h"

// Built on the faulting thread (on the crash handler's alternate stack).
struct CrashReport {
  DWORD code;         // ExceptionRecord.ExceptionCode
  ULONG_PTR address;  // ExceptionRecord.ExceptionAddress (64 bits here)
  char message[1024];     // the exception's name line
  char callStack[10240];  // faulting module's path, then the stack lines
};

// Receives the finished report; WriteCrashLog while the handler is installed.
using CrashReportCallback = int (*)(const CrashReport& report);

// 0, or -1 when already installed (which needs a filter to have been active
// before the first installation, see UninstallCrashHandler).
int InstallCrashHandler();

// Puts the previous filter back when installed; returns 0. When no filter
// was active before the first installation the handler never counts as
// installed, and this does nothing.
int UninstallCrashHandler();

// The top-level filter: runs on_exception and returns its result.
LONG WINAPI UnhandledExceptionHandler(EXCEPTION_POINTERS* pointers);

// Dump, report and report callback; returns 0 (EXCEPTION_CONTINUE_SEARCH).
LONG on_exception(EXCEPTION_POINTERS* pointers);

// Writes the minidump (MiniDumpScanMemory | MiniDumpWithIndirectlyReferencedMemory)
// to `path`, replacing a file of that name.
BOOL WriteMiniDump(EXCEPTION_POINTERS* pointers, const wchar_t* path);

// Leaves out modules that no saved memory refers to.
BOOL CALLBACK MiniDumpCallback(PVOID param, const PMINIDUMP_CALLBACK_INPUT input,
                               PMINIDUMP_CALLBACK_OUTPUT output);

// Appends the report to "EXCEP.LOG" and shows the closing message box.
int WriteCrashLog(const CrashReport& report);

// Shows the whole report in a message box (when no callback is set).
int ShowCrashDetails(const CrashReport& report);

// The exception's name line for `code`, e.g. "(0xc0000005)非法内存操作".
void GetExceptionMessage(DWORD code, char* message, size_t size);
