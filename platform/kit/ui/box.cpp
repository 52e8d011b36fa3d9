/*
 * Lays out container controls and keeps their children's shown state. PlaceAt stores the box's
 * rectangle, subtracts the padding and passes the inner rectangle to ArrangeChildren. A plain Box
 * places every visible child over that same area, LinearBox runs them along one axis, and TabBox
 * places only its current page. EstimateSize consults the children only on axes whose fixed size
 * is auto. Shown state flows down through PropagateShown, and each box deletes its children.
 * TabBox gives each child a page in a GtkStack and keeps the stack's visible child in step with
 * current_.
 */
#include "kit/ui/box.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>

#include "kit/ui/skin_util.h"
#include "kit/ui/view_widget.h"
#include "kit/ui/window.h"

namespace ui {

namespace {

enum class Align { kStart, kCenter, kEnd };

template <typename E>
Align ToAlign(E value, E center, E end) {
  // Any value other than the given centre or end value, the left/top default included, counts as
  // start.
  return value == center ? Align::kCenter : value == end ? Align::kEnd : Align::kStart;
}

Align HorizontalAlign(const Control* child) { return ToAlign(child->HorAlign(), kHorAlignCenter, kHorAlignRight); }

Align VerticalAlign(const Control* child) { return ToAlign(child->VerAlign(), kVerAlignCenter, kVerAlignBottom); }

// Example: space 100 and length 30 give offset 35 when centred and 70 at the end. A child longer
// than the space gets a negative offset and overhangs.
int AlignOffset(int space, int length, Align align) {
  if (align == Align::kCenter) return (space - length) / 2;
  if (align == Align::kEnd) return space - length;
  return 0;
}

// The size a child takes along one axis when its wish is `wanted`.
int Resolve(int wanted, int available) { return wanted == DUI_LENGTH_STRETCH ? std::max(0, available) : wanted; }

// A row is laid out as a column with x and y swapped.
UiSize Flip(UiSize size, bool flip) { return flip ? UiSize{size.cy, size.cx} : size; }
// Swapping left with top and right with bottom turns a row's rectangle into column terms; applying
// it twice gives the original back.
UiRect Flip(const UiRect& rc, bool flip) { return flip ? UiRect(rc.top, rc.left, rc.bottom, rc.right) : rc; }

}  // namespace

Box::Box() = default;

Box::~Box() {
  // The list is emptied before any child is deleted, so nothing reached during a child's
  // destruction can walk items_ and meet freed pointers.
  std::vector<Control*> items;
  items.swap(items_);
  for (Control* item : items) delete item;
}

void Box::AttachToWindow(Window* window, Box* parent, bool init) {
  // The box handles its own attachment before its children, so ViewForChild is asked for a parent
  // view only afterwards.
  Control::AttachToWindow(window, parent, init);
  for (Control* item : items_) item->AttachToWindow(window, this, init);
}

void Box::PlaceAt(UiRect rc, bool need_invalidate) {
  Control::PlaceAt(rc, need_invalidate);
  // Example: rc 0,0,200,100 with padding 10 on every side gives inner 10,10,190,90; children never
  // see the padding.
  UiRect inner(rc.left + padding_.left, rc.top + padding_.top, rc.right - padding_.right,
               rc.bottom - padding_.bottom);
  ArrangeChildren(inner);
}

void Box::SetShownByParent(bool visible) { Control::SetShownByParent(visible); }

void Box::OnShownChanged() {
  Control::OnShownChanged();
  // After the box's own views change, each child is told the new state; TabBox overrides
  // PropagateShown to show only its current page.
  PropagateShown();
}

void Box::PropagateShown() {
  for (Control* item : items_) item->SetShownByParent(IsShown());
}

UiSize Box::EstimateSize(UiSize available) {
  UiSize size = Control::EstimateSize(available);
  // With both sizes fixed there is no need to look at the children.
  if (fixed_width_ != DUI_LENGTH_AUTO && fixed_height_ != DUI_LENGTH_AUTO) return size;
  UiSize content = ContentSize(available);
  // Example: a widest child of 80 with padding 5 on the left and 5 on the right gives a width of
  // 90.
  if (fixed_width_ == DUI_LENGTH_AUTO) size.cx = content.cx + padding_.left + padding_.right;
  if (fixed_height_ == DUI_LENGTH_AUTO) size.cy = content.cy + padding_.top + padding_.bottom;
  return size;
}

std::vector<UiSize> Box::FlowSizes(UiSize available) {
  std::vector<UiSize> sizes;
  for (Control* item : items_) {
    // Hidden and floating children take no room in the flow.
    if (!item->IsVisibleFlag() || item->IsFloat()) continue;
    UiSize child = item->EstimateSize(available);
    UiRect m = item->Margin();
    // Negative estimates are clamped to 0 before the margins are added.
    sizes.push_back({std::max(0, child.cx) + m.left + m.right, std::max(0, child.cy) + m.top + m.bottom});
  }
  return sizes;
}

UiSize Box::ContentSize(UiSize available) {
  UiSize content;
  for (const UiSize& child : FlowSizes(available)) {
    // A plain box overlays its children, so the largest width and the largest height may come from
    // different children.
    content.cx = std::max(content.cx, child.cx);
    content.cy = std::max(content.cy, child.cy);
  }
  return content;
}

void Box::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"padding") {
    SetPadding(ParseRect(value));
  } else if (name == L"childmargin") {
    // wcstol gives 0 for text that is not a number and ignores anything after the digits.
    child_margin_ = static_cast<int>(std::wcstol(value.c_str(), nullptr, 10));
    Arrange();
  } else {
    Control::SetAttribute(name, value);
  }
}

