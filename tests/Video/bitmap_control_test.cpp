// The video control paints the fitted frame centred and unscaled, with its
// own background around it, and only inside the paint rectangle.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "video_test_window.h"

namespace {

// The colours are copied byte for byte into frames with memcpy and compared as 32-bit values
// against pixels read back from screenshots and cairo surfaces.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kBlack = 0xFF000000u;

// Left half red, right half blue.
std::vector<uint8_t> HalvesFrame(int width, int height) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Column x is red while x < width / 2: for width 160 that is columns 0 to 79; for an odd
      // width such as 41, 20 red columns and 21 blue.
      uint32_t colour = x < width / 2 ? kRed : kBlue;
      std::memcpy(&frame[(static_cast<size_t>(y) * width + x) * 4], &colour, 4);
    }
  }
  return frame;
}

// Compares only the three low bytes (shifts 0, 8 and 16), each within `tolerance`; the top byte is
// ignored. Near(0xFFFF0000, 0xFFE80810) is true: the differences are 23, 8 and 16.
bool Near(uint32_t a, uint32_t b, int tolerance = 24) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
      return false;
    }
  }
  return true;
}

class BitmapControlTest : public ::testing::Test {
 protected:
  // A failing ASSERT ends SetUp and gtest skips the test body but still runs TearDown, which is
  // why TearDown checks hwnd_ first.
  void SetUp() override {
    ASSERT_TRUE(video_test::StartKit());
    window_ = new video_test::FrameTestWnd();
    hwnd_ = window_->CreateNativeWindow(nullptr, L"VideoWnd", WS_POPUP, 0, false, ui::UiRect());
    ASSERT_NE(hwnd_, nullptr);
    window_->MoveToCenter();
    window_->ShowOrHide(true, true);
    ASSERT_TRUE(kit_test::WaitShown(hwnd_));
    control_ = window_->Frame();
    ASSERT_NE(control_, nullptr);
  }
  void TearDown() override {
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    kit_test::RunFor(100);
  }

  video_test::FrameTestWnd* window_ = nullptr;
  HWND hwnd_ = nullptr;
  CBitmapControl* control_ = nullptr;
};

struct CentreCase {
  const char* name;
  int frame_width, frame_height;
  ui::UiRect expected;  // where the fitted frame lies in the 320 x 240 client area
};

TEST_F(BitmapControlTest, FrameIsCentredWithTheBackgroundAround) {
  // Fitting keeps the aspect ratio: 160 x 40 scales by min(320/160, 240/40) = 2 to 320 x 80 at y
  // (240 - 80) / 2 = 80; 40 x 160 scales by min(8, 1.5) = 1.5 to 60 x 240 at x 130.
  const CentreCase cases[] = {
      {"wide", 160, 40, ui::UiRect(0, 80, 320, 160)},
      {"tall", 40, 160, ui::UiRect(130, 0, 190, 240)},
  };
  RECT client;
  GetClientRect(hwnd_, &client);
  ASSERT_EQ(client.right, 320);
  ASSERT_EQ(client.bottom, 240);
  for (const CentreCase& c : cases) {
    std::vector<uint8_t> frame = HalvesFrame(c.frame_width, c.frame_height);
    window_->store.PutFrame(frame.data(), c.frame_width, c.frame_height);
    ASSERT_TRUE(control_->UpdateFrame(window_)) << c.name;
    // The first UpdateFrame after PutFrame takes the frame; a second call with no PutFrame between
    // must report false.
    EXPECT_FALSE(control_->UpdateFrame(window_)) << c.name << ": no newer frame";
    EXPECT_EQ(control_->FrameWidth(), c.expected.GetWidth());
    EXPECT_EQ(control_->FrameHeight(), c.expected.GetHeight());
    kit_test::RunFor(300);

    std::string file = kit_test::Screenshot(hwnd_, std::string("bitmap_control_") + c.name);
    GdkPixbuf* shot = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    ASSERT_NE(shot, nullptr);
    const ui::UiRect& e = c.expected;
    // For the wide case mid_x is 160 and mid_y 120, so probes at mid_x +/- 3 straddle the red/blue
    // border; edge probes stay inside the rectangle, whose right and bottom are exclusive.
    int mid_y = (e.top + e.bottom) / 2;
    int mid_x = (e.left + e.right) / 2;
    EXPECT_TRUE(Near(kit_test::PixelAt(shot, e.left + 2, mid_y), kRed)) << c.name;
    EXPECT_TRUE(Near(kit_test::PixelAt(shot, mid_x - 3, mid_y), kRed)) << c.name;
    EXPECT_TRUE(Near(kit_test::PixelAt(shot, mid_x + 3, mid_y), kBlue)) << c.name;
    EXPECT_TRUE(Near(kit_test::PixelAt(shot, e.right - 2, mid_y), kBlue)) << c.name;
    EXPECT_TRUE(Near(kit_test::PixelAt(shot, mid_x - 3, e.top + 1), kRed)) << c.name;
    EXPECT_TRUE(Near(kit_test::PixelAt(shot, mid_x + 3, e.bottom - 2), kBlue)) << c.name;
    // Outside the frame: the control's background.
    if (e.top > 0) {
      // The wide frame spans the full width, so background is checked above and below it (rows 78
      // and 161); for the tall frame the else branch checks columns 128 and 191. Background is
      // compared exactly, not with Near.
      EXPECT_EQ(kit_test::PixelAt(shot, mid_x, e.top - 2), kBlack) << c.name;
      EXPECT_EQ(kit_test::PixelAt(shot, mid_x, e.bottom + 1), kBlack) << c.name;
    } else {
      EXPECT_EQ(kit_test::PixelAt(shot, e.left - 2, mid_y), kBlack) << c.name;
      EXPECT_EQ(kit_test::PixelAt(shot, e.right + 1, mid_y), kBlack) << c.name;
    }
    g_object_unref(shot);
  }
}

