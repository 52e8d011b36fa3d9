// GDI+ imaging on Linux: in-memory bitmaps in 32-bit ARGB (bytes B, G, R, A,
// top-down), access to their pixels through locked bits, the list of image
// encoders and saving a bitmap to a file through one of them. The one
// encoder is JPEG ("image/jpeg"), written with libturbojpeg.
#pragma once

#include "win32/base/win_types.h"
#include "win32/wmi/com.h"  // CLSID

namespace Gdiplus {

enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
};
using GpStatus = Status;

using PixelFormat = INT;
// The one pixel format bitmaps hold: 32 bits, alpha, canonical.
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;

enum ImageLockMode {
  ImageLockModeRead = 0x0001,
  ImageLockModeWrite = 0x0002,
  ImageLockModeUserInputBuf = 0x0004,
};

struct Rect {
  INT X = 0;
  INT Y = 0;
  INT Width = 0;
  INT Height = 0;
  Rect() = default;
  Rect(INT x, INT y, INT width, INT height) : X(x), Y(y), Width(width), Height(height) {}
};

struct BitmapData {
  UINT Width = 0;
  UINT Height = 0;
  INT Stride = 0;
  ::Gdiplus::PixelFormat PixelFormat = 0;
  void* Scan0 = nullptr;
  UINT_PTR Reserved = 0;
};

struct ImageCodecInfo {
  CLSID Clsid{nullptr};
  CLSID FormatID{nullptr};
  const WCHAR* CodecName = nullptr;
  const WCHAR* DllName = nullptr;
  const WCHAR* FormatDescription = nullptr;
  const WCHAR* FilenameExtension = nullptr;
  const WCHAR* MimeType = nullptr;
  DWORD Flags = 0;
  DWORD Version = 0;
  DWORD SigCount = 0;
  DWORD SigSize = 0;
  const BYTE* SigPattern = nullptr;
  const BYTE* SigMask = nullptr;
};

constexpr DWORD ImageCodecFlagsEncoder = 0x00000001;
constexpr DWORD ImageCodecFlagsSupportBitmap = 0x00000004;
constexpr DWORD ImageCodecFlagsBuiltin = 0x00010000;

// Encoder parameters are not supported: saving takes null or a list with no
// entries (each encoder then uses its defaults; JPEG quality 75).
struct EncoderParameters {
  UINT Count = 0;
};

extern const CLSID CLSID_JpegEncoder;
extern const CLSID ImageFormatJPEG;

// Handles of the flat interface; what they hold is the stand-in's own.
class GpImage {
 public:
  GpImage(const GpImage&) = delete;
  GpImage& operator=(const GpImage&) = delete;
  virtual ~GpImage() = default;

 protected:
  GpImage() = default;
};
class GpBitmap : public GpImage {};

// The object interface over the flat functions below.
class Image {
 public:
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  virtual ~Image();

  Status GetLastStatus() const;
  UINT GetWidth();
  UINT GetHeight();
  Status Save(const WCHAR* filename, const CLSID* clsid, const EncoderParameters* params = nullptr);

 protected:
  Image() = default;
  Status SetStatus(Status status) const;

  GpImage* native_image_ = nullptr;
  mutable Status last_status_ = Ok;
};

class Bitmap : public Image {
 public:
  // A bitmap of that size, all pixels 0 (transparent black). Only
  // PixelFormat32bppARGB is supported; anything else leaves the bitmap
  // unmade with GetLastStatus() InvalidParameter.
  Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);

  Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* locked);
  Status UnlockBits(BitmapData* locked);
};

}  // namespace Gdiplus

// The flat interface.
Gdiplus::Status GdipCreateBitmapFromScan0(INT width, INT height, INT stride, Gdiplus::PixelFormat format,
                                          BYTE* scan0, Gdiplus::GpBitmap** bitmap);
// Locks a rectangle (null: the whole bitmap) for reading and/or writing in
// PixelFormat32bppARGB; the locked data point straight into the bitmap. A
// bitmap has at most one lock at a time.
Gdiplus::Status GdipBitmapLockBits(Gdiplus::GpBitmap* bitmap, const Gdiplus::Rect* rect, UINT flags,
                                   Gdiplus::PixelFormat format, Gdiplus::BitmapData* locked);
Gdiplus::Status GdipBitmapUnlockBits(Gdiplus::GpBitmap* bitmap, Gdiplus::BitmapData* locked);
Gdiplus::Status GdipGetImageWidth(Gdiplus::GpImage* image, UINT* width);
Gdiplus::Status GdipGetImageHeight(Gdiplus::GpImage* image, UINT* height);
Gdiplus::Status GdipDisposeImage(Gdiplus::GpImage* image);

// The encoders: their count and the bytes GdipGetImageEncoders needs (the
// records followed by their texts).
Gdiplus::Status GdipGetImageEncodersSize(UINT* count, UINT* size);
// Fills `encoders` (a buffer of `size` bytes) with `count` records whose
// texts point into the same buffer.
Gdiplus::Status GdipGetImageEncoders(UINT count, UINT size, Gdiplus::ImageCodecInfo* encoders);

// Writes the image to a file (UTF-16 path) through the encoder with that
// class id. The file is created or truncated with the process's default
// permissions; a caller that wants a private file creates it beforehand.
Gdiplus::Status GdipSaveImageToFile(Gdiplus::GpImage* image, const WCHAR* filename, const CLSID* encoder,
                                    const Gdiplus::EncoderParameters* params);
