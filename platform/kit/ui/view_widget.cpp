/*
 * A GtkContainer subclass without a window of its own that stands for one control. It asks for
 * only 1x1, paints its control through the control's Window, and places each child at the
 * rectangle stored on that child. Rectangles and the control pointer are kept as GObject data, so
 * any widget, an entry included, can carry them. When the root control's view sits in an overlay,
 * it first reports its allocation to the Window, whose layout stores fresh rectangles before the
 * children are placed.
 */
#include "kit/ui/view_widget.h"

#include <algorithm>

#include "kit/ui/control.h"
#include "kit/ui/window.h"

namespace ui {
namespace {

// `control` is null for plain holders. `children` holds pointers in the order they were added,
// which is the order forall visits them.
struct KitView {
  GtkContainer parent;
  Control* control;
  GList* children;
};

struct KitViewClass {
  GtkContainerClass parent_class;
};

GType kit_view_get_type();
#define KIT_VIEW(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), kit_view_get_type(), KitView))

G_DEFINE_TYPE(KitView, kit_view, GTK_TYPE_CONTAINER)

const char kRectKey[] = "quorvex-kit-rect";
const char kControlKey[] = "quorvex-kit-control";

void kit_view_init(KitView* view) {
  // With no GdkWindow the view draws on its parent's window, and its allocation is in that
  // window's coordinates.
  gtk_widget_set_has_window(GTK_WIDGET(view), FALSE);
  view->control = nullptr;
  view->children = nullptr;
}

// A 1x1 request keeps GTK from sizing views by their content; real sizes come only from the stored
// rectangles.
void kit_view_get_preferred_width(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = 1;
  *natural = 1;
}

void kit_view_get_preferred_height(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = 1;
  *natural = 1;
}

void kit_view_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  KitView* view = KIT_VIEW(widget);
  gtk_widget_set_allocation(widget, allocation);
  UiRect own = GetWidgetRect(widget);
  // The root view learns the client size first, so that the layout below
  // is computed for it.
  if (view->control && view->control->GetWindow() &&
      view->control->GetWindow()->GetRoot() == view->control &&
      GTK_IS_OVERLAY(gtk_widget_get_parent(widget))) {
    view->control->GetWindow()->OnClientResized(allocation->width, allocation->height);
    // Read again because the layout run by OnClientResized may have stored a new rectangle for
    // this widget.
    own = GetWidgetRect(widget);
  }
  // Children are given in client coordinates; this view's allocation maps
  // its own rectangle into the parent window's coordinates.
  int dx = allocation->x - own.left;
  // Example: own.left 10 allocated at x 110 gives dx 100, so a child stored at client left 20 is
  // allocated at x 120.
  int dy = allocation->y - own.top;
  for (GList* item = view->children; item; item = item->next) {
    GtkWidget* child = GTK_WIDGET(item->data);
    if (!gtk_widget_get_visible(child)) continue;
    GtkRequisition minimum;
    // GTK 3 expects a size request before an allocation; the result is not used.
    gtk_widget_get_preferred_size(child, &minimum, nullptr);
    UiRect rc = GetWidgetRect(child);
    GtkAllocation child_allocation;
    child_allocation.x = rc.left + dx;
    child_allocation.y = rc.top + dy;
    // A zero-size or inverted rectangle still gets a 1-pixel allocation.
    child_allocation.width = std::max(1, rc.GetWidth());
    child_allocation.height = std::max(1, rc.GetHeight());
    gtk_widget_size_allocate(child, &child_allocation);
  }
}

gboolean kit_view_draw(GtkWidget* widget, cairo_t* cr) {
  KitView* view = KIT_VIEW(widget);
  if (view->control && view->control->GetWindow()) {
    view->control->GetWindow()->PaintControl(view->control, cr, 0, 0);
  }
  // The parent class draw paints the children after the control, so child widgets lie on top of
  // it.
  return GTK_WIDGET_CLASS(kit_view_parent_class)->draw(widget, cr);
}

void kit_view_add(GtkContainer* container, GtkWidget* child) {
  KitView* view = KIT_VIEW(container);
  view->children = g_list_append(view->children, child);
  gtk_widget_set_parent(child, GTK_WIDGET(container));
}

void kit_view_remove(GtkContainer* container, GtkWidget* child) {
  KitView* view = KIT_VIEW(container);
  GList* item = g_list_find(view->children, child);
  if (!item) return;
  // Read before unparenting, which can drop the last reference to the child.
  gboolean was_visible = gtk_widget_get_visible(child);
  gtk_widget_unparent(child);
  view->children = g_list_delete_link(view->children, item);
  // Only removing a visible child changes the layout.
  if (was_visible) gtk_widget_queue_resize(GTK_WIDGET(container));
}

void kit_view_forall(GtkContainer* container, gboolean, GtkCallback callback, gpointer data) {
  KitView* view = KIT_VIEW(container);
  GList* item = view->children;
  while (item) {
    GtkWidget* child = GTK_WIDGET(item->data);
    item = item->next;  // the callback may remove the child
    callback(child, data);
  }
}

GType kit_view_child_type(GtkContainer*) { return GTK_TYPE_WIDGET; }

void kit_view_class_init(KitViewClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->get_preferred_width = kit_view_get_preferred_width;
  widget_class->get_preferred_height = kit_view_get_preferred_height;
  widget_class->size_allocate = kit_view_size_allocate;
  widget_class->draw = kit_view_draw;
  GtkContainerClass* container_class = GTK_CONTAINER_CLASS(klass);
  container_class->add = kit_view_add;
  container_class->remove = kit_view_remove;
  container_class->forall = kit_view_forall;
  container_class->child_type = kit_view_child_type;
}

}  // namespace

// With a null control no control is recorded, so ControlOfWidget returns null for holders.
GtkWidget* NewView(Control* control) {
  GtkWidget* widget = GTK_WIDGET(g_object_new(kit_view_get_type(), nullptr));
  KIT_VIEW(widget)->control = control;
  if (control) SetControlOfWidget(widget, control);
  return widget;
}

void SetWidgetRect(GtkWidget* widget, const UiRect& rect) {
  // The rectangle is allocated on the first call for a widget and freed by the destroy notify with
  // the widget; later calls overwrite it in place.
  auto* stored = static_cast<UiRect*>(g_object_get_data(G_OBJECT(widget), kRectKey));
  if (!stored) {
    stored = new UiRect();
    g_object_set_data_full(G_OBJECT(widget), kRectKey, stored,
                           [](gpointer p) { delete static_cast<UiRect*>(p); });
  }
  *stored = rect;
}

UiRect GetWidgetRect(GtkWidget* widget) {
  auto* stored = static_cast<UiRect*>(g_object_get_data(G_OBJECT(widget), kRectKey));
  // A widget without a stored rectangle reads as (0,0,0,0).
  return stored ? *stored : UiRect();
}

Control* ControlOfWidget(GtkWidget* widget) {
  // A null widget or one without the key gives null.
  return widget ? static_cast<Control*>(g_object_get_data(G_OBJECT(widget), kControlKey)) : nullptr;
}

void SetControlOfWidget(GtkWidget* widget, Control* control) {
  g_object_set_data(G_OBJECT(widget), kControlKey, control);
}

void QueueAllocateTree(GtkWidget* widget) {
  gtk_widget_queue_allocate(widget);
  // An entry is a container, but its inner widgets are not views, so the recursion stops at the
  // entry itself.
  if (GTK_IS_CONTAINER(widget) && !GTK_IS_ENTRY(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget), [](GtkWidget* child, gpointer) { QueueAllocateTree(child); }, nullptr);
  }
}

}  // namespace ui
