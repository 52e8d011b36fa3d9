// A toolkit window's controls: the root box, laying the tree out for the
// client size, and painting a control through the window's back buffer.
#include <gtk/gtk.h>

#include "kit/ui/view_widget.h"
#include "kit/ui/window.h"

namespace ui {

Control* Window::ControlByName(const std::wstring& name) const {
  return root_ && !name.empty() ? root_->FindSubControl(name) : nullptr;
}

void Window::AttachRoot(Box* root) {
  if (!root || root_) return;
  root_ = root;
  root->AttachToWindow(this, nullptr, true);
  if (overlay_ && root->View()) {
    SetWidgetRect(root->View(), root->CurrentRect());
    // The root fills the client area; the layer of child views stays above.
    gtk_container_add(GTK_CONTAINER(overlay_), root->View());
  }
  root->OnAttached();
  ArrangeNow();
}

void Window::ReleaseRoot() {
  Box* root = root_;
  root_ = nullptr;
  hot_ = nullptr;
  pushed_ = nullptr;
  delete root;
}

UiSize Window::ClientSize() const {
  RECT rc{};
  if (hwnd_) GetClientRect(hwnd_, &rc);
  return UiSize{rc.right - rc.left, rc.bottom - rc.top};
}

void Window::ArrangeSoon() {
  if (arrange_pending_ || !hwnd_) return;
  arrange_pending_ = true;
  using Pending = std::pair<Window*, std::weak_ptr<bool>>;
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<Pending*>(data);
        auto alive = pending->second.lock();
        if (alive && *alive) {
          pending->first->arrange_pending_ = false;
          pending->first->ArrangeNow();
        }
        return G_SOURCE_REMOVE;
      },
      new Pending(this, alive_), [](gpointer data) { delete static_cast<Pending*>(data); });
}

void Window::ArrangeNow() { LayoutTo(ClientSize()); }

void Window::LayoutTo(UiSize client) {
  if (!root_) return;
  arranging_ = true;
  root_->PlaceAt(UiRect(0, 0, client.cx, client.cy), false);
  arranging_ = false;
  if (root_->View()) {
    QueueAllocateTree(root_->View());
    gtk_widget_queue_draw(root_->View());
  }
}

void Window::OnClientResized(int width, int height) {
  // The layout follows the window's size (WM_SIZE); an allocation of
  // another size describes the window before its last move or resize.
  UiSize client = ClientSize();
  if (!root_ || client.cx != width || client.cy != height) return;
  if (root_->CurrentRect() == UiRect(0, 0, width, height)) return;
  arranging_ = true;
  root_->PlaceAt(UiRect(0, 0, width, height), false);
  arranging_ = false;
}

void Window::Invalidate() {
  if (gtk_window_) gtk_widget_queue_draw(gtk_window_);
}

void Window::OnControlGone(Control* control) {
  if (hot_ == control) hot_ = nullptr;
  if (pushed_ == control) pushed_ = nullptr;
}

cairo_surface_t* Window::BackBuffer(int width, int height) {
  if (back_buffer_ && cairo_image_surface_get_width(back_buffer_) == width &&
      cairo_image_surface_get_height(back_buffer_) == height) {
    return back_buffer_;
  }
  if (back_buffer_) cairo_surface_destroy(back_buffer_);
  // The window's own kind of image (on X11 one the server shares): painted
  // onto the window as it is, where a plain image would first be copied
  // into shared images of the same size.
  GdkWindow* window = gtk_window_ ? gtk_widget_get_window(gtk_window_) : nullptr;
  back_buffer_ = window ? gdk_window_create_similar_image_surface(window, CAIRO_FORMAT_ARGB32, width, height, 1)
                        : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  return back_buffer_;
}

void Window::PaintControl(Control* control, cairo_t* cr, int, int) {
  UiRect rc = control->CurrentRect();
  if (rc.IsRectEmpty()) return;
  UiSize client = ClientSize();
  if (overlay_ && gtk_widget_get_allocated_width(overlay_) > 1) {
    client.cx = gtk_widget_get_allocated_width(overlay_);
    client.cy = gtk_widget_get_allocated_height(overlay_);
  }
  if (client.cx <= 0 || client.cy <= 0) return;
  // The cairo context of a view starts at the control's top-left corner.
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  UiRect paint(rc.left + static_cast<int>(x1), rc.top + static_cast<int>(y1),
               rc.left + static_cast<int>(x2 + 0.999), rc.top + static_cast<int>(y2 + 0.999));
  if (!paint.Intersect(rc)) return;
  if (!paint.Intersect(UiRect(0, 0, client.cx, client.cy))) return;
  cairo_surface_t* surface = BackBuffer(client.cx, client.cy);
  cairo_t* back = cairo_create(surface);
  cairo_rectangle(back, paint.left, paint.top, paint.GetWidth(), paint.GetHeight());
  cairo_clip(back);
  cairo_set_operator(back, CAIRO_OPERATOR_CLEAR);
  cairo_paint(back);
  cairo_set_operator(back, CAIRO_OPERATOR_OVER);
  cairo_surface_flush(surface);
  RenderContext context(surface, back);
  control->DoPaint(&context, paint);
  cairo_surface_flush(surface);
  cairo_surface_mark_dirty(surface);
  cairo_destroy(back);
  cairo_save(cr);
  cairo_set_source_surface(cr, surface, -rc.left, -rc.top);
  cairo_rectangle(cr, paint.left - rc.left, paint.top - rc.top, paint.GetWidth(), paint.GetHeight());
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace ui