TEST_F(BitmapControlTest, PartialPaintCopiesOnlyInsideThePaintRectangle) {
  std::vector<uint8_t> frame = HalvesFrame(160, 40);  // fitted: 320 x 80 at y 80
  window_->store.PutFrame(frame.data(), 160, 40);
  ASSERT_TRUE(control_->UpdateFrame(window_));

  // A client-sized back buffer filled with a mark, painted through a
  // rectangle that covers part of the frame and part of the background.
  const uint32_t mark = 0xFF123456u;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 240);
  uint8_t* bits = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  // Rows are addressed by the surface's stride, which cairo may make wider than 320 * 4.
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) std::memcpy(bits + y * stride + x * 4, &mark, 4);
  }
  // cairo needs mark_dirty after the data is written directly, and flush before it is read back.
  cairo_surface_mark_dirty(surface);
  // The rectangle is x 100 to 199, y 60 to 99 with right and bottom exclusive: rows 60 to 79 are
  // background above the frame, rows 80 to 99 are frame.
  ui::UiRect paint(100, 60, 200, 100);
  cairo_t* cr = cairo_create(surface);
  cairo_rectangle(cr, paint.left, paint.top, paint.GetWidth(), paint.GetHeight());
  cairo_clip(cr);
  ui::RenderContext context(surface, cr);
  control_->DoPaint(&context, paint);
  cairo_surface_flush(surface);

  auto at = [&](int x, int y) {
    uint32_t value;
    std::memcpy(&value, bits + y * stride + x * 4, 4);
    return value;
  };
  EXPECT_EQ(at(150, 70), kBlack);         // paint area above the frame: background
  EXPECT_TRUE(Near(at(120, 90), kRed));   // frame, left half
  EXPECT_TRUE(Near(at(180, 99), kBlue));  // frame, right half, last painted row
  // Columns 99 and 200 and rows 59 and 100 each lie one pixel outside the rectangle and must keep
  // the mark.
  EXPECT_EQ(at(99, 90), mark);            // left of the paint rectangle
  EXPECT_EQ(at(200, 90), mark);           // right of it
  EXPECT_EQ(at(150, 100), mark);          // below it, still inside the frame
  EXPECT_EQ(at(150, 59), mark);           // above it
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

TEST_F(BitmapControlTest, FrameIsFittedToThePartOfTheControlInsideTheWindow) {
  // A control far larger than its 320 x 240 window.
  control_->SetFixedWidth(8000);
  control_->SetFixedHeight(6000);
  // The fixed size takes effect through layout, so the test waits until the control's rectangle
  // reports the new width.
  ASSERT_TRUE(kit_test::RunUntil([&] { return control_->CurrentRect().GetWidth() == 8000; }));
  std::vector<uint8_t> frame = HalvesFrame(640, 480);
  window_->store.PutFrame(frame.data(), 640, 480);
  ASSERT_TRUE(control_->UpdateFrame(window_));
  // Fitted to the visible 320 x 240, not to the 8000 x 6000 control: min(320/640, 240/480) = 0.5
  // gives exactly 320 x 240.
  EXPECT_EQ(control_->FrameWidth(), 320);
  EXPECT_EQ(control_->FrameHeight(), 240);

  // And it is painted over the whole window.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 240);
  cairo_t* cr = cairo_create(surface);
  ui::RenderContext context(surface, cr);
  control_->DoPaint(&context, ui::UiRect(0, 0, 320, 240));
  cairo_surface_flush(surface);
  uint8_t* bits = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  auto at = [&](int x, int y) {
    uint32_t value;
    std::memcpy(&value, bits + y * stride + x * 4, 4);
    return value;
  };
  // The fitted frame fills the whole buffer, red for columns 0 to 159 and blue from 160, so
  // corners and both sides of the centre are checked.
  EXPECT_TRUE(Near(at(2, 2), kRed));
  EXPECT_TRUE(Near(at(150, 120), kRed));
  EXPECT_TRUE(Near(at(170, 120), kBlue));
  EXPECT_TRUE(Near(at(317, 237), kBlue));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

TEST_F(BitmapControlTest, ResetShowsTheNextFrameAndAnEmptyStorePaintsNothing) {
  // With nothing stored, UpdateFrame reports false and the size stays 0.
  EXPECT_FALSE(control_->UpdateFrame(window_));
  EXPECT_EQ(control_->FrameWidth(), 0);
  std::vector<uint8_t> frame = HalvesFrame(64, 48);
  window_->store.PutFrame(frame.data(), 64, 48);
  ASSERT_TRUE(control_->UpdateFrame(window_));
  // ResetFrame zeroes the stamp and the size, so the frame still in the store counts as unseen and
  // the next UpdateFrame takes it again.
  control_->ResetFrame();
  EXPECT_EQ(control_->LastStamp(), 0);
  EXPECT_EQ(control_->FrameWidth(), 0);
  // The same frame again, since nothing was shown after the reset.
  EXPECT_TRUE(control_->UpdateFrame(window_));
}

}  // namespace
