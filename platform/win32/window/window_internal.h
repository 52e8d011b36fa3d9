// Shared between the files of the window layer (not for other libraries).
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>

#include "win32/window/window_host.h"

namespace win32_window {

enum class Kind { kTopLevel, kChild, kForeign };

struct WindowRecord {
  HWND hwnd = nullptr;
  Kind kind = Kind::kTopLevel;
  bool alive = true;
  bool destroying = false;
  GtkWidget* widget = nullptr;   // GtkWindow, or the child view
  GtkWidget* overlay = nullptr;  // top-level: client area
  GtkWidget* canvas = nullptr;   // top-level: layer of the child views
  unsigned long xid = 0;
  std::wstring class_name;
  std::wstring title;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND owner = nullptr;   // top-level: owner window
  HWND parent = nullptr;  // child: the top-level window it lies in
  WindowProc proc;
  RECT rect{};            // top-level: screen rectangle; child: client rectangle
  RECT restore_rect{};    // top-level: rectangle before maximising
  gint64 request_until = 0;  // top-level: until then the window manager's
                             // reports of other rectangles are held back
  RECT late_report{};        // the last report held back
  bool has_late_report = false;
  guint late_report_source = 0;
  bool visible = false;
  bool enabled = true;
  bool iconic = false;
  bool zoomed = false;
  bool topmost = false;
  bool fullscreen = false;
  int fullscreen_monitor = -1;  // the monitor it covers while full screen
  bool activate_on_map = false;  // asked to activate before the WM mapped it
  bool focus_when_sized = false;  // child: had the keyboard when it shrank to nothing
  std::map<UINT_PTR, guint> timers;
};

// The window table (window_table.cpp).
WindowRecord* Find(HWND hwnd);  // live or dead record, null when unknown
WindowRecord* FindLive(HWND hwnd);
WindowRecord* FindByXid(unsigned long xid);
HWND NewHandle();
void AddRecord(std::unique_ptr<WindowRecord> record);
// Every record by handle value (main thread only).
std::map<HWND, std::unique_ptr<WindowRecord>>& Records();

// Messages (message_loop.cpp).
bool OnMainThread();
// The window procedure of a window of this process, at once.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Geometry.
inline int Width(const RECT& rc) { return rc.right - rc.left; }
inline int Height(const RECT& rc) { return rc.bottom - rc.top; }
inline bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline LPARAM PackPoint(int low, int high) {
  return static_cast<LPARAM>((high & 0xFFFF) << 16 | (low & 0xFFFF));
}

// Placement (placement.cpp). Requests a new screen rectangle for a top-level
// window; the window hears WM_MOVE and WM_SIZE at once, as on Windows. The
// procedure may destroy the window: callers look it up again afterwards.
void MoveResizeTopLevel(WindowRecord* record, const RECT& rc);
// The rectangle a top-level window asked for at (left, top) of that size
// can have: at least one pixel, at most all monitors together (as Windows
// holds a window to its maximum track size; X11 refuses larger ones), the
// position within X11's 16-bit coordinates. Nothing overflows.
RECT HeldTopLevelRect(int64_t left, int64_t top, int64_t width, int64_t height);
// The window manager reported where the window is (configure events).
void TakeReportedRect(HWND hwnd, const RECT& reported);
// Puts a child view at its rectangle in its parent's client area.
void PlaceChild(WindowRecord* record);

// Maximised state (maximise.cpp).
void Maximise(HWND hwnd);
void Unmaximise(HWND hwnd);

// Showing and activation (show_state.cpp).
void ShowTopLevel(WindowRecord* record, bool activate);
void Present(WindowRecord* record);
void SetIconic(WindowRecord* record, bool iconic);

// Timers (timers.cpp).
void KillAllTimers(WindowRecord* record);

// Monitor of a window (or of a screen rectangle): its rectangle, work area
// and whether it is the primary one (monitor.cpp).
struct MonitorRects {
  RECT monitor{};
  RECT work{};
  bool primary = true;
};
MonitorRects MonitorOfRect(const RECT& rect);
// The index of the GDK monitor whose whole rectangle is `rc`, or -1.
int MonitorCoveredBy(const RECT& rc);

// Other processes' windows (x11_foreign.cpp).
HWND FindForeignWindow(const std::wstring& class_name, const wchar_t* title);
bool ForeignIsWindow(WindowRecord* record);
bool ForeignIsIconic(WindowRecord* record);
bool ForeignIsVisible(WindowRecord* record);
bool ForeignGetRect(WindowRecord* record, RECT* rect);
// Commands sent to another process's kit window.
enum ForeignCommand { kCmdShowWindow = 1, kCmdSetForeground = 2, kCmdBringToTop = 3 };
bool SendForeignCommand(WindowRecord* record, ForeignCommand command, long arg);
// Installs the receiver of those commands for this process's windows.
void InstallCommandReceiver();
// Publishes the minimised state for other processes.
void PublishIconicState(WindowRecord* record);
// Sets the X11 WM_CLASS of a realised window.
void SetX11ClassHint(GtkWidget* window, const std::wstring& class_name);

}  // namespace win32_window
