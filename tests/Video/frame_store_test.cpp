// The newest-frame store: what it keeps, how it fits a box, when it answers.
#include <gtest/gtest.h>
#include <libyuv.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Video/FrameStore.h"
#include "win32/imaging/gdiplus.h"

namespace {

// A settable clock for the store.
struct FakeClock {
  // Starts well above zero, so a caller stamp of 0 is older than every frame stamped in these
  // tests; nothing moves the clock between put and fetch in the first test, so its stamp equals
  // this value.
  int64_t now = 1700000000000;
  FrameStore::Clock AsClock() {
    // The lambda holds this, so the FakeClock must outlive the store, and each change to now is
    // seen on the store's next reading of the clock.
    return [this] { return now; };
  }
};

// Each pixel gets argb's four bytes in host order, the same order PixelOf reads back, so colours
// compare as the same uint32 constants; the size is widened to size_t before multiplying.
std::vector<uint8_t> SolidFrame(int width, int height, uint32_t argb) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < frame.size(); i += 4) std::memcpy(&frame[i], &argb, 4);
  return frame;
}

// 16 x 16 blocks of red and blue in a checkerboard; the column and the row
// past 640 x 480 (when present) are green.
std::vector<uint8_t> CheckerFrame(int width, int height) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Block parity picks the colour: x 20, y 8 gives 1 + 0, odd, so red 0xFFFF0000; x 8, y 8
      // gives 0, even, so blue 0xFF0000FF.
      uint32_t colour = ((x / 16 + y / 16) % 2) ? 0xFFFF0000u : 0xFF0000FFu;
      // At 641 x 481 this adds exactly one green column, x 640, and one green row, y 480, which an
      // even 640 x 480 store has to leave out.
      if (x >= 640 || y >= 480) colour = 0xFF00FF00u;
      std::memcpy(&frame[(static_cast<size_t>(y) * width + x) * 4], &colour, 4);
    }
  }
  return frame;
}

// Rows are packed at width * 4 bytes with no padding, the layout Fetch asks the store to fill.
uint32_t PixelOf(const std::vector<uint8_t>& argb, int width, int x, int y) {
  uint32_t value;
  std::memcpy(&value, &argb[(static_cast<size_t>(y) * width + x) * 4], 4);
  return value;
}

// Only the three low bytes are compared (shifts 0, 8, 16), so alpha is ignored; the default
// tolerance of 12 per channel absorbs the loss of the store's round trip through I420.
bool Near(uint32_t a, uint32_t b, int tolerance = 12) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
      return false;
    }
  }
  return true;
}

struct Fetched {
  bool ok = false;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> argb;
};

// width and height go in as the box and come back as the size the store fitted, and last_stamp is
// the caller's in-out stamp; the buffer is zero-filled at box size, so pixels the store did not
// write stay 0.
Fetched Fetch(FrameStore& store, int64_t* last_stamp, int box_width, int box_height) {
  Fetched out;
  out.argb.assign(static_cast<size_t>(box_width) * box_height * 4, 0);
  out.width = box_width;
  out.height = box_height;
  out.ok = store.GetFrame(last_stamp, out.argb.data(), &out.width, &out.height);
  return out;
}

TEST(FrameStore, OddFrameIsStoredEvenAndReadWithItsOwnStride) {
  FakeClock clock;
  FrameStore store(clock.AsClock());
  // 641 x 481 is odd both ways; its rows are 641 * 4 = 2564 bytes apart, which the store must use
  // when reading even though it keeps only 640 x 480.
  std::vector<uint8_t> frame = CheckerFrame(641, 481);
  store.PutFrame(frame.data(), 641, 481);

  int64_t last = 0;
  Fetched got = Fetch(store, &last, 640, 480);
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.width, 640);
  EXPECT_EQ(got.height, 480);
  // A successful fetch writes the shown frame's stamp back into last.
  EXPECT_EQ(last, clock.now);
  // Block centres all over the picture: a row stride of 2560 instead of
  // 2564 would slide later rows sideways by one pixel a row.
  for (int y = 8; y < 480; y += 16 * 5) {
    for (int x = 8; x < 640; x += 16 * 7) {
      uint32_t expected = ((x / 16 + y / 16) % 2) ? 0xFFFF0000u : 0xFF0000FFu;
      EXPECT_TRUE(Near(PixelOf(got.argb, 640, x, y), expected)) << x << "," << y;
    }
  }
  // The dropped green column and row leave no trace at the edges.
  EXPECT_FALSE(Near(PixelOf(got.argb, 640, 639, 240), 0xFF00FF00u, 60));
  EXPECT_FALSE(Near(PixelOf(got.argb, 640, 320, 479), 0xFF00FF00u, 60));
}

