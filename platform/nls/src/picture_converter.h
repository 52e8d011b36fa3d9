// Fits camera pictures to the push size: BGRA for the preview and sampler,
// YUV 4:2:0 for the encoder. A missing picture becomes black.
#pragma once

#include "av_util.h"
#include "camera_source.h"

namespace nls {

class PictureConverter {
 public:
  PictureConverter(int width, int height);
  // `in` scaled (stretched) to the push size; black when `in` is null.
  bool ToPushSize(const VideoPicture* in, VideoPicture* out);
  // A push-size BGRA picture into `yuv` (allocated here once).
  bool ToYuv420(const VideoPicture& in, AVFrame* yuv);

 private:
  const int width_, height_;
  ScalePtr scale_;
  ScalePtr to_yuv_;
};

}  // namespace nls
