// Saving bitmaps as JPEG files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_files.h"
#include "win32/base/codepage.h"
#include "win32/imaging/gdiplus.h"

using namespace Gdiplus;

namespace {

// Holds decoder output as BGRA bytes. At packs red, green and blue into 0xRRGGBB, dropping alpha,
// so the values can be compared with the colours painted into the bitmap.
struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> bgra;
  uint32_t At(int x, int y) const {
    const unsigned char* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
    return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
  }
};

// Reads the header for the size, then decodes into a buffer of width times height times 4. The
// handle is destroyed on both success and failure.
bool Decode(const std::string& jpeg, Decoded* out) {
  tjhandle handle = tjInitDecompress();
  int subsampling = 0, colorspace = 0;
  auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  bool ok = tjDecompressHeader3(handle, data, jpeg.size(), &out->width, &out->height, &subsampling, &colorspace) == 0;
  if (ok) {
    out->bgra.resize(static_cast<size_t>(out->width) * out->height * 4);
    // A pitch of 0 tells turbojpeg the rows are packed at width times 4 bytes, which is how At
    // indexes them.
    ok = tjDecompress2(handle, data, jpeg.size(), out->bgra.data(), out->width, 0, out->height, TJPF_BGRA, 0) == 0;
  }
  tjDestroy(handle);
  return ok;
}

// Compares the blue, green and red bytes one by one within the tolerance, because JPEG is lossy;
// the top byte is never looked at.
bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    int da = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(da) > tolerance) return false;
  }
  return true;
}

// Four quadrants: red, green, blue, white (alpha ignored by JPEG).
void PaintQuadrants(Bitmap& bitmap, int width, int height) {
  BitmapData data;
  ASSERT_EQ(bitmap.LockBits(nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The green quadrant's alpha is 0x80, yet it is expected back as full green, so alpha must
      // be dropped, not blended.
      uint32_t colour = y < height / 2 ? (x < width / 2 ? 0xFFFF0000u : 0x8000FF00u)
                                       : (x < width / 2 ? 0xFF0000FFu : 0xFFFFFFFFu);
      std::memcpy(static_cast<BYTE*>(data.Scan0) + y * data.Stride + x * 4, &colour, 4);
    }
  }
  ASSERT_EQ(bitmap.UnlockBits(&data), Ok);
}

TEST(GdiplusSave, JpegFileDecodesToTheBitmapsSizeAndColours) {
  qvxtest::TempDir dir("gdiplus");
  Bitmap bitmap(64, 48);
  PaintQuadrants(bitmap, 64, 48);
  std::string path = dir.Sub("shot");  // no extension, as snapshots are named
  ASSERT_EQ(bitmap.Save(win32::Utf8ToWide(path).c_str(), &CLSID_JpegEncoder, nullptr), Ok);

  std::string file = qvxtest::ReadFile(path);
  ASSERT_GT(file.size(), 4u);
  // FF D8 is the JPEG start-of-image marker.
  EXPECT_EQ(static_cast<unsigned char>(file[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(file[1]), 0xD8);
  Decoded decoded;
  ASSERT_TRUE(Decode(file, &decoded));
  EXPECT_EQ(decoded.width, 64);
  EXPECT_EQ(decoded.height, 48);
  // Samples are taken at the centres of the 32x24 quadrants, away from the edges where colours
  // blur, and each channel may be off by up to 12.
  EXPECT_TRUE(Near(decoded.At(16, 12), 0xFF0000, 12)) << std::hex << decoded.At(16, 12);
  EXPECT_TRUE(Near(decoded.At(48, 12), 0x00FF00, 12)) << std::hex << decoded.At(48, 12);
  EXPECT_TRUE(Near(decoded.At(16, 36), 0x0000FF, 12)) << std::hex << decoded.At(16, 36);
  EXPECT_TRUE(Near(decoded.At(48, 36), 0xFFFFFF, 12)) << std::hex << decoded.At(48, 36);
}

TEST(GdiplusSave, ExistingFileIsReplacedAndKeepsItsPermissions) {
  qvxtest::TempDir dir("gdiplus");
  std::string path = dir.Sub("private.jpg");
  qvxtest::WriteFile(path, std::string(100000, 'x'));
  // The replaced file is large and private, and the save must keep its 0600 mode.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  Bitmap bitmap(8, 8);
  ASSERT_EQ(bitmap.Save(win32::Utf8ToWide(path).c_str(), &CLSID_JpegEncoder), Ok);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  Decoded decoded;
  EXPECT_TRUE(Decode(qvxtest::ReadFile(path), &decoded));
  EXPECT_EQ(decoded.width, 8);
}

TEST(GdiplusSave, FailuresWriteNothing) {
  qvxtest::TempDir dir("gdiplus");
  Bitmap bitmap(8, 8);
  const CLSID unknown{"{00000000-0000-0000-0000-000000000000}"};
  std::string path = dir.Sub("none.jpg");
  std::wstring wide = win32::Utf8ToWide(path);

  // An encoder id other than the JPEG one is refused.
  EXPECT_NE(bitmap.Save(wide.c_str(), &unknown), Ok);
  EXPECT_EQ(bitmap.Save(wide.c_str(), nullptr), InvalidParameter);
  EncoderParameters params;
  params.Count = 1;
  // Any encoder parameters give NotImplemented.
  EXPECT_EQ(bitmap.Save(wide.c_str(), &CLSID_JpegEncoder, &params), NotImplemented);

  BitmapData data;
  ASSERT_EQ(bitmap.LockBits(nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
  // Saving while the bits are locked gives ObjectBusy.
  EXPECT_EQ(bitmap.Save(wide.c_str(), &CLSID_JpegEncoder), ObjectBusy);
  bitmap.UnlockBits(&data);
  struct stat info {};
  // After every refused save, no file exists at the path.
  EXPECT_NE(stat(path.c_str(), &info), 0);

  std::wstring missing_folder = win32::Utf8ToWide(dir.Sub("no/such/folder/x.jpg"));
  EXPECT_NE(bitmap.Save(missing_folder.c_str(), &CLSID_JpegEncoder), Ok);
  // A failed save leaves its status on the bitmap until it is read.
  EXPECT_NE(bitmap.GetLastStatus(), Ok);
  EXPECT_EQ(bitmap.GetLastStatus(), Ok);  // reading it clears it
}

}  // namespace