TEST(FrameStore, SameSizeIsTheStoredPictureUnscaled) {
  FakeClock clock;
  FrameStore store(clock.AsClock());
  std::vector<uint8_t> frame = CheckerFrame(320, 240);
  // XOR with i * 7 turns flat blocks into noise, so any extra scaling or filtering in the
  // same-size path changes bytes that a flat colour would hide.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(frame[i] ^ (i * 7));
  store.PutFrame(frame.data(), 320, 240);

  // What libyuv alone makes of the picture: to I420 and back.
  std::vector<uint8_t> i420(320 * 240 * 3 / 2);
  std::vector<uint8_t> expected(320 * 240 * 4);
  uint8_t* y = i420.data();
  uint8_t* u = y + 320 * 240;
  uint8_t* v = u + 320 * 240 / 4;
  libyuv::ARGBToI420(frame.data(), 320 * 4, y, 320, u, 160, v, 160, 320, 240);
  libyuv::I420ToARGB(y, 320, u, 160, v, 160, expected.data(), 320 * 4, 320, 240);

  int64_t last = 0;
  Fetched got = Fetch(store, &last, 320, 240);
  ASSERT_TRUE(got.ok);
  // Exact equality means a same-size fetch is just this libyuv round trip, with nothing scaled in
  // between.
  EXPECT_EQ(got.argb, expected);
}

struct FitCase {
  int frame_width, frame_height;
  int box_width, box_height;
  int fitted_width, fitted_height;
};

TEST(FrameStore, BoxesAreFittedToTheFramesAspectWithEvenSides) {
  // Each expected size keeps the frame's 4:3 shape with even sides: for box 400 x 100, 100 * 640 /
  // 480 = 133.3 is cut to 133 and then to 132; for box 401 x 301, 401 * 480 / 640 = 300.75 gives
  // 300 and 401 drops to 400.
  const FitCase cases[] = {
      {640, 480, 400, 400, 400, 300},   // wider than tall: height shrinks
      {640, 480, 400, 100, 132, 100},   // 133 rounded down to even
      {640, 480, 400, 300, 400, 300},   // same aspect
      {640, 480, 640, 480, 640, 480},   // the stored size
      {640, 480, 1000, 1000, 1000, 750},  // larger than the frame
      {640, 480, 401, 301, 400, 300},   // odd box
      {320, 240, 200, 150, 200, 150},
  };
  for (const FitCase& c : cases) {
    int w = c.box_width, h = c.box_height;
    // FitToAspect changes w and h in place; GetFrame must then give the same fitted size for the
    // same box, which is checked next.
    FitToAspect(c.frame_width, c.frame_height, &w, &h);
    EXPECT_EQ(w, c.fitted_width) << c.box_width << "x" << c.box_height;
    EXPECT_EQ(h, c.fitted_height) << c.box_width << "x" << c.box_height;

    FakeClock clock;
    FrameStore store(clock.AsClock());
    std::vector<uint8_t> frame = SolidFrame(c.frame_width, c.frame_height, 0xFF808080u);
    store.PutFrame(frame.data(), c.frame_width, c.frame_height);
    int64_t last = 0;
    Fetched got = Fetch(store, &last, c.box_width, c.box_height);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.width, c.fitted_width);
    EXPECT_EQ(got.height, c.fitted_height);
    // The buffer starts zeroed, so a grey bottom-right pixel shows the fitted picture covers the
    // whole returned size; 2 is tight because a solid colour loses little in conversion.
    EXPECT_TRUE(Near(PixelOf(got.argb, got.width, got.width - 1, got.height - 1), 0xFF808080u, 2));
  }
}

TEST(FrameStore, FrameOf1000MsOrOlderIsNotShown) {
  FakeClock clock;
  FrameStore store(clock.AsClock());
  std::vector<uint8_t> frame = SolidFrame(64, 48, 0xFF102030u);
  store.PutFrame(frame.data(), 64, 48);
  // An age of exactly 1000 ms is already too old; the 999 ms case below is still shown.
  clock.now += 1000;
  int64_t last = 0;
  EXPECT_FALSE(Fetch(store, &last, 64, 48).ok);
  // A refused fetch leaves the caller's stamp as it was.
  EXPECT_EQ(last, 0);

  store.PutFrame(frame.data(), 64, 48);
  clock.now += 999;
  EXPECT_TRUE(Fetch(store, &last, 64, 48).ok);
}

TEST(FrameStore, SecondFetchWithoutANewFrameAnswersFalse) {
  FakeClock clock;
  FrameStore store(clock.AsClock());
  std::vector<uint8_t> frame = SolidFrame(64, 48, 0xFF102030u);
  int64_t last = 0;
  EXPECT_FALSE(Fetch(store, &last, 64, 48).ok);  // empty store
  store.PutFrame(frame.data(), 64, 48);
  EXPECT_TRUE(Fetch(store, &last, 64, 48).ok);
  // The stamp written back equals the stored frame's, and only a newer frame is given, so the same
  // frame is not given twice; after 55 ms a new put carries a newer stamp.
  EXPECT_FALSE(Fetch(store, &last, 64, 48).ok);
  clock.now += 55;
  store.PutFrame(frame.data(), 64, 48);
  EXPECT_TRUE(Fetch(store, &last, 64, 48).ok);
}

