// Bitmaps and their locked bits, and the encoder list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "win32/imaging/gdiplus.h"

using namespace Gdiplus;

namespace {

// Reads the pixel at (x, y) relative to Scan0. Rows are stepped by Stride, not by width times 4,
// because a lock on part of a bitmap keeps the whole bitmap's stride. memcpy avoids assuming the
// bytes are aligned for a uint32_t.
uint32_t PixelOf(const BitmapData& data, int x, int y) {
  uint32_t value;
  std::memcpy(&value, static_cast<const BYTE*>(data.Scan0) + y * data.Stride + x * 4, 4);
  return value;
}

TEST(GdiplusBitmap, WrittenPixelsReadBackThroughAnotherLock) {
  Bitmap bitmap(5, 3, PixelFormat32bppARGB);
  ASSERT_EQ(bitmap.GetLastStatus(), Ok);
  EXPECT_EQ(bitmap.GetWidth(), 5u);
  EXPECT_EQ(bitmap.GetHeight(), 3u);

  Rect whole(0, 0, 5, 3);
  BitmapData data;
  ASSERT_EQ(bitmap.LockBits(&whole, ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
  EXPECT_EQ(data.Width, 5u);
  EXPECT_EQ(data.Height, 3u);
  // 5 pixels of 4 bytes each with no row padding give a stride of 20.
  EXPECT_EQ(data.Stride, 20);
  EXPECT_EQ(data.PixelFormat, PixelFormat32bppARGB);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      // Each pixel holds its own coordinates, with y in bits 8 to 15, x in the low byte and alpha
      // opaque; for example (4, 2) becomes 0xFF000204.
      uint32_t value = 0xFF000000u | static_cast<uint32_t>(y << 8 | x);
      std::memcpy(static_cast<BYTE*>(data.Scan0) + y * data.Stride + x * 4, &value, 4);
    }
  }
  ASSERT_EQ(bitmap.UnlockBits(&data), Ok);

  // A part of the bitmap: Scan0 points at its corner, the stride is the
  // bitmap's.
  Rect part(2, 1, 3, 2);
  BitmapData read;
  ASSERT_EQ(bitmap.LockBits(&part, ImageLockModeRead, PixelFormat32bppARGB, &read), Ok);
  EXPECT_EQ(read.Width, 3u);
  EXPECT_EQ(read.Height, 2u);
  EXPECT_EQ(read.Stride, 20);
  // Point (0, 0) of the part is (2, 1) in the bitmap, so it reads 0xFF000102. Point (2, 1) of the
  // part is (4, 2), which reads 0xFF000204.
  EXPECT_EQ(PixelOf(read, 0, 0), 0xFF000102u);
  EXPECT_EQ(PixelOf(read, 2, 1), 0xFF000204u);
  EXPECT_EQ(bitmap.UnlockBits(&read), Ok);
}

TEST(GdiplusBitmap, NewBitmapIsTransparentBlack) {
  Bitmap bitmap(2, 2);
  BitmapData data;
  // A null rectangle locks the whole bitmap.
  ASSERT_EQ(bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) EXPECT_EQ(PixelOf(data, x, y), 0u);
  }
  bitmap.UnlockBits(&data);
}

TEST(GdiplusBitmap, OneLockAtATime) {
  Bitmap bitmap(4, 4);
  BitmapData first, second;
  ASSERT_EQ(bitmap.LockBits(nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &first), Ok);
  // A second lock while the first is held is refused with WrongState.
  EXPECT_EQ(bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &second), WrongState);
  EXPECT_EQ(bitmap.UnlockBits(&first), Ok);
  // Unlocking an already unlocked bitmap is also WrongState.
  EXPECT_EQ(bitmap.UnlockBits(&first), WrongState);
}

// A lock request that LockBits must refuse with InvalidParameter, with a text naming the case.
struct BadLock {
  const char* what;
  Rect rect;
  UINT flags;
  PixelFormat format;
};

