// Child processes (CreateProcessW) over posix_spawn with an argument vector,
// never a shell, plus waiting, exit codes and the standard handles.
#pragma once

#include <string>
#include <vector>

#include "win32/base/show_window.h"
#include "win32/base/win_types.h"
#include "win32/fileapi/fileapi.h"

struct STARTUPINFOW {
  DWORD cb = 0;
  LPWSTR lpReserved = nullptr;
  LPWSTR lpDesktop = nullptr;
  LPWSTR lpTitle = nullptr;
  DWORD dwX = 0;
  DWORD dwY = 0;
  DWORD dwXSize = 0;
  DWORD dwYSize = 0;
  DWORD dwXCountChars = 0;
  DWORD dwYCountChars = 0;
  DWORD dwFillAttribute = 0;
  DWORD dwFlags = 0;
  WORD wShowWindow = 0;
  WORD cbReserved2 = 0;
  BYTE* lpReserved2 = nullptr;
  HANDLE hStdInput = nullptr;
  HANDLE hStdOutput = nullptr;
  HANDLE hStdError = nullptr;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess = nullptr;
  HANDLE hThread = nullptr;
  DWORD dwProcessId = 0;
  DWORD dwThreadId = 0;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;

constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD STILL_ACTIVE = 259;

// Starts a program.
// - `application`, when given, is the program's path (not searched on PATH);
//   otherwise the first token of `command_line` names it (searched on PATH
//   when it holds no "/").
// - The child's argv is `command_line` split with Windows' rules (see
//   SplitCommandLine); without a command line argv is just the application.
//   An empty first token (a command line that begins with a blank) becomes
//   the application path.
// - STARTF_USESTDHANDLES: the child's descriptors 0, 1, 2 are the files of
//   hStdInput, hStdOutput, hStdError (a missing one is /dev/null); otherwise
//   the child shares the caller's. No other descriptor reaches the child.
// - STARTF_USESHOWWINDOW: wShowWindow has no meaning on Linux; it reaches
//   the child as the environment variable QUORVEX_SHOW_WINDOW (decimal), the
//   way a Windows child reads it from its start-up information.
// - `environment` (a block of NUL-terminated "name=value" texts ending in an
//   empty one, wide with CREATE_UNICODE_ENVIRONMENT) replaces the caller's.
// - `current_directory` is the child's working folder.
// Process and thread handle refer to the same child; close both.
BOOL CreateProcessW(LPCWSTR application, LPWSTR command_line,
                    LPSECURITY_ATTRIBUTES process_attributes,
                    LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                    DWORD creation_flags, LPVOID environment, LPCWSTR current_directory,
                    LPSTARTUPINFOW startup_info, LPPROCESS_INFORMATION process_information);

// Waits for a process to end: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// The exit status of an ended process (128 + signal number when a signal
// ended it), or STILL_ACTIVE.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code);

// Ends a running process at once (SIGKILL) and waits until it is gone; its
// exit code becomes `exit_code`. FALSE (ERROR_ACCESS_DENIED) when it has
// already ended.
BOOL TerminateProcess(HANDLE process, UINT exit_code);

// The caller's standard input, output and error; closing them does nothing.
HANDLE GetStdHandle(DWORD which);

namespace win32 {
// The arguments of a command line by the Microsoft C runtime's rules: the
// program name runs to the first blank or is quoted (no escapes); then
// blanks separate arguments outside quotes, 2n backslashes before a quote
// give n backslashes and toggle quoting, 2n+1 give n backslashes and a
// literal quote, "" inside quotes gives a literal quote, other backslashes
// are literal.
std::vector<std::wstring> SplitCommandLine(const std::wstring& command_line);
}  // namespace win32
