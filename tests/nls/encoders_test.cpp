// The encoders alone: what they produce decodes back to what went in.
#include <gtest/gtest.h>

#include <cmath>

#include "aac_encoder.h"
#include "aac_fill.h"
#include "h264_encoder.h"
#include "picture_converter.h"

namespace {

// Builds a BGRA picture whose blue byte is x plus shift, green byte is the row y, red is fixed at
// 128 and alpha is opaque. The uint8_t casts wrap values modulo 256, so shifting by i*4 makes each
// frame differ from the one before.
nls::VideoPicture Gradient(int width, int height, int shift) {
  nls::VideoPicture p;
  p.width = width;
  p.height = height;
  p.bgra.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Pixels are packed row by row at four bytes each, so pixel (x, y) starts at byte (y*width +
      // x)*4. For example, (10, 100) in a 320-wide picture starts at byte 128040.
      uint8_t* px = &p.bgra[(static_cast<std::size_t>(y) * width + x) * 4];
      px[0] = static_cast<uint8_t>(x + shift);
      px[1] = static_cast<uint8_t>(y);
      px[2] = 128;
      px[3] = 255;
    }
  return p;
}

// width, height, rate and channels are overwritten on every frame, so they describe the last
// decoded frame. frames counts all decoded frames.
struct Decoded {
  int frames = 0;
  int width = 0, height = 0;
  int channels = 0, rate = 0;
  double peak = 0;
  std::vector<float> samples;  // the first channel, all of it
};

// Opens a decoder set up from the encoder's context, feeds it the packets in order, then flushes
// it. Each ASSERT here returns only from this helper, so the calling test still runs its later
// checks on whatever was decoded.
void DecodeAll(AVCodecID id, const AVCodecContext* encoder, const std::vector<nls::PacketPtr>& packets,
               Decoded* out) {
  const AVCodec* codec = avcodec_find_decoder(id);
  ASSERT_NE(codec, nullptr);
  nls::CodecPtr decoder(avcodec_alloc_context3(codec));
  // The parameter sets travel in the stream header (extradata), as in FLV.
  decoder->extradata = static_cast<uint8_t*>(av_mallocz(encoder->extradata_size + AV_INPUT_BUFFER_PADDING_SIZE));
  // The buffer has AV_INPUT_BUFFER_PADDING_SIZE extra zeroed bytes, as FFmpeg expects for
  // extradata; only the real bytes are copied.
  memcpy(decoder->extradata, encoder->extradata, encoder->extradata_size);
  decoder->extradata_size = encoder->extradata_size;
  // Only the AAC decoder is given a sample rate and channel layout. For H.264 the picture size
  // comes from the parameter sets.
  if (id == AV_CODEC_ID_AAC) {
    decoder->sample_rate = encoder->sample_rate;
    av_channel_layout_copy(&decoder->ch_layout, &encoder->ch_layout);
  }
  ASSERT_EQ(avcodec_open2(decoder.get(), codec, nullptr), 0);
  nls::FramePtr frame = nls::NewFrame();
  // Pulls every frame the decoder has ready; avcodec_receive_frame returns nonzero once it needs
  // more input or is fully drained.
  auto drain = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      ++out->frames;
      out->width = frame->width;
      out->height = frame->height;
      out->rate = frame->sample_rate;
      out->channels = frame->ch_layout.nb_channels;
      // Past the encoder's start-up frames.
      if (frame->format == AV_SAMPLE_FMT_FLTP) {
        const auto* first = reinterpret_cast<const float*>(frame->data[0]);
        out->samples.insert(out->samples.end(), first, first + frame->nb_samples);
      }
      // frames already counts the current frame, so the peak starts at the fourth decoded frame,
      // while the samples above are taken from every frame.
      if (frame->format == AV_SAMPLE_FMT_FLTP && out->frames > 3)
        for (int i = 0; i < frame->nb_samples; ++i)
          out->peak = std::max(out->peak, std::fabs(double(reinterpret_cast<float*>(frame->data[0])[i])));
      // Releases the frame's buffers before the next receive reuses the same frame.
      av_frame_unref(frame.get());
    }
  };
  for (const nls::PacketPtr& p : packets) {
    ASSERT_EQ(avcodec_send_packet(decoder.get(), p.get()), 0);
    drain();
  }
  // A null packet starts draining, so frames the decoder still holds come out in the final drain.
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
}

