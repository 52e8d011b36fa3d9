// The bitmap object behind the GDI+ handles (internal to the stand-in).
#pragma once

#include <vector>

#include "win32/imaging/gdiplus.h"

namespace Gdiplus {

// Every image is a bitmap of ARGB pixels.
class BitmapImage : public GpBitmap {
 public:
  INT width = 0;
  INT height = 0;
  // Rows of width x 4 bytes, top-down.
  std::vector<BYTE> pixels;
  bool locked = false;

  INT Stride() const { return width * 4; }
};

inline BitmapImage* ToBitmapImage(GpImage* image) { return static_cast<BitmapImage*>(image); }

}  // namespace Gdiplus