bool Box::Add(Control* control) { return AddAt(control, items_.size()); }

bool Box::AddAt(Control* control, size_t index) {
  // A null control or one already present is refused, and an index past the end appends.
  if (!control || std::find(items_.begin(), items_.end(), control) != items_.end()) return false;
  if (index > items_.size()) index = items_.size();
  items_.insert(items_.begin() + static_cast<long>(index), control);
  // Parent and shown state are set directly, without SetShownByParent, so no OnShownChanged runs
  // for the new child before it is attached.
  control->parent_ = this;
  control->shown_by_parent_ = IsShown();
  // Without a window the child is attached later, when Box::AttachToWindow walks items_.
  if (window_) control->AttachToWindow(window_, this, true);
  Arrange();
  return true;
}

bool Box::Remove(Control* control) {
  auto it = std::find(items_.begin(), items_.end(), control);
  if (it == items_.end()) return false;
  items_.erase(it);
  // The child is deleted after it leaves the list, so the caller's pointer must not be used after
  // a true result.
  delete control;
  Arrange();
  return true;
}

void Box::RemoveAll() {
  std::vector<Control*> items;
  items.swap(items_);
  for (Control* item : items) delete item;
  Arrange();
}

int Box::IndexOf(Control* control) const {
  auto it = std::find(items_.begin(), items_.end(), control);
  // Returns -1 when the control is not a direct child.
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

Control* Box::FindSubControl(const std::wstring& name) {
  // A box matches on name_ and plain children on CopyName(). A nested box is searched depth-first,
  // its own name included, and children are searched in order.
  if (name_ == name) return this;
  for (Control* item : items_) {
    if (Box* box = dynamic_cast<Box*>(item)) {
      if (Control* found = box->FindSubControl(name)) return found;
    } else if (item->CopyName() == name) {
      return item;
    }
  }
  return nullptr;
}

void Box::SetPadding(UiRect padding) {
  padding_ = padding;
  Arrange();
}

void Box::AttachBubbledEvent(EventType type, const EventCallback& callback) {
  // Empty callbacks are dropped, so every stored handler can be called.
  if (callback) bubbled_[type].push_back(callback);
}

bool Box::CallBubbledHandlers(EventType type, EventArgs& args,
                              const std::weak_ptr<nbase::WeakFlag>& sender_alive) {
  // Handlers for the exact type run before kEventAll ones, each from a copy so that a handler may
  // attach more. A false result, or the destruction of this box or of the sender, returns false,
  // which ends bubbling in Control::Notify.
  std::weak_ptr<nbase::WeakFlag> alive = GetWeakFlag();
  for (int t : {static_cast<int>(type), static_cast<int>(kEventAll)}) {
    auto it = bubbled_.find(t);
    if (it == bubbled_.end()) continue;
    std::vector<EventCallback> copy = it->second;
    for (auto& handler : copy) {
      if (!handler(&args)) return false;
      if (alive.expired() || sender_alive.expired()) return false;
    }
  }
  return true;
}

// Children of a plain box put their views straight into the box's own view.
GtkWidget* Box::ViewForChild(Control*) { return view_; }

UiRect Box::PlaceInside(Control* child, const UiRect& inner) {
  UiRect m = child->Margin();
  // Margins shrink the area first, and the child estimates its size against what is left.
  UiRect avail(inner.left + m.left, inner.top + m.top, inner.right - m.right, inner.bottom - m.bottom);
  UiSize size = child->EstimateSize({avail.GetWidth(), avail.GetHeight()});
  int width = Resolve(size.cx, avail.GetWidth());
  int height = Resolve(size.cy, avail.GetHeight());
  int x = avail.left;
  int y = avail.top;
  // A floating child sits at the top-left of its margin area; alignment applies only to children
  // in the flow.
  if (!child->IsFloat()) {
    // Example: available width 100 and a centred child 30 wide give x offset 35; a stretching
    // width takes the full 100 and gets offset 0.
    x += AlignOffset(avail.GetWidth(), width, HorizontalAlign(child));
    y += AlignOffset(avail.GetHeight(), height, VerticalAlign(child));
  }
  return UiRect(x, y, x + width, y + height);
}

void Box::ArrangeChildren(const UiRect& inner) {
  for (Control* item : items_) {
    // Every visible child gets the whole inner rectangle, so children of a plain Box overlap.
    if (!item->IsVisibleFlag()) continue;
    item->PlaceAt(PlaceInside(item, inner), false);
  }
}

// ---------------------------------------------------------------------------
// VBox and HBox: written for a column (along = y); a row swaps x and y.

UiSize LinearBox::ContentSize(UiSize available) {
  // For a row the sizes are flipped, so lengths are summed along cy and the maximum is taken
  // across cx; the result is flipped back.
  bool flip = !vertical_;
  UiSize content;
  std::vector<UiSize> sizes = FlowSizes(available);
  for (const UiSize& size : sizes) {
    UiSize child = Flip(size, flip);
    content.cx = std::max(content.cx, child.cx);
    content.cy += child.cy;
  }
  // Gaps come only between flow children: three children 20 high with childmargin 5 give 70.
  if (sizes.size() > 1) content.cy += child_margin_ * static_cast<int>(sizes.size() - 1);
  return Flip(content, flip);
}

void LinearBox::ArrangeChildren(const UiRect& inner_rect) {
  bool flip = !vertical_;
  // From here on everything is in column terms: cy is the length along the box and cx the extent
  // across it.
  UiRect inner = Flip(inner_rect, flip);
  std::vector<Control*> flow;
  std::vector<UiSize> sizes;
  int fixed = 0;
  int stretch = 0;
  for (Control* item : items_) {
    if (!item->IsVisibleFlag()) continue;
    // Floating children use the plain Box rule in the unflipped rectangle and take no share of the
    // length.
    if (item->IsFloat()) {
      item->PlaceAt(PlaceInside(item, inner_rect), false);
      continue;
    }
    UiRect m = Flip(item->Margin(), flip);
    // Each child estimates its size against the across width less its margins, with the full
    // length available.
    UiSize size = Flip(item->EstimateSize(Flip(UiSize{inner.GetWidth() - m.left - m.right, inner.GetHeight()}, flip)),
                       flip);
    flow.push_back(item);
    sizes.push_back(size);
    // fixed collects margins, the lengths of non-stretching children and the gaps; remaining is
    // what the stretching children share.
    fixed += m.top + m.bottom;
    if (size.cy == DUI_LENGTH_STRETCH) {
      ++stretch;
    } else {
      fixed += size.cy;
    }
  }
  if (flow.size() > 1) fixed += child_margin_ * static_cast<int>(flow.size() - 1);
  // The value is clamped at 0, so when fixed children overflow the box, stretching ones get no
  // length and later children run past the end.
  int remaining = std::max(0, inner.GetHeight() - fixed);
  int y = inner.top;
  int stretch_seen = 0;
  for (size_t i = 0; i < flow.size(); ++i) {
    Control* item = flow[i];
    UiRect m = Flip(item->Margin(), flip);
    int height = sizes[i].cy;
    if (height == DUI_LENGTH_STRETCH) {
      ++stretch_seen;
      // The last stretching child takes the rounding remainder. Example: 100 shared by three gives
      // 33, 33 and 34.
      height = stretch_seen == stretch ? remaining - (remaining / stretch) * (stretch - 1) : remaining / stretch;
    }
    int avail_width = inner.GetWidth() - m.left - m.right;
    // Across the box, a stretching width fills the space left by the margins; other widths are
    // aligned by halign in a column and by valign in a row.
    int width = Resolve(sizes[i].cx, avail_width);
    Align across = vertical_ ? HorizontalAlign(item) : VerticalAlign(item);
    int x = inner.left + m.left + AlignOffset(avail_width, width, across);
    y += m.top;
    // After each child, y moves on by its length, its bottom margin and the gap; the gap after the
    // last child is never used.
    item->PlaceAt(Flip(UiRect(x, y, x + width, y + height), flip), false);
    y += height + m.bottom + child_margin_;
  }
}

// ---------------------------------------------------------------------------
// TabBox: every page sits in a holder view of the GtkStack; the stack shows
// the current one.

TabBox::TabBox() = default;

void TabBox::CreateView() {
  Control::CreateView();
  // The stack lives inside the tab box's own view, switches without animation, and is not
  // homogeneous, so it is not sized to its largest page.
  stack_ = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(stack_), GTK_STACK_TRANSITION_TYPE_NONE);
  gtk_stack_set_homogeneous(GTK_STACK(stack_), FALSE);
  SetWidgetRect(stack_, rect_);
  gtk_container_add(GTK_CONTAINER(view_), stack_);
  gtk_widget_show(stack_);
}

