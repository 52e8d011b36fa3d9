// Owners and small helpers for FFmpeg's objects.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace nls {

struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct InputClose {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct ScaleFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct ResampleFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using ScalePtr = std::unique_ptr<SwsContext, ScaleFree>;
using ResamplePtr = std::unique_ptr<SwrContext, ResampleFree>;

inline FramePtr NewFrame() { return FramePtr(av_frame_alloc()); }
inline PacketPtr NewPacket() { return PacketPtr(av_packet_alloc()); }

std::string AvErrorText(int error);

// Appends every packet the encoder has ready; false on an encoder error.
bool DrainPackets(AVCodecContext* codec, std::vector<PacketPtr>* out);

// Registers libavdevice's inputs once.
void EnsureDevicesRegistered();
// FFmpeg logs errors only (encoders are chatty at their default level).
void QuietLibraryLogs();

// Milliseconds of a steady clock.
inline int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// An interrupt callback for blocking FFmpeg I/O: gives up once `deadline`
// (steady milliseconds, 0 = none) has passed or `abort` is set.
struct IoDeadline {
  std::atomic<int64_t> deadline{0};
  std::atomic<bool> abort{false};
  void Arm(int64_t timeout_ms) { deadline = SteadyMs() + timeout_ms; }
  void Disarm() { deadline = 0; }
  AVIOInterruptCB Callback();
};

// Reads the next packet of a device opened with AVFMT_FLAG_NONBLOCK,
// waiting in short steps: false once `io.abort` is set, the device fails,
// or it has given nothing for `stall_ms`.
bool ReadDevicePacket(AVFormatContext* input, AVPacket* packet, const IoDeadline& io,
                      int stall_ms);

}  // namespace nls
