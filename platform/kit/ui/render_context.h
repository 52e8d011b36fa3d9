// The surface a control paints on: a 32-bit top-down image of the window's
// whole client area (cairo ARGB32: bytes B, G, R, A; row stride = client
// width x 4). Controls paint in window client coordinates.
#pragma once

#include <cstdint>

#include "kit/ui/ui_types.h"

namespace ui {

class RenderContext {
 public:
  RenderContext(cairo_surface_t* surface, cairo_t* cr) : surface_(surface), cr_(cr) {}

  // Pixel bits of the whole client area; writing into them is allowed
  // during DoPaint (the toolkit flushes before and marks the surface dirty
  // after).
  uint8_t* PixelBits() const;
  int Width() const;
  int Height() const;
  int Stride() const;
  // Cairo context clipped to the paint rectangle, in client coordinates.
  cairo_t* Cairo() const { return cr_; }
  cairo_surface_t* Surface() const { return surface_; }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

}  // namespace ui
