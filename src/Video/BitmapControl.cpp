#include "Video/BitmapControl.h"

#include <algorithm>
#include <cstring>

#include "Video/FrameStore.h"
#include "kit/ui/window.h"
#include "log/loguru2.h"

CBitmapControl::CBitmapControl(FrameStore* store) : store_(store) {}

ui::UiRect CBitmapControl::ShownRect(ui::Window* owner) const {
  // Only the part of the control inside the window is ever painted; a
  // frame fitted to more would be scaled and kept for nothing.
  ui::UiRect rc = CurrentRect();
  if (owner) {
    ui::UiSize client = owner->ClientSize();
    rc.Intersect(ui::UiRect(0, 0, client.cx, client.cy));
  }
  return rc;
}

bool CBitmapControl::UpdateFrame(ui::Window* owner) {
  ui::UiRect rc = ShownRect(owner);
  int box_width = rc.GetWidth();
  int box_height = rc.GetHeight();
  if (box_width <= 0 || box_height <= 0 || !store_) return false;
  owner_window_ = owner;
  pixels_.resize(static_cast<size_t>(box_width) * box_height * 4);
  if (!store_->GetFrame(&last_stamp_, pixels_.data(), &box_width, &box_height)) return false;
  frame_width_ = box_width;
  frame_height_ = box_height;
  Invalidate();
  return true;
}

void CBitmapControl::ResetFrame() {
  last_stamp_ = 0;
  frame_width_ = 0;
  frame_height_ = 0;
}

void CBitmapControl::DoPaint(ui::RenderContext* context, const ui::UiRect& paint_rect) {
  ui::UiRect rc = CurrentRect();
  if (!rc.Intersect(paint_rect)) return;
  try {
    ui::Box::DoPaint(context, paint_rect);
    if (frame_width_ > 0 && frame_height_ > 0 && owner_window_) CopyFrame(context, paint_rect);
    // Child controls have views of their own; the toolkit paints them next.
  } catch (...) {
    // Letting it fly would cross the toolkit's C paint callbacks and end the
    // process; the picture of this paint is lost instead.
    QLOG_A(LOG_LEVEL_ERROR, "CBitmapControl::DoPaint");
  }
}

void CBitmapControl::CopyFrame(ui::RenderContext* context, const ui::UiRect& paint_rect) {
  ui::UiRect control = ShownRect(owner_window_);
  int left = control.left + (control.GetWidth() - frame_width_) / 2;
  int top = control.top + (control.GetHeight() - frame_height_) / 2;
  ui::UiRect frame(left, top, left + frame_width_, top + frame_height_);
  // The back buffer covers the client area; the window may have shrunk
  // since the frame was fetched, so the copy also stays inside it.
  ui::UiRect surface(0, 0, context->Width(), context->Height());
  ui::UiRect copy = frame;
  if (!copy.Intersect(paint_rect) || !copy.Intersect(control) || !copy.Intersect(surface)) return;
  uint8_t* bits = context->PixelBits();
  if (!bits) return;
  int stride = context->Stride();
  size_t row_bytes = static_cast<size_t>(copy.GetWidth()) * 4;
  for (int y = copy.top; y < copy.bottom; ++y) {
    const uint8_t* from = pixels_.data() + (static_cast<size_t>(y - top) * frame_width_ + (copy.left - left)) * 4;
    std::memcpy(bits + static_cast<size_t>(y) * stride + static_cast<size_t>(copy.left) * 4, from, row_bytes);
  }
}