TEST(H264Encoder, EncodesLowDelayFramesThatDecodeAtThePushSize) {
  nls::H264Encoder encoder;
  std::string error;
  ASSERT_TRUE(encoder.Open(320, 240, 20, 92160, &error)) << error;
  EXPECT_GT(encoder.context()->extradata_size, 0);
  nls::PictureConverter converter(320, 240);
  nls::FramePtr yuv = nls::NewFrame();
  std::vector<nls::PacketPtr> packets;
  int key_frames = 0;
  for (int i = 0; i < 80; ++i) {
    const nls::VideoPicture picture = Gradient(320, 240, i * 4);
    ASSERT_TRUE(converter.ToYuv420(picture, yuv.get()));
    const std::size_t before = packets.size();
    // Frame 30 is the only one with the key-frame request set.
    ASSERT_TRUE(encoder.Encode(yuv.get(), i * 50, i == 30, &packets));
    // No look-ahead: every frame comes out as it goes in.
    ASSERT_EQ(packets.size(), before + 1) << "frame " << i;
    EXPECT_EQ(packets.back()->pts, i * 50);
    EXPECT_EQ(packets.back()->dts, i * 50);
    if (packets.back()->flags & AV_PKT_FLAG_KEY) ++key_frames;
  }
  EXPECT_TRUE(packets.front()->flags & AV_PKT_FLAG_KEY);
  EXPECT_TRUE(packets[30]->flags & AV_PKT_FLAG_KEY) << "a requested key frame";
  // Every second (20 frames) from the first, and from the requested one on.
  EXPECT_TRUE(packets[20]->flags & AV_PKT_FLAG_KEY);
  EXPECT_TRUE(packets[50]->flags & AV_PKT_FLAG_KEY);
  EXPECT_TRUE(packets[70]->flags & AV_PKT_FLAG_KEY);
  // Five key frames: 0 and 20 from the start, 30 on request, then 50 and 70 counted on from 30, so
  // 40 and 60 are not key frames.
  EXPECT_EQ(key_frames, 5);
  Decoded decoded;
  DecodeAll(AV_CODEC_ID_H264, encoder.context(), packets, &decoded);
  EXPECT_EQ(decoded.frames, 80);
  EXPECT_EQ(decoded.width, 320);
  EXPECT_EQ(decoded.height, 240);
}

TEST(AacEncoder, EncodesMonoAt44100ThatDecodesToTheTone) {
  nls::AacEncoder encoder;
  std::string error;
  ASSERT_TRUE(encoder.Open(44100, 1, 64000, &error)) << error;
  std::vector<int16_t> block(nls::AacEncoder::kFrameSamples);
  std::vector<nls::PacketPtr> packets;
  for (int b = 0; b < 40; ++b) {
    for (int i = 0; i < nls::AacEncoder::kFrameSamples; ++i)
      block[i] = static_cast<int16_t>(8192 * std::sin(2 * M_PI * 440 * (b * 1024 + i) / 44100.0));
    ASSERT_TRUE(encoder.Encode(block.data(), b * 1024, &packets));
  }
  // Allows up to five of the 40 blocks to have produced no packet yet.
  ASSERT_GE(packets.size(), 35u);
  Decoded decoded;
  DecodeAll(AV_CODEC_ID_AAC, encoder.context(), packets, &decoded);
  EXPECT_EQ(decoded.rate, 44100);
  EXPECT_EQ(decoded.channels, 1);
  EXPECT_GE(decoded.frames, 35);
  EXPECT_NEAR(decoded.peak, 0.25, 0.05);
}

TEST(AacFill, PaddedFramesDecodeToTheSameSound) {
  nls::AacEncoder encoder;
  std::string error;
  ASSERT_TRUE(encoder.Open(44100, 1, 64000, &error)) << error;
  std::vector<int16_t> block(nls::AacEncoder::kFrameSamples);
  std::vector<nls::PacketPtr> packets, padded;
  // Silence, the tone, silence again.
  for (int b = 0; b < 60; ++b) {
    for (int i = 0; i < nls::AacEncoder::kFrameSamples; ++i)
      block[i] = b >= 20 && b < 40 ? static_cast<int16_t>(8192 * std::sin(2 * M_PI * 440 * (b * 1024 + i) / 44100.0)) : 0;
    ASSERT_TRUE(encoder.Encode(block.data(), b * 1024, &packets));
  }
  int grown = 0;
  for (const nls::PacketPtr& p : packets) {
    padded.emplace_back(av_packet_clone(p.get()));
    // 186 bytes a frame is 64,000 bit/s.
    if (nls::PadAacFrame(padded.back().get(), 186)) {
      ++grown;
      EXPECT_GE(padded.back()->size, 185);
      EXPECT_LE(padded.back()->size, 186);
    } else {
      EXPECT_EQ(padded.back()->size, p->size);
    }
  }
  EXPECT_GE(grown, 30) << "the silent frames at least";
  // Asking for the packet's current size leaves nothing to add, so false is expected.
  EXPECT_FALSE(nls::PadAacFrame(padded.back().get(), padded.back()->size)) << "nothing to grow";
  Decoded plain, filled;
  // Both lists are decoded with the same encoder extradata; equal sample vectors show the padding
  // changed no decoded audio.
  DecodeAll(AV_CODEC_ID_AAC, encoder.context(), packets, &plain);
  DecodeAll(AV_CODEC_ID_AAC, encoder.context(), padded, &filled);
  ASSERT_EQ(plain.frames, filled.frames);
  EXPECT_EQ(plain.samples, filled.samples);
  EXPECT_NEAR(filled.peak, 0.25, 0.05);
}

TEST(PictureConverter, FitsToThePushSizeAndFillsBlackWithoutAPicture) {
  nls::PictureConverter converter(320, 240);
  nls::VideoPicture out;
  // A null source yields a black picture at the push size: blue byte 0 and alpha 255.
  ASSERT_TRUE(converter.ToPushSize(nullptr, &out));
  ASSERT_EQ(out.bgra.size(), 320u * 240 * 4);
  EXPECT_EQ(out.bgra[0], 0);
  EXPECT_EQ(out.bgra[3], 255);
  const nls::VideoPicture big = Gradient(640, 480, 0);
  // The 640x480 source is scaled to half size in each axis.
  ASSERT_TRUE(converter.ToPushSize(&big, &out));
  EXPECT_EQ(out.width, 320);
  EXPECT_EQ(out.height, 240);
  // The green channel follows the source row: row 100 comes from about row 200.
  EXPECT_NEAR(out.bgra[(100 * 320 + 10) * 4 + 1], 200, 3);
}

}  // namespace