void TabBox::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"selectedid") {
    // The index is stored as written; if it is out of range, PropagateShown hides every child.
    current_ = static_cast<int>(std::wcstol(value.c_str(), nullptr, 10));
    PropagateShown();
  } else {
    Box::SetAttribute(name, value);
  }
}

GtkWidget* TabBox::ViewForChild(Control* child) {
  // Each child gets one page view, made on first request and reused after that. Before the stack
  // exists, children fall back to the box's own view.
  auto it = pages_.find(child);
  if (it != pages_.end()) return it->second;
  if (!stack_) return view_;
  GtkWidget* page = NewView(nullptr);
  // The sunk reference is the one held in pages_; Remove and RemoveAll release it after destroying
  // the widget.
  g_object_ref_sink(page);
  SetWidgetRect(page, rect_);
  gtk_container_add(GTK_CONTAINER(stack_), page);
  gtk_widget_show(page);
  pages_[child] = page;
  return page;
}

bool TabBox::Add(Control* control) { return AddAt(control, items_.size()); }

bool TabBox::AddAt(Control* control, size_t index) {
  // Box::AddAt marks a new child shown, so PropagateShown is needed to hide it unless it is the
  // current page. Inserting before current_ does not move current_, so a different page may come
  // into view.
  if (!Box::AddAt(control, index)) return false;
  PropagateShown();
  return true;
}

