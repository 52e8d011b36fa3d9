// ShellExecuteW: hands a document or web address to the desktop's opener
// ("xdg-open", looked up on PATH), which starts the program the user chose
// for it. The call does not wait for that program.
#pragma once

#include "win32/base/show_window.h"
#include "win32/base/win_types.h"

// `verb` "open" (or null) is the only verb; `parameters` and `directory` are
// not used by the opener. Returns a value greater than 32 when the opener
// was started, 2 (file not found) when it could not be, 31 for another verb.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, int show_command);
