// ShellExecuteW: hands a web address to the desktop's opener ("xdg-open",
// looked up on PATH), which starts the program the user chose for it. The
// call does not wait for that program. Only http and https addresses are
// opened: files, programs and other schemes are refused, so that a page can
// never start a program through it.
#pragma once

#include "win32/base/show_window.h"
#include "win32/base/win_types.h"

// `verb` "open" (or null) is the only verb; `parameters` and `directory` are
// not used by the opener. Returns a value greater than 32 when the opener
// was started; 2 (file not found) for an empty target or when the opener
// could not be started, 5 (access denied) for a target that is not a web
// address, 31 for another verb.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, int show_command);
