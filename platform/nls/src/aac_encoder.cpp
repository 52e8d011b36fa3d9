/*
 * Opens FFmpeg's AAC encoder for planar float input and allocates one reusable frame of
 * kFrameSamples samples per channel. Encode turns interleaved 16-bit samples into that frame's
 * planes, sends it and collects every ready packet through DrainPackets. Open must have succeeded
 * before Encode is called, since Encode uses codec_ and frame_ without checking them.
 */
#include "aac_encoder.h"

namespace nls {

bool AacEncoder::Open(int sample_rate, int channels, int bitrate, std::string* error) {
  QuietLibraryLogs();
  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!aac) {
    *error = "no AAC encoder";
    return false;
  }
  codec_.reset(avcodec_alloc_context3(aac));
  AVCodecContext* c = codec_.get();
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = sample_rate;
  av_channel_layout_default(&c->ch_layout, channels);
  c->bit_rate = bitrate;
  c->time_base = AVRational{1, sample_rate};
  // Keeps the codec configuration in the context's extradata rather than in each packet, for
  // muxers that write it once in the header.
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = avcodec_open2(c, aac, nullptr);
  if (opened < 0) {
    *error = "cannot open the AAC encoder: " + AvErrorText(opened);
    // Dropping the failed context leaves context() null.
    codec_.reset();
    return false;
  }
  frame_ = NewFrame();
  frame_->format = AV_SAMPLE_FMT_FLTP;
  frame_->nb_samples = kFrameSamples;
  frame_->sample_rate = sample_rate;
  av_channel_layout_copy(&frame_->ch_layout, &c->ch_layout);
  if (av_frame_get_buffer(frame_.get(), 0) < 0) {
    *error = "no memory for sound";
    return false;
  }
  return true;
}

bool AacEncoder::Encode(const int16_t* samples, int64_t pts, std::vector<PacketPtr>* out) {
  // If the encoder still holds a reference to the previous frame's buffers, this gives the frame
  // new ones so the earlier frame is not overwritten.
  if (av_frame_make_writable(frame_.get()) < 0) return false;
  const int channels = codec_->ch_layout.nb_channels;
  for (int c = 0; c < channels; ++c) {
    auto* plane = reinterpret_cast<float*>(frame_->extended_data[c]);
    // Channel c of sample i sits at i * channels + c; with two channels, sample 3 of channel 1 is
    // samples[7]. Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5.
    for (int i = 0; i < kFrameSamples; ++i) plane[i] = samples[i * channels + c] / 32768.0f;
  }
  frame_->pts = pts;
  if (avcodec_send_frame(codec_.get(), frame_.get()) < 0) return false;
  return DrainPackets(codec_.get(), out);
}

}  // namespace nls
