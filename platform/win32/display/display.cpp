/*
 * Answers the monitor queries of a Windows-style display API from the X server. Each public call
 * opens its own connection and rebuilds the list in QueryMonitors. The list holds XRandR 1.5
 * monitors when available, otherwise one monitor covering the whole screen. Each monitor gets a
 * work area clipped from the window manager's announced area, a refresh rate and a pixel size.
 * Nothing is cached between calls, so results follow monitor changes. Handles are XRandR monitor
 * name atoms or a fixed whole-screen value, and device names are numbered by list position.
 */
#include "win32/display/display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <cwctype>

#include "win32/display/remote_session.h"

namespace {

// Handle of the one monitor of a display without XRandR monitors; atoms are
// below 2^29, so this never meets a monitor name.
constexpr std::uintptr_t kWholeScreenHandle = 0x7FFFFFF1;

// Owns one Xlib connection for a scope; get() is null when the display could not be opened, which
// QueryMonitors treats as no monitors.
class XConnection {
 public:
  XConnection() : display_(XOpenDisplay(nullptr)) {}
  ~XConnection() {
    if (display_) XCloseDisplay(display_);
  }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  ::Display* get() const { return display_; }

 private:
  ::Display* display_;
};

// Public monitor data plus the first XRandR output behind it (None if there is none), used for
// rate and mode lookups.
struct Monitor {
  DisplayMonitor info;
  RROutput output = None;
};

// Position and size become edges: x 100 and width 1920 give left 100, right 2020.
RECT MakeRect(long x, long y, long w, long h) {
  RECT r;
  r.left = static_cast<LONG>(x);
  r.top = static_cast<LONG>(y);
  r.right = static_cast<LONG>(x + w);
  r.bottom = static_cast<LONG>(y + h);
  return r;
}

// Right and bottom edges are exclusive, so rectangles that only touch give false, and out is left
// untouched.
bool Intersect(const RECT& a, const RECT& b, RECT* out) {
  RECT r;
  r.left = std::max(a.left, b.left);
  r.top = std::max(a.top, b.top);
  r.right = std::min(a.right, b.right);
  r.bottom = std::min(a.bottom, b.bottom);
  if (r.left >= r.right || r.top >= r.bottom) return false;
  if (out) *out = r;
  return true;
}

long Area(const RECT& r) {
  // Each side is widened to long before multiplying.
  return static_cast<long>(r.right - r.left) * static_cast<long>(r.bottom - r.top);
}

// Rate in Hz is the pixel clock over pixels per frame, so 148,500,000 over 2200 by 1125 gives 60.
// Double scan draws each line twice and interlace halves the lines per refresh. Zero totals give
// 0.
double ModeRate(const XRRModeInfo& mode) {
  double lines = mode.vTotal;
  if (mode.modeFlags & RR_DoubleScan) lines *= 2;
  if (mode.modeFlags & RR_Interlace) lines /= 2;
  if (mode.hTotal == 0 || lines == 0) return 0;
  return static_cast<double>(mode.dotClock) / (mode.hTotal * lines);
}

// The work area the window manager announces for the current desktop.
bool DesktopWorkArea(::Display* display, Window root, RECT* area) {
  // Atoms are only looked up, never created, so without a window manager that sets _NET_WORKAREA
  // the caller uses whole monitors.
  Atom workarea = XInternAtom(display, "_NET_WORKAREA", True);
  if (workarea == None) return false;
  long desktop = 0;
  Atom current = XInternAtom(display, "_NET_CURRENT_DESKTOP", True);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The current desktop index stays 0 when that property is missing or malformed.
  if (current != None &&
      XGetWindowProperty(display, root, current, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data && count == 1 && format == 32) {
    desktop = reinterpret_cast<long*>(data)[0];
  }
  if (data) XFree(data);
  data = nullptr;
  bool ok = false;
  if (XGetWindowProperty(display, root, workarea, 0, 1024, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 32 && count >= 4) {
    const long* v = reinterpret_cast<long*>(data);
    // The property holds x, y, width and height per desktop, so desktop 2 needs at least 12
    // values; a negative index or one past the end falls back to desktop 0.
    if (desktop < 0 || static_cast<unsigned long>(desktop) * 4 + 4 > count) desktop = 0;
    *area = MakeRect(v[desktop * 4], v[desktop * 4 + 1], v[desktop * 4 + 2], v[desktop * 4 + 3]);
    ok = true;
  }
  if (data) XFree(data);
  return ok;
}

DWORD BitsPerPixel(::Display* display) {
  // Pixmap storage size for the default depth, which can exceed the depth; if no listed format has
  // that depth, the depth itself is used.
  int depth = DefaultDepth(display, DefaultScreen(display));
  int count = 0;
  DWORD bits = static_cast<DWORD>(depth);
  if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count)) {
    for (int i = 0; i < count; ++i) {
      if (formats[i].depth == depth) bits = static_cast<DWORD>(formats[i].bits_per_pixel);
    }
    XFree(formats);
  }
  return bits;
}

// Uses the mode of the output's current CRTC, rounded to whole Hz. With no output, a switched-off
// output or a rate of 0, it falls back to the screen-wide rate from the older XRandR screen query,
// clamped at 0.
DWORD CurrentRate(::Display* display, Window root, XRRScreenResources* resources,
                  RROutput output) {
  if (resources && output != None) {
    DWORD rate = 0;
    if (XRROutputInfo* out = XRRGetOutputInfo(display, resources, output)) {
      if (out->crtc != None) {
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, out->crtc)) {
          for (int i = 0; i < resources->nmode; ++i) {
            if (resources->modes[i].id == crtc->mode) {
              rate = static_cast<DWORD>(ModeRate(resources->modes[i]) + 0.5);
            }
          }
          XRRFreeCrtcInfo(crtc);
        }
      }
      XRRFreeOutputInfo(out);
    }
    if (rate) return rate;
  }
  DWORD rate = 0;
  if (XRRScreenConfiguration* config = XRRGetScreenInfo(display, root)) {
    rate = static_cast<DWORD>(std::max<short>(0, XRRConfigCurrentRate(config)));
    XRRFreeScreenConfigInfo(config);
  }
  return rate;
}

