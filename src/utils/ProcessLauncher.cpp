/*
 * Wraps CreateProcessW: it fills the startup info from the arguments, starts the child and
 * optionally waits for it. It then closes both handles, so the caller keeps no handle to the
 * child.
 */
#include "utils/ProcessLauncher.h"

#include <vector>

#include "win32/process/process.h"

bool LaunchProcess(const std::wstring& application, const std::wstring& commandLine, bool show,
                   HANDLE output, bool wait) {
  STARTUPINFOW startup;
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  if (output != nullptr) startup.dwFlags |= STARTF_USESTDHANDLES;
  // The standard handles count only with STARTF_USESTDHANDLES.
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output != nullptr ? output : GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startup.wShowWindow = show ? SW_SHOW : SW_HIDE;

  // CreateProcessW may write to its command line.
  std::vector<wchar_t> command(commandLine.begin(), commandLine.end());
  command.push_back(L'\0');

  PROCESS_INFORMATION info;
  // Handles are inherited only when `output` is given, which lets that file handle reach the
  // child. An empty `application` leaves the command line's first token to name the program.
  if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), command.data(), nullptr,
                      nullptr, output != nullptr ? TRUE : FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    return false;
  }
  if (wait) WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return true;
}
