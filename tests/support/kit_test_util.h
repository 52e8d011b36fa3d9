// Helpers of the toolkit's window tests: start the toolkit on the test skins,
// run the loop until something happened, drive xdotool, read X11 state.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kit/nim_comp/window_ex.h"
#include "kit/ui/skin_util.h"
#include "test_main_loop.h"
#include "kit/ui/ui.h"
#include "win32/window/window_host.h"

namespace kit_test {

inline std::wstring SkinRoot() {
  return win32::Utf8ToWide(QUORVEX_SOURCE_DIR) + L"/tests/support/skins/themes/default";
}

inline bool StartKit() {
  return ui::GlobalResources::Startup(SkinRoot(), nullptr,
                                      win32::Utf8ToWide(QUORVEX_SOURCE_DIR) + L"/tests/support/skins/lang/zh_CN");
}

// Runs the main loop until `done` or until a generous limit (a hang guard,
// not a speed check).
inline bool RunUntil(const std::function<bool()>& done, int limit_ms = 10000) {
  return qvxtest::PumpUntil(done, limit_ms);
}

inline void RunFor(int ms) { qvxtest::PumpFor(ms); }

inline int Shell(const std::string& command) { return std::system(command.c_str()); }

inline std::string ShellOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe)) out += buffer;
  pclose(pipe);
  return out;
}

inline bool IsMapped(HWND hwnd) {
  unsigned long xid = GetWindowXid(hwnd);
  if (!xid) return false;
  XWindowAttributes attributes;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  return XGetWindowAttributes(display, xid, &attributes) && attributes.map_state == IsViewable;
}

// Waits until the window is on screen and has been painted once.
inline bool WaitShown(HWND hwnd) {
  bool ok = RunUntil([&] { return IsMapped(hwnd); });
  RunFor(300);
  return ok;
}

// Screen position of a client point of the window (as X sees it).
inline POINT ScreenPoint(HWND hwnd, int x, int y) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  int sx = 0, sy = 0;
  Window child;
  XTranslateCoordinates(display, GetWindowXid(hwnd), DefaultRootWindow(display), x, y, &sx, &sy, &child);
  return POINT{sx, sy};
}

inline POINT PointerPosition() {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  Window root, child;
  int x = -1, y = -1, wx = 0, wy = 0;
  unsigned int mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
  return POINT{x, y};
}

inline void ClickAt(HWND hwnd, const ui::UiRect& rc) {
  POINT pt = ScreenPoint(hwnd, (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  gdk_display_flush(gdk_display_get_default());
  POINT now = PointerPosition();
  // "mousemove --sync" waits for a motion event, which never comes when the
  // pointer is already there (xdotool gives up after some 15 s).
  std::string move = now.x == pt.x && now.y == pt.y
                         ? std::string()
                         : "mousemove --sync " + std::to_string(pt.x) + " " + std::to_string(pt.y) + " ";
  Shell("xdotool " + move + "click 1");
}

// Gives each character of `text` a key of its own on the X keyboard map, so
// that xdotool types it as a real key press (with the character's Unicode
// keysym) without remapping keys while typing.
inline void MapCharactersToKeys(const std::wstring& text) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(display, &min_code, &max_code);
  int per_code = 0;
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
  size_t next = 0;
  for (int code = max_code; code >= min_code && next < text.size(); --code) {
    bool unused = true;
    for (int i = 0; i < per_code; ++i) {
      if (map[(code - min_code) * per_code + i] != NoSymbol) unused = false;
    }
    if (!unused) continue;
    KeySym sym = 0x01000000 + static_cast<KeySym>(text[next++]);
    KeySym syms[2] = {sym, sym};
    XChangeKeyboardMapping(display, code, 2, syms, 1);
  }
  XFree(map);
  XSync(display, False);
  XCloseDisplay(display);
}

// X geometry of the window's client area on the root.
inline RECT XGeometry(HWND hwnd) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, GetWindowXid(hwnd), &attributes);
  POINT origin = ScreenPoint(hwnd, 0, 0);
  return RECT{origin.x, origin.y, origin.x + attributes.width, origin.y + attributes.height};
}

// Screenshot of an X window ("root": the whole screen) into the build
// folder's "screenshots"; returns the file name.
inline std::string ScreenshotOf(const std::string& x_window, const std::string& name) {
  std::string dir = std::string(QUORVEX_BINARY_DIR) + "/screenshots";
  Shell("mkdir -p " + dir);
  std::string file = dir + "/" + name + ".png";
  std::string part = file + ".part" + std::to_string(getpid());
  gdk_display_flush(gdk_display_get_default());
  // Written aside and renamed, so that no reader sees half a file.
  Shell("import -window " + x_window + " png:" + part + " && mv -f " + part + " " + file);
  return file;
}

inline std::string Screenshot(HWND hwnd, const std::string& name) {
  return ScreenshotOf(std::to_string(GetWindowXid(hwnd)), name);
}

// A dock along the top of the screen, so that the work area is smaller than
// the monitor (a task bar). It asks to stay where it is put; the window
// manager would otherwise centre it.
inline Window MakeDock(Display* display, int height, unsigned long colour = 0x404040) {
  Window root = DefaultRootWindow(display);
  int width = DisplayWidth(display, DefaultScreen(display));
  XSetWindowAttributes attributes{};
  attributes.background_pixel = colour;
  Window dock = XCreateWindow(display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                              CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
  XSizeHints hints{};
  hints.flags = USPosition | PPosition;
  XSetWMNormalHints(display, dock, &hints);
  Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
  XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
  XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(strut), 4);
  XMapWindow(display, dock);
  XFlush(display);
  return dock;
}

// ARGB of a pixel of a PNG.
inline uint32_t PixelAt(GdkPixbuf* pixbuf, int x, int y) {
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
  uint32_t a = channels == 4 ? p[3] : 0xFF;
  return (a << 24) | (p[0] << 16) | (p[1] << 8) | p[2];
}

// Property atoms of a window's _NET_WM_STATE.
inline std::vector<std::string> NetWmState(HWND hwnd) {
  std::vector<std::string> names;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, GetWindowXid(hwnd), XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False,
                         XA_ATOM, &type, &format, &count, &after, &data) == Success && data) {
    Atom* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(display, atoms[i]);
      names.push_back(name);
      XFree(name);
    }
    XFree(data);
  }
  return names;
}

// A window of the test skin under a class name of the test's choosing; Esc
// does not close it.
class PlainWnd : public nim_comp::WindowEx {
 public:
  explicit PlainWnd(std::wstring class_name) : class_name_(std::move(class_name)) {}
  std::wstring WindowClassName() const override { return class_name_; }
  std::wstring SkinFolderName() const override { return L"testwnd"; }
  std::wstring SkinFileName() const override { return L"testwnd.xml"; }
  int QueryEscapePolicy() override { return 1; }

 private:
  std::wstring class_name_;
};

}  // namespace kit_test
