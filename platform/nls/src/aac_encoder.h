// AAC-LC through FFmpeg's own encoder.
#pragma once

#include <string>
#include <vector>

#include "av_util.h"

namespace nls {

// AAC-LC of 16-bit samples, 1024 a frame. Time stamps in samples.
class AacEncoder {
 public:
  static constexpr int kFrameSamples = 1024;
  bool Open(int sample_rate, int channels, int bitrate, std::string* error);
  // Encodes kFrameSamples interleaved 16-bit samples starting at sample `pts`.
  bool Encode(const int16_t* samples, int64_t pts, std::vector<PacketPtr>* out);
  const AVCodecContext* context() const { return codec_.get(); }

 private:
  CodecPtr codec_;
  FramePtr frame_;
};

}  // namespace nls