std::vector<Monitor> QueryMonitors(::Display* display) {
  std::vector<Monitor> list;
  if (display == nullptr) return list;
  int screen = DefaultScreen(display);
  Window root = RootWindow(display, screen);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // XRRGetMonitors needs XRandR 1.5; older or missing XRandR takes the whole-screen fallback
  // below.
  bool randr = XRRQueryExtension(display, &event_base, &error_base) &&
               XRRQueryVersion(display, &major, &minor) &&
               (major > 1 || (major == 1 && minor >= 5));
  if (randr) {
    int count = 0;
    if (XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count)) {
      for (int i = 0; i < count; ++i) {
        Monitor m;
        // The name atom serves as the handle, so it stays the same across calls while the monitor
        // exists; True above lists active monitors only.
        m.info.handle = reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(monitors[i].name));
        m.info.rcMonitor = MakeRect(monitors[i].x, monitors[i].y, monitors[i].width,
                                    monitors[i].height);
        m.info.primary = monitors[i].primary;
        if (monitors[i].noutput > 0) m.output = monitors[i].outputs[0];
        list.push_back(m);
      }
      XRRFreeMonitors(monitors);
    }
  }
  if (list.empty()) {
    Monitor m;
    m.info.handle = reinterpret_cast<HMONITOR>(kWholeScreenHandle);
    m.info.rcMonitor = MakeRect(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen));
    m.info.primary = true;
    list.push_back(m);
  }
  // Makes sure at least one monitor is primary, so Primary() finds one in any non-empty list.
  if (std::none_of(list.begin(), list.end(), [](const Monitor& m) { return m.info.primary; })) {
    list.front().info.primary = true;
  }
  RECT desktop_work;
  bool have_work = DesktopWorkArea(display, root, &desktop_work);
  XRRScreenResources* resources = randr ? XRRGetScreenResourcesCurrent(display, root) : nullptr;
  DWORD bits = BitsPerPixel(display);
  for (std::size_t i = 0; i < list.size(); ++i) {
    DisplayMonitor& info = list[i].info;
    wchar_t name[CCHDEVICENAME];
    // Names follow list order, so the first monitor is \\.\DISPLAY1.
    std::swprintf(name, CCHDEVICENAME, L"\\\\.\\DISPLAY%zu", i + 1);
    info.device = name;
    // The announced area spans the desktop; its overlap with each monitor is that monitor's work
    // area, and no overlap or no announcement leaves the whole monitor.
    if (!have_work || !Intersect(desktop_work, info.rcMonitor, &info.rcWork)) {
      info.rcWork = info.rcMonitor;
    }
    info.refresh = CurrentRate(display, root, resources, list[i].output);
    info.bits_per_pixel = bits;
  }
  if (resources) XRRFreeScreenResources(resources);
  return list;
}