TEST(FrameStore, ClockSetBackHidesNewFramesUntilItPassesTheLastShown) {
  FakeClock clock;
  FrameStore store(clock.AsClock());
  std::vector<uint8_t> frame = SolidFrame(64, 48, 0xFF102030u);
  int64_t last = 0;
  store.PutFrame(frame.data(), 64, 48);
  ASSERT_TRUE(Fetch(store, &last, 64, 48).ok);
  int64_t shown = last;

  clock.now -= 60000;  // the wall clock is set back a minute
  store.PutFrame(frame.data(), 64, 48);
  // A frame stamped a minute before the last one shown is not newer than the caller's stamp, so it
  // is held back and the stamp stays.
  EXPECT_FALSE(Fetch(store, &last, 64, 48).ok);
  EXPECT_EQ(last, shown);

  // A reset of the caller's stamp shows it at once...
  int64_t reset = 0;
  EXPECT_TRUE(Fetch(store, &reset, 64, 48).ok);
  // ...and otherwise frames show again once the clock has passed the stamp.
  clock.now = shown;
  store.PutFrame(frame.data(), 64, 48);
  // Equal to the stamp is not enough; only shown + 1 passes, so newer means strictly greater.
  EXPECT_FALSE(Fetch(store, &last, 64, 48).ok);
  clock.now = shown + 1;
  store.PutFrame(frame.data(), 64, 48);
  EXPECT_TRUE(Fetch(store, &last, 64, 48).ok);
}

TEST(FrameStore, LargerAndSmallerFramesReplaceEachOther) {
  FakeClock clock;
  FrameStore store(clock.AsClock());
  // Sizes alternate up and down, so each put has to replace the stored picture whatever the
  // previous size was; the clock moves 50 ms each time and each fetch starts from stamp 0.
  const int sizes[][2] = {{64, 48}, {1280, 720}, {320, 240}, {1920, 1080}};
  for (const auto& size : sizes) {
    std::vector<uint8_t> frame = SolidFrame(size[0], size[1], 0xFF00FF00u);
    clock.now += 50;
    store.PutFrame(frame.data(), size[0], size[1]);
    int64_t last = 0;
    Fetched got = Fetch(store, &last, size[0], size[1]);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.width, size[0]);
    EXPECT_EQ(got.height, size[1]);
    EXPECT_TRUE(Near(PixelOf(got.argb, got.width, got.width / 2, got.height / 2), 0xFF00FF00u));
  }
}

TEST(FrameStore, FramesWithNothingToShowAreDropped) {
  FakeClock clock;
  FrameStore store(clock.AsClock());
  std::vector<uint8_t> frame = SolidFrame(64, 48, 0xFF102030u);
  store.PutFrame(frame.data(), 1, 48);
  store.PutFrame(frame.data(), 64, 1);
  store.PutFrame(nullptr, 64, 48);
  int64_t last = 0;
  // None of the three puts above was kept, so the store is still empty: the read answers false and
  // ToBitmap gives no bitmap.
  EXPECT_FALSE(Fetch(store, &last, 64, 48).ok);
  Gdiplus::Bitmap* bitmap = nullptr;
  EXPECT_FALSE(store.ToBitmap(&bitmap));
  // On failure ToBitmap leaves the out pointer at null.
  EXPECT_EQ(bitmap, nullptr);
}

TEST(FrameStore, ToBitmapGivesTheStoredFrameAtItsSize) {
  FakeClock clock;
  FrameStore store(clock.AsClock());
  std::vector<uint8_t> frame = CheckerFrame(161, 121);
  store.PutFrame(frame.data(), 161, 121);
  Gdiplus::Bitmap* bitmap = nullptr;
  ASSERT_TRUE(store.ToBitmap(&bitmap));
  ASSERT_NE(bitmap, nullptr);
  // 161 x 121 comes out as 160 x 120, the same even rule as for fetching.
  EXPECT_EQ(bitmap->GetWidth(), 160u);
  EXPECT_EQ(bitmap->GetHeight(), 120u);
  Gdiplus::BitmapData data;
  ASSERT_EQ(bitmap->LockBits(nullptr, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &data),
            Gdiplus::Ok);
  auto pixel = [&](int x, int y) {
    uint32_t value;
    // Rows are stepped by data.Stride, which GDI+ chooses and need not equal width * 4.
    std::memcpy(&value, static_cast<uint8_t*>(data.Scan0) + y * data.Stride + x * 4, 4);
    return value;
  };
  EXPECT_TRUE(Near(pixel(8, 8), 0xFF0000FFu));
  EXPECT_TRUE(Near(pixel(24, 8), 0xFFFF0000u));
  // (152, 104) is block (9, 6), sum 15, odd, so red; (24, 8) is block (1, 0), also red.
  EXPECT_TRUE(Near(pixel(152, 104), 0xFFFF0000u));
  // Near ignores alpha, so full opacity is checked on its own.
  EXPECT_EQ(pixel(8, 8) >> 24, 0xFFu);
  bitmap->UnlockBits(&data);
  // The caller owns the bitmap ToBitmap hands out and deletes it after unlocking.
  delete bitmap;
  // A bitmap does not consume the frame: the paint side still gets it.
  int64_t last = 0;
  EXPECT_TRUE(Fetch(store, &last, 160, 120).ok);
}

}  // namespace
