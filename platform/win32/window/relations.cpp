// Owners, parents and the attributes a window keeps: styles, title, repaint.
#include <algorithm>

#include "win32/base/codepage.h"
#include "win32/window/window.h"
#include "win32/window/window_internal.h"

using namespace win32_window;

namespace {

// A child can only be moved to a live top-level window; otherwise it answers null and the child
// stays where it was. Moving it to the parent it already has answers that parent and re-places
// nothing.
HWND MoveChildTo(WindowRecord* record, HWND new_parent) {
  WindowRecord* parent = FindLive(new_parent);
  if (!parent || parent->kind != Kind::kTopLevel) return nullptr;
  HWND old = record->parent;
  if (old == new_parent) return old;
  WindowRecord* old_parent = FindLive(old);
  // The widget leaves the old canvas only if it is actually in it, because PlaceChild moves a
  // widget that is already in the new canvas and puts one there otherwise.
  if (old_parent && old_parent->canvas && gtk_widget_get_parent(record->widget) == old_parent->canvas) {
    gtk_container_remove(GTK_CONTAINER(old_parent->canvas), record->widget);
  }
  record->parent = new_parent;
  PlaceChild(record);
  // Visibility is applied again from the record after the widget has been put into the new canvas.
  gtk_widget_set_visible(record->widget, record->visible);
  return old;
}

// For a top-level window the parent is its owner. A null, dead or non-top-level owner clears both
// the owner and the transient-for link, and the previous owner is answered even then.
HWND SetOwner(WindowRecord* record, HWND new_owner) {
  WindowRecord* owner = FindLive(new_owner);
  HWND old = record->owner;
  bool usable = owner && owner->kind == Kind::kTopLevel;
  record->owner = usable ? new_owner : nullptr;
  gtk_window_set_transient_for(GTK_WINDOW(record->widget), usable ? GTK_WINDOW(owner->widget) : nullptr);
  return old;
}

// Answers the first live child in the iteration order of Records().
HWND FirstChildOf(HWND hwnd) {
  for (auto& entry : Records()) {
    WindowRecord* other = entry.second.get();
    if (other->alive && other->kind == Kind::kChild && other->parent == hwnd) return entry.first;
  }
  return nullptr;
}

}  // namespace

HWND SetParent(HWND hwnd, HWND new_parent) {
  WindowRecord* record = FindLive(hwnd);
  if (!record || record->kind == Kind::kForeign) return nullptr;
  if (record->kind == Kind::kChild) return MoveChildTo(record, new_parent);
  return SetOwner(record, new_parent);
}

HWND GetParent(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return nullptr;
  // Child windows answer their parent; top-level and foreign windows answer their owner.
  return record->kind == Kind::kChild ? record->parent : record->owner;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return nullptr;
  if (relation == GW_OWNER) return record->kind == Kind::kTopLevel ? record->owner : nullptr;
  if (relation == GW_CHILD) return FirstChildOf(hwnd);
  return nullptr;
}

LONG GetWindowLongW(HWND hwnd, int index) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return 0;
  if (index == GWL_STYLE) {
    // The state bits come from the record's fields, not from the stored style. A stored WS_VISIBLE
    // on a hidden window is dropped, and a stored style without WS_DISABLED still reports it while
    // the window is disabled.
    DWORD style = record->style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED);
    if (record->visible) style |= WS_VISIBLE;
    if (record->iconic) style |= WS_MINIMIZE;
    if (record->zoomed) style |= WS_MAXIMIZE;
    if (!record->enabled) style |= WS_DISABLED;
    return static_cast<LONG>(style);
  }
  if (index == GWL_EXSTYLE) return static_cast<LONG>(record->ex_style | (record->topmost ? WS_EX_TOPMOST : 0));
  return 0;
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return 0;
  // The old value is read before the new one is stored. Because reads override the state bits,
  // setting WS_VISIBLE or WS_DISABLED here changes nothing on screen. Any other index stores
  // nothing and answers 0.
  LONG old = GetWindowLongW(hwnd, index);
  if (index == GWL_STYLE) record->style = static_cast<DWORD>(value);
  if (index == GWL_EXSTYLE) record->ex_style = static_cast<DWORD>(value);
  return old;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  WindowRecord* record = FindLive(hwnd);
  if (!record || record->kind != Kind::kTopLevel) return FALSE;
  // A null text becomes an empty title.
  record->title = text ? text : L"";
  gtk_window_set_title(GTK_WINDOW(record->widget), win32::WideToUtf8(record->title).c_str());
  return TRUE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size) {
  WindowRecord* record = FindLive(hwnd);
  if (!record || !buffer || size <= 0) return 0;
  // Copies at most size - 1 characters and always ends with a NUL. For example, "Hello" with size
  // 3 gives "He" and answers 2.
  int count = std::min<int>(size - 1, static_cast<int>(record->title.size()));
  std::copy(record->title.begin(), record->title.begin() + count, buffer);
  buffer[count] = L'\0';
  return count;
}

// The whole widget is queued for redrawing; the rectangle and erase arguments are not used.
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
  WindowRecord* record = FindLive(hwnd);
  if (!record || record->kind == Kind::kForeign) return FALSE;
  gtk_widget_queue_draw(record->widget);
  return TRUE;
}
