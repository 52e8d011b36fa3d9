/*
 * Helpers shared by the encoders and the device inputs: error text, draining an encoder's packets,
 * one-time device registration, and polling non-blocking device reads. IoDeadline's callback lets
 * a blocking FFmpeg call be abandoned after a timeout or on request.
 */
#include "av_util.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

#include <mutex>
#include <thread>

namespace nls {

std::string AvErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

bool DrainPackets(AVCodecContext* codec, std::vector<PacketPtr>* out) {
  for (;;) {
    PacketPtr packet = NewPacket();
    const int got = avcodec_receive_packet(codec, packet.get());
    // EAGAIN means the encoder needs more input and EOF means it has been flushed; both end the
    // drain normally.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return false;
    out->push_back(std::move(packet));
  }
}

void EnsureDevicesRegistered() {
  // call_once makes concurrent first callers register only once.
  static std::once_flag once;
  std::call_once(once, [] {
    QuietLibraryLogs();
    avdevice_register_all();
  });
}

void QuietLibraryLogs() { av_log_set_level(AV_LOG_ERROR); }

bool ReadDevicePacket(AVFormatContext* input, AVPacket* packet, const IoDeadline& io,
                      int stall_ms) {
  const int64_t give_up = SteadyMs() + stall_ms;
  for (;;) {
    if (io.abort) return false;
    const int result = av_read_frame(input, packet);
    if (result >= 0) return true;
    // Only EAGAIN is retried. stall_ms is counted from the start of this call, so each call gets
    // its own full wait.
    if (result != AVERROR(EAGAIN) || SteadyMs() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

namespace {
int IoInterrupted(void* opaque) {
  auto* d = static_cast<IoDeadline*>(opaque);
  if (d->abort) return 1;
  const int64_t deadline = d->deadline;
  // Returning nonzero makes FFmpeg abandon the blocking call. The deadline is read once, because
  // another thread may Disarm it between the check and the comparison.
  return deadline != 0 && SteadyMs() > deadline ? 1 : 0;
}
}  // namespace

AVIOInterruptCB IoDeadline::Callback() {
  AVIOInterruptCB cb;
  cb.callback = IoInterrupted;
  cb.opaque = this;
  return cb;
}

}  // namespace nls