std::vector<Monitor> QueryMonitors() {
  XConnection connection;
  return QueryMonitors(connection.get());
}

const Monitor* Primary(const std::vector<Monitor>& list) {
  for (const Monitor& m : list) {
    if (m.info.primary) return &m;
  }
  return nullptr;
}

// Device names must match in full, ignoring case.
bool SameDevice(const std::wstring& a, const wchar_t* b) {
  if (a.size() != std::wcslen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

// The position is the monitor's own even when the size comes from another listed mode.
void FillMode(const DisplayMonitor& m, DWORD width, DWORD height, DWORD rate, DEVMODEW* mode) {
  std::wcsncpy(mode->dmDeviceName, m.device.c_str(), CCHDEVICENAME - 1);
  mode->dmDeviceName[CCHDEVICENAME - 1] = L'\0';
  mode->dmFields = DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  mode->dmPosition.x = m.rcMonitor.left;
  mode->dmPosition.y = m.rcMonitor.top;
  mode->dmDisplayOrientation = 0;
  mode->dmBitsPerPel = m.bits_per_pixel;
  mode->dmPelsWidth = width;
  mode->dmPelsHeight = height;
  mode->dmDisplayFlags = 0;
  mode->dmDisplayFrequency = rate;
}

}  // namespace

std::vector<DisplayMonitor> ListDisplayMonitors() {
  std::vector<DisplayMonitor> out;
  for (const Monitor& m : QueryMonitors()) out.push_back(m.info);
  return out;
}

int GetSystemMetrics(int index) {
  // SM_REMOTESESSION needs no X connection. Other indices query monitors and give 0 without a
  // display. SM_CYFULLSCREEN subtracts kCaptionHeight from the primary's work height, never going
  // below 0.
  if (index == SM_REMOTESESSION) return IsRemoteSession(CollectRemoteSessionFacts()) ? 1 : 0;
  std::vector<Monitor> list = QueryMonitors();
  const Monitor* primary = Primary(list);
  switch (index) {
    case SM_CMONITORS:
      return static_cast<int>(list.size());
    case SM_CXSCREEN:
      return primary ? primary->info.rcMonitor.right - primary->info.rcMonitor.left : 0;
    case SM_CYSCREEN:
      return primary ? primary->info.rcMonitor.bottom - primary->info.rcMonitor.top : 0;
    case SM_CXFULLSCREEN:
      return primary ? primary->info.rcWork.right - primary->info.rcWork.left : 0;
    case SM_CYFULLSCREEN:
      return primary ? std::max(0, static_cast<int>(primary->info.rcWork.bottom -
                                                    primary->info.rcWork.top) - kCaptionHeight)
                     : 0;
    default:
      return 0;
  }
}

BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data) {
  // Only a null device context is handled. With clip, proc gets the overlap and monitors outside
  // it are skipped; proc returning false stops the walk, yet TRUE is still returned.
  if (dc != nullptr || proc == nullptr) return FALSE;
  for (const Monitor& m : QueryMonitors()) {
    RECT rect = m.info.rcMonitor;
    if (clip && !Intersect(*clip, m.info.rcMonitor, &rect)) continue;
    if (!proc(m.info.handle, nullptr, &rect, data)) break;
  }
  return TRUE;
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
  // cbSize selects the plain or the extended structure; any other size, or a handle missing from
  // the current list, gives FALSE.
  if (info == nullptr ||
      (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) {
    return FALSE;
  }
  for (const Monitor& m : QueryMonitors()) {
    if (m.info.handle != monitor) continue;
    info->rcMonitor = m.info.rcMonitor;
    info->rcWork = m.info.rcWork;
    info->dwFlags = m.info.primary ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize == sizeof(MONITORINFOEXW)) {
      auto* ex = static_cast<MONITORINFOEXW*>(info);
      std::wcsncpy(ex->szDevice, m.info.device.c_str(), CCHDEVICENAME - 1);
      ex->szDevice[CCHDEVICENAME - 1] = L'\0';
    }
    return TRUE;
  }
  return FALSE;
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
  std::vector<Monitor> list = QueryMonitors();
  if (list.empty() || rect == nullptr) return nullptr;
  const Monitor* best = nullptr;
  long best_area = 0;
  for (const Monitor& m : list) {
    RECT overlap;
    // The largest overlap wins; ties keep the earlier monitor because the comparison is strict.
    if (Intersect(*rect, m.info.rcMonitor, &overlap) && Area(overlap) > best_area) {
      best = &m;
      best_area = Area(overlap);
    }
  }
  // A rect of zero width and height is a point and overlaps nothing, so it takes the monitor
  // containing it: left and top edges are inside, right and bottom are not. A rect empty in one
  // direction only goes straight to the flags.
  if (best == nullptr && rect->left == rect->right && rect->top == rect->bottom) {
    for (const Monitor& m : list) {  // a point: the monitor that holds it
      const RECT& r = m.info.rcMonitor;
      if (rect->left >= r.left && rect->left < r.right && rect->top >= r.top &&
          rect->top < r.bottom) {
        best = &m;
      }
    }
  }
  if (best) return best->info.handle;
  if (flags == MONITOR_DEFAULTTOPRIMARY) return Primary(list)->info.handle;
  if (flags == MONITOR_DEFAULTTONEAREST) {
    // Squared gap between edges, 0 when touching or overlapping: a monitor spanning x 0 to 1920
    // and a point at x 2000 within its height give 80 squared, 6400.
    auto distance = [rect](const RECT& r) {
      long dx = std::max<long>({0, r.left - rect->right, rect->left - r.right});
      long dy = std::max<long>({0, r.top - rect->bottom, rect->top - r.bottom});
      return dx * dx + dy * dy;
    };
    const Monitor* nearest = &list.front();
    for (const Monitor& m : list) {
      if (distance(m.info.rcMonitor) < distance(nearest->info.rcMonitor)) nearest = &m;
    }
    return nearest->info.handle;
  }
  // Any other flags value, such as MONITOR_DEFAULTTONULL, gives null.
  return nullptr;
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  RECT r;
  r.left = r.right = point.x;
  r.top = r.bottom = point.y;
  return MonitorFromRect(&r, flags);
}

