// The running module's file name (GetModuleFileName).
#pragma once

#include <string>

#include "win32/base/win_types.h"

// Writes the executable's full path, NUL-terminated and cut to `size`
// characters; returns the number of characters written without the NUL, or 0.
DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);

// The renderer role runs inside WebKit's web process, whose executable is not
// ours; it sets the client's own executable path here so that "the
// executable's folder" keeps meaning the client's folder.
void SetModuleFileNameOverride(const std::string& utf8_path);
