/*
 * Tells whether a tracer is attached by reading the kernel's status file for this process. Narrow
 * debug text goes to standard error only then; wide text is converted to UTF-8 and passed to the
 * narrow call.
 */
#include "win32/debug/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win32/base/codepage.h"

namespace win32 {

bool IsDebuggerAttached() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return false;
  char line[256];
  bool attached = false;
  while (std::fgets(line, sizeof(line), status)) {
    // The line holds the tracer's process id, 0 when none. A missing line or an unreadable file
    // counts as not attached.
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      attached = std::strtol(line + 10, nullptr, 10) != 0;
      break;
    }
  }
  std::fclose(status);
  return attached;
}

}  // namespace win32

void OutputDebugStringA(LPCSTR text) {
  if (!text || !win32::IsDebuggerAttached()) return;
  std::fputs(text, stderr);
}

void OutputDebugStringW(LPCWSTR text) {
  if (!text) return;
  OutputDebugStringA(win32::WideToUtf8(text).c_str());
}
