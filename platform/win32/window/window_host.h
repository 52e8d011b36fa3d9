// What the window toolkit (and the browser stand-in) build windows with: the
// window procedure, top-level windows over GtkWindow, child views over any
// GtkWidget, and the main thread's message loop. All calls on the main thread.
#pragma once

#include <functional>
#include <string>

#include "win32/base/win_types.h"
#include "win32/window/window.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

// The window procedure. Messages it does not handle go to DefWindowProcW.
using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// Default handling: WM_CLOSE destroys the window; WM_SYSCOMMAND minimises,
// maximises, restores or closes; WM_GETMINMAXINFO keeps the defaults.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

struct TopLevelWindowParams {
  std::wstring class_name;   // X11 WM_CLASS (name and class)
  std::wstring title;
  DWORD style = WS_OVERLAPPEDWINDOW;
  DWORD ex_style = 0;
  HWND owner = nullptr;      // owned windows stay above their owner and die with it
  RECT rect{};               // screen position and size; empty keeps the default
  WindowProc proc;
};

// Creates a top-level window (undecorated GtkWindow, realised, not shown:
// WS_VISIBLE and WS_MAXIMIZE are recorded, the caller shows the window).
// Its client area is a GtkOverlay: `content` (may be null) fills it and child
// views lie above it. The procedure receives WM_CREATE before this returns.
HWND CreateTopLevelWindow(const TopLevelWindowParams& params, GtkWidget* content);

// Wraps `view` as a child window of `parent` at `client_rect` (client
// coordinates). The child view follows SetWindowPos, MoveWindow, ShowWindow,
// SetParent and DestroyWindow. WS_VISIBLE in `style` shows it at once.
HWND CreateChildWindow(HWND parent, GtkWidget* view, const RECT& client_rect, DWORD style);

// Gives a hidden top-level window its maximised geometry (asking it with
// WM_GETMINMAXINFO), so that the next ShowWindow shows it maximised.
void SetWindowZoomed(HWND hwnd);

// The GtkWindow of a top-level window of this process, or the widget of a
// child view; null for other processes' windows and dead handles.
GtkWidget* GetWindowWidget(HWND hwnd);
// The handle of this process's window whose GtkWindow or view is `widget`.
HWND GetWindowFromWidget(GtkWidget* widget);
// The X11 window id, 0 when the window is not realised.
unsigned long GetWindowXid(HWND hwnd);
// Whether the window belongs to this process.
bool IsLocalWindow(HWND hwnd);

// Runs the main thread's loop until WM_QUIT; returns the quit code. Loops
// may nest (modal windows); WM_QUIT ends the innermost one and is passed on
// to the next outer loop.
int RunMessageLoop();
// Runs a nested loop until `done` returns true or WM_QUIT arrives (then the
// quit is passed on and false is returned).
bool RunModalLoop(const std::function<bool()>& done);
// Wakes the running loops so that a `done` condition is looked at again.
void WakeModalLoops();
// Dispatches pending events and messages without waiting (for tests).
void PumpPendingMessages();
