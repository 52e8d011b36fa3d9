/*
 * Reads the pixel buffer and geometry straight from the wrapped cairo image surface, querying
 * cairo on each call.
 */
#include "kit/ui/render_context.h"

#include <cairo.h>

namespace ui {

uint8_t* RenderContext::PixelBits() const { return cairo_image_surface_get_data(surface_); }
int RenderContext::Width() const { return cairo_image_surface_get_width(surface_); }
int RenderContext::Height() const { return cairo_image_surface_get_height(surface_); }
int RenderContext::Stride() const { return cairo_image_surface_get_stride(surface_); }

}  // namespace ui
