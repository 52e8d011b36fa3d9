// H.264 through libx264, tuned for live pushing: no B-frames, no look-ahead,
// a key frame every second or on request. Time stamps in milliseconds.
#pragma once

#include <string>
#include <vector>

#include "av_util.h"

namespace nls {

class H264Encoder {
 public:
  bool Open(int width, int height, int fps, int bitrate, std::string* error);
  // Encodes a YUV 4:2:0 frame of the opened size shown at `pts_ms`; the
  // packets that come out are appended to `out`.
  bool Encode(AVFrame* yuv420p, int64_t pts_ms, bool key_frame, std::vector<PacketPtr>* out);
  const AVCodecContext* context() const { return codec_.get(); }

 private:
  CodecPtr codec_;
};

}  // namespace nls
