// ShellExecuteW "open" over the desktop's opener (xdg-open), for http and
// https addresses only: files, programs and other schemes are refused, so a
// page can never start a program through it.
#pragma once

#include <cstdint>

#include "win32/base/win_types.h"

// Greater than 32 on success; SE_ERR_ACCESSDENIED for a refused target or
// verb, SE_ERR_NOASSOC when the opener could not be started.
constexpr std::intptr_t SE_ERR_ACCESSDENIED = 5;
constexpr std::intptr_t SE_ERR_NOASSOC = 31;

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, INT show_command);
