/*
 * When built with test hooks and an environment variable names a file, a GLib timer walks the
 * widget tree of every mapped X11 toplevel and writes each visible control as one JSON object per
 * line. Dump goes through the toplevels, Visit recurses through mapped containers, and Describe
 * appends one line to a per-window Walk that carries the window's id, class, origin and active
 * flag. The file is rewritten only when the text changed. Each new dump goes to a ".new" file that
 * is then renamed over the target, so a reader on a POSIX system never sees half a dump.
 */
#include "kit/ui/test_inspector.h"

#if QUORVEX_TEST_HOOKS

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "kit/ui/control.h"
#include "kit/ui/label.h"
#include "kit/ui/rich_edit.h"
#include "kit/ui/view_widget.h"
#include "win32/base/codepage.h"

namespace ui {
namespace {

// Milliseconds between two dumps.
constexpr guint kIntervalMs = 150;
std::string g_path;
// The text last written; an unchanged dump is not written again.
std::string g_last;

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Edits and the two label templates report their text; any other control reports an empty string.
std::wstring TextOf(Control* control) {
  if (auto* edit = dynamic_cast<RichEdit*>(control)) return edit->ReadText();
  if (auto* label = dynamic_cast<LabelTemplate<Control>*>(control)) return label->ReadText();
  if (auto* box = dynamic_cast<LabelTemplate<Box>*>(control)) return box->ReadText();
  return std::wstring();
}

// The window's X class (what the client named it, e.g. "ExamWnd"), read
// here so that a reader needs no second look that could meet a reused id.
std::string ClassOf(GdkWindow* window) {
  GdkAtom type;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  std::string name;
  if (gdk_property_get(window, gdk_atom_intern_static_string("WM_CLASS"), GDK_TARGET_STRING, 0, 256, FALSE, &type,
                       &format, &length, &data) &&
      data != nullptr && format == 8) {
    // strnlen stops at the first NUL, so only the first of the NUL-separated strings in the
    // property is kept; `length` bounds it when there is no NUL.
    name.assign(reinterpret_cast<char*>(data), strnlen(reinterpret_cast<char*>(data), length));
  }
  g_free(data);
  return name;
}

// One toplevel's walk. `seen` holds each control once, even when several widgets are tagged with
// the same control.
struct Walk {
  GtkWidget* toplevel;
  bool active;
  int origin_x;
  int origin_y;
  unsigned long xid;
  std::string window_class;
  std::set<Control*> seen;
  std::string lines;
};

void Visit(GtkWidget* widget, gpointer data);

void Describe(GtkWidget* widget, Walk* walk) {
  Control* control = ControlOfWidget(widget);
  // Skips widgets with no control, controls already described, and unmapped widgets.
  if (control == nullptr || !walk->seen.insert(control).second || !gtk_widget_get_mapped(widget)) return;
  int x = 0, y = 0;
  // The translation fails when the widget has no common toplevel with the window or is not
  // realized; such widgets are left out.
  if (!gtk_widget_translate_coordinates(widget, walk->toplevel, 0, 0, &x, &y)) return;
  GtkAllocation box;
  gtk_widget_get_allocation(widget, &box);
  char rect[96];
  // Screen rectangle as [x,y,width,height]: window origin (100,50) and offset (10,20) with an
  // 80x24 allocation give [110,70,80,24].
  std::snprintf(rect, sizeof(rect), "[%d,%d,%d,%d]", walk->origin_x + x, walk->origin_y + y, box.width,
                box.height);
  walk->lines += "{\"xid\":" + std::to_string(walk->xid) + ",\"window\":" + JsonString(walk->window_class) +
                 ",\"name\":" +
                 JsonString(win32::WideToUtf8(control->CopyName())) + ",\"class\":" +
                 JsonString(win32::WideToUtf8(control->ClassName())) + ",\"text\":" +
                 JsonString(win32::WideToUtf8(TextOf(control))) + ",\"enabled\":" +
                 (control->IsEnabled() ? "true" : "false") + ",\"focused\":" +
                 (control->IsFocused() ? "true" : "false") + ",\"active\":" + (walk->active ? "true" : "false") +
                 ",\"rect\":" + rect + "}\n";
}

void Visit(GtkWidget* widget, gpointer data) {
  auto* walk = static_cast<Walk*>(data);
  Describe(widget, walk);
  // Describes first, then descends only into mapped containers, so a hidden subtree is skipped as
  // a whole.
  if (GTK_IS_CONTAINER(widget) && gtk_widget_get_mapped(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), Visit, data);
  }
}

gboolean Dump(gpointer) {
  std::string all;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    // Needs an X11 GdkWindow for the XID; unmapped or non-X11 windows are left out.
    if (!gtk_widget_get_mapped(window) || gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) continue;
    // "active": the window has the keyboard (input focus from the window
    // manager), so typed keys reach its focused control.
    Walk walk{window, gtk_window_is_active(GTK_WINDOW(window)) != FALSE, 0, 0, GDK_WINDOW_XID(gdk_window),
              ClassOf(gdk_window), {}, {}};
    gdk_window_get_origin(gdk_window, &walk.origin_x, &walk.origin_y);
    // The toplevel itself is never described, only the widgets below it.
    gtk_container_forall(GTK_CONTAINER(window), Visit, &walk);
    all += walk.lines;
  }
  // Frees only the list; the list holds no references to the windows.
  g_list_free(toplevels);
  if (all != g_last) {
    g_last = all;
    std::string temporary = g_path + ".new";
    if (FILE* file = std::fopen(temporary.c_str(), "wb")) {
      std::fwrite(all.data(), 1, all.size(), file);
      std::fclose(file);
      std::rename(temporary.c_str(), g_path.c_str());
    }
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

// The static flag makes every later call a no-op, even when the first call found no variable; the
// variable is read only once.
void StartTestInspector() {
  static bool started = false;
  if (started) return;
  started = true;
  const char* path = std::getenv("QUORVEX_KIT_INSPECT");
  if (path == nullptr || *path == '\0') return;
  g_path = path;
  g_timeout_add(kIntervalMs, Dump, nullptr);
}

}  // namespace ui

#else

namespace ui {
// Without test hooks there is nothing to start.
void StartTestInspector() {}
}  // namespace ui

#endif
