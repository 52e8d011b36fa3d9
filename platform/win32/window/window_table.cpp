// The table of window handles: this process's windows and the other
// processes' windows it has found. Handles are never reused, so a dead
// handle stays dead.
#include <gdk/gdkx.h>

#include "win32/window/window.h"
#include "win32/window/window_internal.h"

namespace win32_window {

namespace {
// Only ever incremented, so no handle value is handed out twice in one process.
uintptr_t g_next_handle = 0x10000;
}  // namespace

std::map<HWND, std::unique_ptr<WindowRecord>>& Records() {
  // The map is created on the heap and never deleted, so lookups made during program exit still
  // find it.
  static auto* records = new std::map<HWND, std::unique_ptr<WindowRecord>>();
  return *records;
}

WindowRecord* Find(HWND hwnd) {
  auto it = Records().find(hwnd);
  return it == Records().end() ? nullptr : it->second.get();
}

WindowRecord* FindLive(HWND hwnd) {
  WindowRecord* record = Find(hwnd);
  // Dead records stay in the map so their handles are never reused; Find still sees them, FindLive
  // does not.
  return record && record->alive ? record : nullptr;
}

WindowRecord* FindByXid(unsigned long xid) {
  // 0 means no X window, so a record whose xid is unset never matches.
  if (xid == 0) return nullptr;
  for (auto& entry : Records()) {
    // Any live record matches, foreign ones included.
    if (entry.second->alive && entry.second->xid == xid) return entry.second.get();
  }
  return nullptr;
}

HWND NewHandle() { return reinterpret_cast<HWND>(g_next_handle++); }

void AddRecord(std::unique_ptr<WindowRecord> record) {
  HWND hwnd = record->hwnd;
  // Replaces any record already stored under the same handle.
  Records()[hwnd] = std::move(record);
}

}  // namespace win32_window

using namespace win32_window;

GtkWidget* GetWindowWidget(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  // Foreign records belong to other processes and have no widget here.
  return record && record->kind != Kind::kForeign ? record->widget : nullptr;
}

HWND GetWindowFromWidget(GtkWidget* widget) {
  if (!widget) return nullptr;
  for (auto& entry : Records()) {
    // Map order follows handle value, so if two live records share a widget the older handle is
    // returned.
    if (entry.second->alive && entry.second->widget == widget) return entry.first;
  }
  return nullptr;
}

unsigned long GetWindowXid(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return 0;
  // A child's X id is read from its GDK window on each call rather than stored; an unrealised or
  // non-X11 window gives 0.
  if (record->kind == Kind::kChild) {
    GdkWindow* gdk_window = gtk_widget_get_window(record->widget);
    return gdk_window && GDK_IS_X11_WINDOW(gdk_window) ? GDK_WINDOW_XID(gdk_window) : 0;
  }
  return record->xid;
}

bool IsLocalWindow(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  return record && record->kind != Kind::kForeign;
}

HWND FindWindowW(LPCWSTR class_name, LPCWSTR title) {
  // A null class name becomes empty, which matches any class.
  std::wstring wanted = class_name ? class_name : L"";
  for (auto& entry : Records()) {
    WindowRecord* record = entry.second.get();
    // Only local top-level windows are searched here; a foreign record found earlier is returned
    // through FindForeignWindow instead.
    if (!record->alive || record->kind != Kind::kTopLevel) continue;
    if (!wanted.empty() && record->class_name != wanted) continue;
    if (title && record->title != title) continue;
    return entry.first;
  }
  // With no class name there is nothing to match WM_CLASS against, so other processes are not
  // searched.
  if (wanted.empty()) return nullptr;
  return FindForeignWindow(wanted, title);
}