TEST(GdiplusBitmap, BadLocksAreRefusedAndLeaveTheBitmapUnlocked) {
  // On the 4x4 bitmap below: x 2 plus width 3 reaches 5, past the edge; y 1 plus height 4 also
  // reaches 5. The other rows are a negative corner, a zero width, no read or write flag, and a
  // format other than 32bpp ARGB.
  const BadLock cases[] = {
      {"rect past the right edge", Rect(2, 0, 3, 4), ImageLockModeRead, PixelFormat32bppARGB},
      {"rect past the bottom", Rect(0, 1, 4, 4), ImageLockModeRead, PixelFormat32bppARGB},
      {"negative corner", Rect(-1, 0, 2, 2), ImageLockModeRead, PixelFormat32bppARGB},
      {"empty rect", Rect(0, 0, 0, 2), ImageLockModeRead, PixelFormat32bppARGB},
      {"no access mode", Rect(0, 0, 2, 2), 0, PixelFormat32bppARGB},
      {"24-bit format", Rect(0, 0, 2, 2), ImageLockModeRead, 0x00021808},
  };
  Bitmap bitmap(4, 4);
  for (const BadLock& c : cases) {
    BitmapData data;
    EXPECT_EQ(bitmap.LockBits(&c.rect, c.flags, c.format, &data), InvalidParameter) << c.what;
  }
  BitmapData data;
  // A full lock still succeeds afterwards, so none of the refused calls left the bitmap locked.
  EXPECT_EQ(bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
  bitmap.UnlockBits(&data);
}

TEST(GdiplusBitmap, OnlyArgbBitmapsOfPositiveSizeAreMade) {
  EXPECT_EQ(Bitmap(0, 4).GetLastStatus(), InvalidParameter);
  EXPECT_EQ(Bitmap(4, -1).GetLastStatus(), InvalidParameter);
  EXPECT_EQ(Bitmap(4, 4, 0x00021808).GetLastStatus(), InvalidParameter);
  // The status left by the failed construction is read and dropped. Reading it clears it, as the
  // save tests check, so the InvalidParameter below comes from LockBits on a bitmap that was never
  // made.
  Bitmap unmade(0, 0);
  unmade.GetLastStatus();
  BitmapData data;
  EXPECT_EQ(unmade.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), InvalidParameter);
}

TEST(GdiplusBitmap, FromScan0CopiesTheCallersRows) {
  // The stride is 12 bytes, or 3 pixels, for a width of 2, so each row's third value, 99, is
  // padding that must not be read.
  std::vector<uint32_t> rows = {1, 2, 99, 3, 4, 99};  // stride of 3 pixels, width 2
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 12, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(rows.data()), &bitmap),
            Ok);
  // The caller's rows are zeroed after creation, so reading the old values back shows the bitmap
  // keeps its own copy.
  rows.assign(rows.size(), 0);
  BitmapData data;
  ASSERT_EQ(GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
  EXPECT_EQ(PixelOf(data, 0, 0), 1u);
  EXPECT_EQ(PixelOf(data, 1, 0), 2u);
  EXPECT_EQ(PixelOf(data, 0, 1), 3u);
  EXPECT_EQ(PixelOf(data, 1, 1), 4u);
  GdipBitmapUnlockBits(bitmap, &data);
  // A bitmap made through the flat API is freed with GdipDisposeImage.
  EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
}

TEST(GdiplusEncoders, ListHoldsTheJpegEncoderWithItsTextsInTheBuffer) {
  UINT count = 0, size = 0;
  // Two-step query: the first call gives the encoder count and the byte size; the second fills a
  // buffer of exactly that size.
  ASSERT_EQ(GdipGetImageEncodersSize(&count, &size), Ok);
  ASSERT_EQ(count, 1u);
  // The size is larger than one ImageCodecInfo because the encoder's strings are stored in the
  // same buffer.
  ASSERT_GT(size, sizeof(ImageCodecInfo));
  std::vector<char> buffer(size);
  auto* encoders = reinterpret_cast<ImageCodecInfo*>(buffer.data());
  ASSERT_EQ(GdipGetImageEncoders(count, size, encoders), Ok);
  EXPECT_EQ(std::wstring(encoders[0].MimeType), L"image/jpeg");
  EXPECT_EQ(std::wstring(encoders[0].FormatDescription), L"JPEG");
  EXPECT_TRUE(encoders[0].Clsid == CLSID_JpegEncoder);
  EXPECT_TRUE(encoders[0].FormatID == ImageFormatJPEG);
  EXPECT_TRUE(encoders[0].Flags & ImageCodecFlagsEncoder);
  // The MIME string must point after the ImageCodecInfo array and inside the buffer, so the buffer
  // must outlive any use of these pointers.
  const char* mime = reinterpret_cast<const char*>(encoders[0].MimeType);
  EXPECT_GE(mime, buffer.data() + sizeof(ImageCodecInfo));
  EXPECT_LT(mime, buffer.data() + size);
}

TEST(GdiplusEncoders, WrongCountOrSizeIsRefused) {
  UINT count = 0, size = 0;
  ASSERT_EQ(GdipGetImageEncodersSize(&count, &size), Ok);
  // The buffer is 64 bytes larger than needed, so each refusal below comes from the size or count
  // check, not from a short buffer.
  std::vector<char> buffer(size + 64);
  auto* encoders = reinterpret_cast<ImageCodecInfo*>(buffer.data());
  EXPECT_EQ(GdipGetImageEncoders(count, size - 1, encoders), GenericError);
  EXPECT_EQ(GdipGetImageEncoders(count + 1, size, encoders), GenericError);
  EXPECT_EQ(GdipGetImageEncoders(count, size, nullptr), InvalidParameter);
}

}  // namespace
