// Finding the snapshot's JPEG encoder by MIME type.
#include <gtest/gtest.h>

#include "Video/EncoderClsid.h"

namespace {

// Matching ignores case and accepts image/jpg, but needs the whole type: the shorter image/jpe and
// the longer image/jpegx find no encoder, and the CLSID is checked only when one is found.
TEST(GetEncoderClsid, JpegIsFoundWhateverTheCaseAndForImageJpg) {
  const struct {
    const wchar_t* mime;
    bool found;
  } cases[] = {
      {L"image/jpeg", true}, {L"IMAGE/JPEG", true}, {L"Image/Jpeg", true}, {L"image/jpg", true},
      {L"image/png", false}, {L"image/jpe", false},  {L"image/jpegx", false}, {L"", false},
  };
  for (const auto& c : cases) {
    CLSID clsid{nullptr};
    EXPECT_EQ(GetEncoderClsid(c.mime, &clsid), c.found) << c.mime;
    if (c.found) {
      EXPECT_TRUE(clsid == Gdiplus::CLSID_JpegEncoder) << c.mime;
    }
  }
}

}  // namespace
