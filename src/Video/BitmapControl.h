// The camera window's video control: takes the newest frame from the
// window's FrameStore, fitted to its own size, and paints it centred and
// unscaled straight into the window's back buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/ui/box.h"

class FrameStore;

namespace ui {
class Window;
}

class CBitmapControl : public ui::Box, public virtual nbase::SupportWeakCallback {
 public:
  explicit CBitmapControl(FrameStore* store);

  std::wstring ClassName() const override { return L"BitmapControl"; }

  // Fetches a newer frame when there is one and asks for a repaint; false
  // when nothing changed.
  bool UpdateFrame(ui::Window* owner);
  // Forgets the frame shown last, so that the next frame is shown at once.
  void ResetFrame();

  void DoPaint(ui::RenderContext* context, const ui::UiRect& paint_rect) override;

  int FrameWidth() const { return frame_width_; }
  int FrameHeight() const { return frame_height_; }
  int64_t LastStamp() const { return last_stamp_; }

 private:
  void CopyFrame(ui::RenderContext* context, const ui::UiRect& paint_rect);
  // The control's rectangle inside the owner window's client area, where
  // the frame is fitted and centred.
  ui::UiRect ShownRect(ui::Window* owner) const;

  int64_t last_stamp_ = 0;
  std::vector<uint8_t> pixels_;
  int frame_width_ = 0;
  int frame_height_ = 0;
  ui::Window* owner_window_ = nullptr;
  FrameStore* store_;
};
