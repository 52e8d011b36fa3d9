// Basic types of the window toolkit: rectangles, sizes, events.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "win32/base/win_types.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace ui {

class Control;
class Box;
class Window;

// A rectangle in window client coordinates (right and bottom exclusive).
struct UiRect : public RECT {
  UiRect() = default;
  UiRect(int l, int t, int r, int b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  UiRect(const RECT& rc) : RECT(rc) {}  // NOLINT: implicit on purpose
  int GetWidth() const { return right - left; }
  int GetHeight() const { return bottom - top; }
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  bool IsPointIn(POINT pt) const {
    return pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom;
  }
  bool Intersect(const UiRect& other) {
    UiRect r(left > other.left ? left : other.left, top > other.top ? top : other.top,
             right < other.right ? right : other.right,
             bottom < other.bottom ? bottom : other.bottom);
    if (r.IsRectEmpty()) r = UiRect();
    *this = r;
    return !IsRectEmpty();
  }
  void Offset(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  bool operator==(const UiRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator!=(const UiRect& o) const { return !(*this == o); }
};

struct UiSize {
  int cx = 0;
  int cy = 0;
};

// Sizes of the skin dialect: a fixed number of pixels, "stretch" (share what
// the parent leaves over) or "auto" (fit the content).
constexpr int DUI_LENGTH_STRETCH = -1;
constexpr int DUI_LENGTH_AUTO = -2;

// Event types. The values 2 and 3 are the internal focus events that a
// window sends to a control's DispatchEvent when it gives or takes the
// keyboard focus; they are then delivered to handlers like the others.
enum EventType {
  kEventNone = 0,
  kEventInternalMouse = 1,
  kEventSetFocus = 2,
  kEventKillFocus = 3,
  kEventKeyDown = 4,
  kEventMouseEnter = 5,
  kEventMouseLeave = 6,
  kEventMouseButtonDown = 7,
  kEventMouseButtonUp = 8,
  kEventClick = 20,
  kEventSelect = 21,
  kEventUnSelect = 22,
  kEventTextChange = 23,
  kEventTab = 24,
  kEventReturn = 25,
  kEventResize = 26,
  kEventAll = 100,
};

struct EventArgs {
  EventType Type = kEventNone;
  Control* pSender = nullptr;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  wchar_t chKey = 0;
  POINT ptMouse{};
  uint32_t dwTimestamp = 0;
};

// An event handler; returning false stops the event from going further
// (to later handlers and to the parents' bubbled handlers).
using EventCallback = std::function<bool(EventArgs*)>;

// Makes a control for a skin class name the toolkit does not know; null lets
// the toolkit try its own classes (and drop the element when it knows none).
using CreateControlCallback = std::function<Control*(const std::wstring& class_name)>;

}  // namespace ui
