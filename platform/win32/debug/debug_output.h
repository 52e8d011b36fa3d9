// OutputDebugStringA/W: text meant for a debugger. As on Windows it is
// seen only while a debugger is attached (a tracer of the process); it then
// goes to the standard error stream. Without one it goes nowhere.
#pragma once

#include "win32/base/win_types.h"

void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);

namespace win32 {
// Whether a tracer (a debugger) is attached to this process.
bool IsDebuggerAttached();
}  // namespace win32
