// Message boxes (MessageBoxW / MessageBoxA). A box is a GTK dialog shown by
// the helper program "quorvex-msgbox"; the call waits until it is answered
// and returns the answer (IDOK, IDCANCEL, ...), or 0 when no box could be
// shown (helper missing, no display).
//
// Helper lookup: "quorvex-msgbox" beside the calling executable; in test
// builds (QUORVEX_TEST_HOOKS) also the path in QUORVEX_MSGBOX_PATH, else the
// one in this build's runnable folder.
//
// Test hook, test builds only (handled by the helper, so the whole launch
// path is exercised):
//   QUORVEX_MSGBOX_LOG=<file>   nothing is shown; one JSON line per box is
//                               appended to <file>:
//     {"pid":<caller pid>,"owner":<owner handle as integer, 0 = none>,
//      "flags":<type flags>,"caption":"<UTF-8>","text":"<UTF-8>","answer":<id>}
//   QUORVEX_MSGBOX_ANSWER=<id>  the answer to return ("IDOK", "IDCANCEL",
//                               "IDABORT", "IDRETRY", "IDIGNORE", "IDYES",
//                               "IDNO" or a number); default: the box's
//                               default button, as if Enter were pressed.
#pragma once

#include <sys/types.h>

#include "win32/base/win_types.h"

// Buttons (low four bits of the type).
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;

// Icons.
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONSTOP = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = 0x40;

// Default button.
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;

// Modality and placement; every box is kept above other windows.
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// `owner` may be null. A null caption shows "Error", as Windows does. Texts
// longer than 120 KiB (UTF-8) are cut. MessageBoxA takes text in the ANSI
// code page (the locale's character set).
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// A window toolkit running in this process may show MessageBoxW boxes as
// windows of its own (modal to the owner, in a nested message loop). The
// handler sets `handled` to false for boxes it does not take (another
// thread, a type it does not show); those go to the helper program. The
// helper keeps every box while QUORVEX_MSGBOX_LOG is set (test hook) and on
// the crash handler's thread.
using MessageBoxInProcessHandler = int (*)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type,
                                           bool* handled);
void SetMessageBoxInProcessHandler(MessageBoxInProcessHandler handler);

// The crash handler names its thread here (kernel thread id; 0 clears).
// Boxes shown from that thread avoid the heap and every lock of a process
// that may be broken: static buffers, _Fork/execve and waitpid only.
void MessageBoxSetSignalSafeThread(pid_t thread_id);