bool TabBox::Remove(Control* control) {
  auto it = pages_.find(control);
  // The page widget is looked up before the base removes and deletes the child.
  GtkWidget* page = it == pages_.end() ? nullptr : it->second;
  if (!Box::Remove(control)) return false;
  if (page) {
    pages_.erase(control);
    gtk_widget_destroy(page);
    g_object_unref(page);
  }
  // current_ is clamped to the last page, or to 0 when none remain.
  if (current_ >= static_cast<int>(items_.size())) current_ = std::max(0, static_cast<int>(items_.size()) - 1);
  PropagateShown();
  return true;
}

void TabBox::RemoveAll() {
  // The children are deleted first, then their page views are destroyed and released.
  Box::RemoveAll();
  for (auto& page : pages_) {
    gtk_widget_destroy(page.second);
    g_object_unref(page.second);
  }
  pages_.clear();
  current_ = 0;
}

bool TabBox::ShowPage(int index) {
  // An out-of-range index leaves current_ unchanged.
  if (index < 0 || index >= static_cast<int>(items_.size())) return false;
  current_ = index;
  PropagateShown();
  // ArrangeChildren lays out only the current page, so a page that comes back is placed again at
  // the present size.
  Arrange();
  return true;
}

void TabBox::PropagateShown() {
  for (size_t i = 0; i < items_.size(); ++i) {
    // Every child except current_ is hidden, and all of them are when the box itself is not shown.
    items_[i]->SetShownByParent(IsShown() && static_cast<int>(i) == current_);
  }
  // A page that has no stack view leaves the stack's visible child as it was.
  if (stack_ && current_ >= 0 && current_ < static_cast<int>(items_.size())) {
    auto it = pages_.find(items_[static_cast<size_t>(current_)]);
    if (it != pages_.end()) gtk_stack_set_visible_child(GTK_STACK(stack_), it->second);
  }
  Invalidate();
}

void TabBox::ArrangeChildren(const UiRect& inner) {
  // The stack and every page cover the tab box's whole rectangle, padding included; only the shown
  // child uses the padded rectangle.
  if (stack_) SetWidgetRect(stack_, rect_);
  for (auto& page : pages_) SetWidgetRect(page.second, rect_);
  // Hidden pages stay where they were: placing them would bring back what
  // follows a control's rectangle, such as a web view's window, over the
  // page that is shown.
  Control* shown = ItemAt(static_cast<size_t>(current_));
  if (shown && shown->IsVisibleFlag()) shown->PlaceAt(PlaceInside(shown, inner), false);
  if (stack_ && current_ >= 0 && current_ < static_cast<int>(items_.size())) {
    auto it = pages_.find(items_[static_cast<size_t>(current_)]);
    // The visible child is set only when it differs, so a pass that changes nothing leaves the
    // stack alone.
    if (it != pages_.end() && gtk_stack_get_visible_child(GTK_STACK(stack_)) != it->second) {
      gtk_stack_set_visible_child(GTK_STACK(stack_), it->second);
    }
  }
}

}  // namespace ui
