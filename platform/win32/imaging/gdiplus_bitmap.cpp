/*
 * Implements the bitmap part of the flat GDI+ interface and the Image and Bitmap wrappers over it.
 * GdipCreateBitmapFromScan0 makes a BitmapImage with zeroed 4-byte pixels, optionally copying rows
 * from caller memory; GdipBitmapLockBits hands out a pointer straight into those pixels and sets a
 * flag that GdipBitmapUnlockBits clears. Image owns the flat handle, disposes it on destruction,
 * and keeps each non-Ok result in last_status_ until GetLastStatus reads and resets it.
 */
#include <cstring>
#include <new>

#include "win32/imaging/gdiplus_internal.h"

using namespace Gdiplus;

namespace {

// The largest bitmap accepted: its byte count must fit a signed 32-bit
// stride times height without overflow.
constexpr INT kMaxSide = 1 << 15;

bool ValidSize(INT width, INT height) {
  // Zero, negative and too-large sides are refused, e.g. 0x10 or 40000x1.
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

}  // namespace

Status GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                 GpBitmap** bitmap) {
  if (!bitmap) return InvalidParameter;
  *bitmap = nullptr;
  if (!ValidSize(width, height) || format != PixelFormat32bppARGB) return InvalidParameter;
  // With caller rows, the stride's magnitude must cover a full row of width*4 bytes; width 10
  // needs stride 40 or more, or -40 or less.
  if (scan0 && (stride < width * 4 && stride > -width * 4)) return InvalidParameter;
  auto* made = new (std::nothrow) BitmapImage();
  if (!made) return OutOfMemory;
  made->width = width;
  made->height = height;
  try {
    // Zero-filled, so a bitmap made without scan0 is transparent black; the size is computed in
    // size_t.
    made->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  } catch (const std::bad_alloc&) {
    delete made;
    return OutOfMemory;
  }
  if (scan0) {
    // Copied: the stand-in keeps no pointer to the caller's memory.
    for (INT y = 0; y < height; ++y) {
      // Row y is read from y*stride in the caller's buffer, so with stride -40 row 1 lies 40 bytes
      // before scan0.
      std::memcpy(made->pixels.data() + static_cast<size_t>(y) * made->Stride(),
                  scan0 + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(made->Stride()));
    }
  }
  *bitmap = made;
  return Ok;
}

Status GdipBitmapLockBits(GpBitmap* handle, const Rect* rect, UINT flags, PixelFormat format, BitmapData* locked) {
  if (!handle || !locked) return InvalidParameter;
  BitmapImage* bitmap = ToBitmapImage(handle);
  if (format != PixelFormat32bppARGB) return InvalidParameter;
  // At least one of read and write is required; caller-supplied buffers are refused.
  if ((flags & (ImageLockModeRead | ImageLockModeWrite)) == 0 || (flags & ImageLockModeUserInputBuf)) {
    return InvalidParameter;
  }
  Rect area = rect ? *rect : Rect(0, 0, bitmap->width, bitmap->height);
  // Written as X > width - Width so X + Width cannot overflow; width 100, X 90, Width 20 fails
  // because 90 > 80.
  if (area.X < 0 || area.Y < 0 || area.Width <= 0 || area.Height <= 0 || area.X > bitmap->width - area.Width ||
      area.Y > bitmap->height - area.Height) {
    return InvalidParameter;
  }
  // Checked after validation, so a bad request on a locked bitmap gets InvalidParameter, and
  // nothing changes on either failure.
  if (bitmap->locked) return WrongState;
  bitmap->locked = true;
  locked->Width = static_cast<UINT>(area.Width);
  locked->Height = static_cast<UINT>(area.Height);
  locked->Stride = bitmap->Stride();
  locked->PixelFormat = format;
  // Scan0 points at pixel (X, Y) while Stride stays the full bitmap row, so the rows of a
  // sub-rectangle are reached by stepping Stride.
  locked->Scan0 = bitmap->pixels.data() + static_cast<size_t>(area.Y) * bitmap->Stride() + area.X * 4;
  locked->Reserved = 0;
  return Ok;
}

Status GdipBitmapUnlockBits(GpBitmap* handle, BitmapData* locked) {
  if (!handle || !locked) return InvalidParameter;
  BitmapImage* bitmap = ToBitmapImage(handle);
  if (!bitmap->locked) return WrongState;
  bitmap->locked = false;
  return Ok;
}

Status GdipGetImageWidth(GpImage* image, UINT* width) {
  if (!image || !width) return InvalidParameter;
  *width = static_cast<UINT>(ToBitmapImage(image)->width);
  return Ok;
}

Status GdipGetImageHeight(GpImage* image, UINT* height) {
  if (!image || !height) return InvalidParameter;
  *height = static_cast<UINT>(ToBitmapImage(image)->height);
  return Ok;
}

Status GdipDisposeImage(GpImage* image) {
  if (!image) return InvalidParameter;
  // Deleted through GpImage's virtual destructor.
  delete image;
  return Ok;
}

namespace Gdiplus {

Image::~Image() {
  if (native_image_) GdipDisposeImage(native_image_);
}

Status Image::GetLastStatus() const {
  // Reading clears the stored status, so a second call returns Ok until a new failure.
  Status status = last_status_;
  last_status_ = Ok;
  return status;
}

Status Image::SetStatus(Status status) const {
  // Ok never overwrites, so an earlier failure stays until GetLastStatus reads it.
  if (status != Ok) last_status_ = status;
  return status;
}

UINT Image::GetWidth() {
  UINT width = 0;
  // With a null native_image_ after a failed construction, the flat call returns InvalidParameter
  // and width stays 0.
  SetStatus(GdipGetImageWidth(native_image_, &width));
  return width;
}

UINT Image::GetHeight() {
  UINT height = 0;
  SetStatus(GdipGetImageHeight(native_image_, &height));
  return height;
}

Status Image::Save(const WCHAR* filename, const CLSID* clsid, const EncoderParameters* params) {
  return SetStatus(GdipSaveImageToFile(native_image_, filename, clsid, params));
}

Bitmap::Bitmap(INT width, INT height, PixelFormat format) {
  GpBitmap* bitmap = nullptr;
  // Assigned directly rather than through SetStatus, so Ok is stored too; on failure native_image_
  // stays null and LockBits and GetWidth then report InvalidParameter.
  last_status_ = GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, &bitmap);
  native_image_ = bitmap;
}

Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* locked) {
  return SetStatus(GdipBitmapLockBits(static_cast<GpBitmap*>(native_image_), rect, flags, format, locked));
}

Status Bitmap::UnlockBits(BitmapData* locked) {
  return SetStatus(GdipBitmapUnlockBits(static_cast<GpBitmap*>(native_image_), locked));
}

}  // namespace Gdiplus
