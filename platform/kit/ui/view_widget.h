// The GTK side of a control: a container without a window of its own that
// paints its control through the window and places its children at the
// rectangles the toolkit computed (window client coordinates). Internal to
// the toolkit.
#pragma once

#include <gtk/gtk.h>

#include "kit/ui/ui_types.h"

namespace ui {

// A view for `control` (null: a plain holder, used for tab pages).
GtkWidget* NewView(Control* control);
// Stores the rectangle (client coordinates) a child widget of a view is
// placed at.
void SetWidgetRect(GtkWidget* widget, const UiRect& rect);
UiRect GetWidgetRect(GtkWidget* widget);
// The control painted by a view, or the control an entry belongs to.
Control* ControlOfWidget(GtkWidget* widget);
void SetControlOfWidget(GtkWidget* widget, Control* control);
// Marks the view and every view below it for a new allocation.
void QueueAllocateTree(GtkWidget* widget);

}  // namespace ui