BOOL EnumDisplaySettingsW(const wchar_t* device, DWORD mode_number, DEVMODEW* mode) {
  if (mode == nullptr) return FALSE;
  // One connection serves both the list and the mode lookup, so the output ids stay valid.
  XConnection connection;
  ::Display* display = connection.get();
  std::vector<Monitor> list = QueryMonitors(display);
  const Monitor* monitor = nullptr;
  for (const Monitor& m : list) {
    // A null device picks the primary; if several match, the last one is used.
    if (device ? SameDevice(m.info.device, device) : m.info.primary) monitor = &m;
  }
  if (monitor == nullptr) return FALSE;
  const DisplayMonitor& info = monitor->info;
  DWORD width = static_cast<DWORD>(info.rcMonitor.right - info.rcMonitor.left);
  DWORD height = static_cast<DWORD>(info.rcMonitor.bottom - info.rcMonitor.top);
  if (mode_number == ENUM_CURRENT_SETTINGS || mode_number == ENUM_REGISTRY_SETTINGS) {
    FillMode(info, width, height, info.refresh, mode);
    return TRUE;
  }
  // The n-th mode of the monitor's output.
  bool found = false;
  int listed = 0;
  if (monitor->output != None) {
    Window root = RootWindow(display, DefaultScreen(display));
    if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root)) {
      if (XRROutputInfo* out = XRRGetOutputInfo(display, resources, monitor->output)) {
        listed = out->nmode;
        // mode_number indexes the output's mode list, and that id is then found among the screen's
        // modes for size and rate.
        if (mode_number < static_cast<DWORD>(std::max(0, out->nmode))) {
          for (int i = 0; i < resources->nmode; ++i) {
            const XRRModeInfo& m = resources->modes[i];
            if (m.id != out->modes[mode_number]) continue;
            FillMode(info, m.width, m.height, static_cast<DWORD>(ModeRate(m) + 0.5), mode);
            found = true;
          }
        }
        XRRFreeOutputInfo(out);
      }
      XRRFreeScreenResources(resources);
    }
    if (found) return TRUE;
  }
  // A monitor with no output or no listed modes still reports its present mode as mode 0; any
  // number past the end gives FALSE.
  if (mode_number == 0 && listed == 0) {
    FillMode(info, width, height, info.refresh, mode);
    return TRUE;
  }
  return FALSE;
}

BOOL SystemParametersInfoW(UINT action, UINT, void* param_out, UINT) {
  // Only SPI_GETWORKAREA is answered, with the primary monitor's work area.
  if (action != SPI_GETWORKAREA || param_out == nullptr) return FALSE;
  std::vector<Monitor> list = QueryMonitors();
  const Monitor* primary = Primary(list);
  if (primary == nullptr) return FALSE;
  *static_cast<RECT*>(param_out) = primary->info.rcWork;
  return TRUE;
}
