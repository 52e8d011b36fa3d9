// Containers: Box (children laid over each other), VBox (a column), HBox (a
// row) and TabBox (one child shown at a time, over a GtkStack).
#pragma once

#include <map>
#include <vector>

#include "kit/ui/control.h"

namespace ui {

class Box : public Control {
 public:
  Box();
  ~Box() override;

  std::wstring ClassName() const override { return L"Box"; }
  void AttachToWindow(Window* window, Box* parent, bool init = true) override;
  void PlaceAt(UiRect rc, bool need_invalidate = true) override;
  void SetShownByParent(bool visible) override;
  UiSize EstimateSize(UiSize available) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

  // The box owns its children.
  virtual bool Add(Control* control);
  virtual bool AddAt(Control* control, size_t index);
  // Removes and deletes the child.
  virtual bool Remove(Control* control);
  virtual void RemoveAll();
  size_t Count() const { return items_.size(); }
  Control* ItemAt(size_t index) const { return index < items_.size() ? items_[index] : nullptr; }
  int IndexOf(Control* control) const;
  // The first control of that name in this box's subtree (the box included).
  Control* FindSubControl(const std::wstring& name);

  UiRect Padding() const { return padding_; }
  void SetPadding(UiRect padding);
  int ChildMargin() const { return child_margin_; }

  // Handlers for events of this box's descendants (and of the box itself),
  // called after the sender's own handlers. Windows attach theirs to the
  // root box, so they hear every control of the skin.
  void AttachBubbledEvent(EventType type, const EventCallback& callback);

  // For the toolkit: bubbled handlers of one type.
  bool CallBubbledHandlers(EventType type, EventArgs& args, const std::weak_ptr<nbase::WeakFlag>& sender_alive);
  // The view children are added to (the stack page for a tab box).
  virtual GtkWidget* ViewForChild(Control* child);

 protected:
  // Lays the children out inside `inner` (the rectangle less padding).
  virtual void ArrangeChildren(const UiRect& inner);
  // Place of a floating child, or of any child of a plain Box.
  UiRect PlaceInside(Control* child, const UiRect& inner);
  // Size of what the children take, without the padding: for a plain box
  // the largest child with its margins.
  virtual UiSize ContentSize(UiSize available);
  // Sizes with margins of the children that take part in the layout
  // (visible, not floating).
  std::vector<UiSize> FlowSizes(UiSize available);
  void OnShownChanged() override;
  // Tells the children whether they are shown (all of them; for a tab box
  // only the current page).
  virtual void PropagateShown();

  std::vector<Control*> items_;
  UiRect padding_;
  int child_margin_ = 0;
  std::map<int, std::vector<EventCallback>> bubbled_;
};

// Children one after another along one axis (VBox: down, HBox: across),
// "childmargin" apart; those that stretch share what the others leave. On
// the other axis each child fills the box or is aligned in it.
class LinearBox : public Box {
 protected:
  explicit LinearBox(bool vertical) : vertical_(vertical) {}
  UiSize ContentSize(UiSize available) override;
  void ArrangeChildren(const UiRect& inner) override;

 private:
  bool vertical_;
};

class VBox : public LinearBox {
 public:
  VBox() : LinearBox(true) {}
  std::wstring ClassName() const override { return L"VBox"; }
};

class HBox : public LinearBox {
 public:
  HBox() : LinearBox(false) {}
  std::wstring ClassName() const override { return L"HBox"; }
};

class TabBox : public Box {
 public:
  TabBox();
  std::wstring ClassName() const override { return L"TabBox"; }
  void CreateView() override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  bool Add(Control* control) override;
  bool AddAt(Control* control, size_t index) override;
  bool Remove(Control* control) override;
  void RemoveAll() override;
  GtkWidget* ViewForChild(Control* child) override;

  // Shows page `index` (0-based) and hides the others; false when there is
  // no such page. Only the shown page is laid out; it is laid out again
  // when it comes back, since the window may have changed size meanwhile.
  bool ShowPage(int index);
  int CurrentPage() const { return current_; }

 protected:
  void ArrangeChildren(const UiRect& inner) override;
  void PropagateShown() override;

 private:
  GtkWidget* stack_ = nullptr;
  std::map<Control*, GtkWidget*> pages_;
  int current_ = 0;
};

}  // namespace ui
