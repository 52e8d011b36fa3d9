// Windows of other processes: found by their X11 WM_CLASS, asked to show,
// restore or raise themselves through a client message that the owning
// process's window layer carries out (so that a hidden GTK window comes back
// in the state its toolkit expects).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "win32/base/codepage.h"
#include "win32/window/window_internal.h"

namespace win32_window {

namespace {

// Message type of the client messages sent by SendForeignCommand and handled by CommandFilter.
constexpr char kCommandAtom[] = "_QUORVEX_WINDOW_COMMAND";
// Property written by PublishIconicState and read by ForeignIsIconic in the other process.
constexpr char kIconicAtom[] = "_QUORVEX_ICONIC";

// A connection of our own, usable before GTK starts (the single-instance
// check runs before the UI).
Display* PrivateDisplay() {
  // Opened once; a null display is kept, so with no X server every caller returns failure.
  static Display* display = XOpenDisplay(nullptr);
  return display;
}

// Set by TrapHandler and reset by Trapped; shared by all trapped sections, so only one can run at
// a time.
int g_trapped_error = 0;
int TrapHandler(Display*, XErrorEvent* error) {
  // Keeps only the last error code; returning here also stops Xlib's default handler, which ends
  // the process.
  g_trapped_error = error->error_code;
  return 0;
}

// Runs `body` with X errors caught (windows may vanish at any time).
template <typename F>
bool Trapped(Display* display, F body) {
  // The first sync flushes earlier requests so their errors are not charged to `body`; the second
  // makes body's errors arrive while the handler is still installed.
  XSync(display, False);
  g_trapped_error = 0;
  auto previous = XSetErrorHandler(TrapHandler);
  body();
  XSync(display, False);
  XSetErrorHandler(previous);
  return g_trapped_error == 0;
}

// Windows of this process are all in its own registry; an X window of ours
// that is not there any more is one being destroyed.
bool OwnedByThisProcess(Display* display, Window window) {
  Atom atom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool ours = false;
  if (XGetWindowProperty(display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success && data) {
    // Xlib hands back format-32 data as an array of long, whatever the size of long.
    if (count == 1 && format == 32) ours = static_cast<pid_t>(*reinterpret_cast<long*>(data)) == getpid();
    XFree(data);
  }
  return ours;
}

bool ClassMatches(Display* display, Window window, const std::string& wanted) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return false;
  // Either the class or the instance name may match; SetX11ClassHint sets both to one string.
  bool match = (hint.res_class && wanted == hint.res_class) || (hint.res_name && wanted == hint.res_name);
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return match;
}

std::string WindowTitle(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  // Reads up to 1024 32-bit units of the UTF-8 name, then falls back to the older WM_NAME.
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success && data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

Window Search(Display* display, Window parent, const std::string& wanted, const std::string* title,
              int depth) {
  // The search stops six levels below the root.
  if (depth > 6) return 0;
  Window root_return, parent_return;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return 0;
  Window found = 0;
  // All direct children are tested before any subtree, so a match at this level beats a deeper
  // one; subtrees are then searched in XQueryTree's order, bottom of the stack first.
  for (unsigned int i = 0; i < count && !found; ++i) {
    if (ClassMatches(display, children[i], wanted) &&
        (!title || WindowTitle(display, children[i]) == *title) && !OwnedByThisProcess(display, children[i])) {
      found = children[i];
    }
  }
  for (unsigned int i = 0; i < count && !found; ++i) {
    found = Search(display, children[i], wanted, title, depth + 1);
  }
  if (children) XFree(children);
  return found;
}

bool ReadCardinal(Display* display, Window window, const char* name, long* value) {
  Atom atom = XInternAtom(display, name, False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool ok = false;
  // A window that vanished gives an X error instead of ending the process, and `ok` stays false.
  Trapped(display, [&] {
    if (XGetWindowProperty(display, window, atom, 0, 2, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success && data && count > 0 && format == 32) {
      *value = reinterpret_cast<long*>(data)[0];
      ok = true;
    }
  });
  if (data) XFree(data);
  return ok;
}

// The window's attributes; false when it is gone.
bool ReadAttributes(Window window, XWindowAttributes* attributes) {
  Display* display = PrivateDisplay();
  if (!display) return false;
  bool exists = false;
  Trapped(display, [&] { exists = XGetWindowAttributes(display, window, attributes) != 0; });
  return exists;
}

GdkFilterReturn CommandFilter(GdkXEvent* gdk_xevent, GdkEvent*, gpointer) {
  XEvent* xevent = static_cast<XEvent*>(gdk_xevent);
  if (xevent->type != ClientMessage) return GDK_FILTER_CONTINUE;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return GDK_FILTER_CONTINUE;
  if (xevent->xclient.message_type != gdk_x11_get_xatom_by_name_for_display(display, kCommandAtom)) {
    return GDK_FILTER_CONTINUE;
  }
  // A message for a window that is gone or not top-level is still consumed, just ignored.
  WindowRecord* record = FindByXid(xevent->xclient.window);
  if (!record || record->kind != Kind::kTopLevel) return GDK_FILTER_REMOVE;
  HWND hwnd = record->hwnd;
  // Word 0 carries the command and word 1 its argument, as SendForeignCommand packs them.
  long arg = xevent->xclient.data.l[1];
  switch (xevent->xclient.data.l[0]) {
    case kCmdShowWindow:
      ShowWindow(hwnd, static_cast<int>(arg));
      break;
    case kCmdSetForeground:
      SetForegroundWindow(hwnd);
      break;
    case kCmdBringToTop:
      BringWindowToTop(hwnd);
      break;
    default:
      break;
  }
  return GDK_FILTER_REMOVE;
}

}  // namespace

HWND FindForeignWindow(const std::wstring& class_name, const wchar_t* title) {
  Display* display = PrivateDisplay();
  if (!display) return nullptr;
  std::string wanted = win32::WideToUtf8(class_name);
  std::string wanted_title = title ? win32::WideToUtf8(title) : std::string();
  Window found = 0;
  // Whatever Search found is used even if the trap caught an error on some other window during the
  // walk.
  Trapped(display, [&] {
    found = Search(display, DefaultRootWindow(display), wanted, title ? &wanted_title : nullptr, 0);
  });
  if (!found) return nullptr;
  // A window of this process is its own record.
  if (WindowRecord* local = FindByXid(found)) return local->hwnd;
  // Reuses the handle of an existing foreign record, so repeated lookups of one window give the
  // same handle.
  for (auto& entry : Records()) {
    if (entry.second->alive && entry.second->kind == Kind::kForeign && entry.second->xid == found) {
      return entry.first;
    }
  }
  auto record = std::make_unique<WindowRecord>();
  record->hwnd = NewHandle();
  record->kind = Kind::kForeign;
  record->xid = found;
  record->class_name = class_name;
  HWND hwnd = record->hwnd;
  AddRecord(std::move(record));
  return hwnd;
}

bool ForeignIsWindow(WindowRecord* record) {
  XWindowAttributes attributes;
  return ReadAttributes(record->xid, &attributes);
}

bool ForeignIsVisible(WindowRecord* record) {
  XWindowAttributes attributes;
  // IsViewable needs the window and all its ancestors mapped, so a mapped child of an unmapped
  // parent counts as not visible.
  return ReadAttributes(record->xid, &attributes) && attributes.map_state == IsViewable;
}

bool ForeignIsIconic(WindowRecord* record) {
  Display* display = PrivateDisplay();
  if (!display) return false;
  long value = 0;
  // Windows of this program publish their state themselves, which is read first.
  if (ReadCardinal(display, record->xid, kIconicAtom, &value)) return value != 0;
  // Not one of ours: the ICCCM state (3 = iconic).
  if (ReadCardinal(display, record->xid, "WM_STATE", &value)) return value == 3;
  return false;
}

bool ForeignGetRect(WindowRecord* record, RECT* rect) {
  Display* display = PrivateDisplay();
  if (!display) return false;
  bool ok = false;
  Trapped(display, [&] {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, record->xid, &attributes)) return;
    int x = 0, y = 0;
    Window child;
    // Converts the window origin to root coordinates; right and bottom are exclusive, so x = 100
    // with width 50 gives right = 150.
    XTranslateCoordinates(display, record->xid, attributes.root, 0, 0, &x, &y, &child);
    *rect = {x, y, x + attributes.width, y + attributes.height};
    ok = true;
  });
  return ok;
}

bool SendForeignCommand(WindowRecord* record, ForeignCommand command, long arg) {
  Display* display = PrivateDisplay();
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = record->xid;
  event.xclient.message_type = XInternAtom(display, kCommandAtom, False);
  // Format 32 makes data.l hold the two longs read by CommandFilter.
  event.xclient.format = 32;
  event.xclient.data.l[0] = command;
  event.xclient.data.l[1] = arg;
  bool sent = false;
  // An empty event mask sends the event to the client that created the window, whose CommandFilter
  // then carries it out.
  Trapped(display, [&] { sent = XSendEvent(display, record->xid, False, NoEventMask, &event) != 0; });
  return sent;
}

void InstallCommandReceiver() {
  static bool installed = false;
  // Guarded so the filter is added only once however often this is called.
  if (installed) return;
  installed = true;
  // A null window filters events for all windows; commands that arrive before this call pass
  // through unhandled.
  gdk_window_add_filter(nullptr, CommandFilter, nullptr);
}

void PublishIconicState(WindowRecord* record) {
  GdkDisplay* display = gdk_display_get_default();
  if (!record->xid || !display || !GDK_IS_X11_DISPLAY(display)) return;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  // Written as 1 or 0 so that ForeignIsIconic in the other process can test value != 0.
  long value = record->iconic ? 1 : 0;
  XChangeProperty(xdisplay, record->xid, gdk_x11_get_xatom_by_name_for_display(display, kIconicAtom),
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
  // Flushed at once so other processes see the new state without waiting for the next GDK flush.
  XFlush(xdisplay);
}

void SetX11ClassHint(GtkWidget* window, const std::wstring& class_name) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  // Needs a realised X11 window; on other backends or before realisation nothing is set.
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
  // An empty class name gets a default name, so every window has a WM_CLASS that ClassMatches can
  // find.
  std::string name = win32::WideToUtf8(class_name.empty() ? L"QuorvexWindow" : class_name);
  XClassHint hint;
  hint.res_name = const_cast<char*>(name.c_str());
  hint.res_class = const_cast<char*>(name.c_str());
  XSetClassHint(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), &hint);
}

}  // namespace win32_window
