// A push output to an RTMP server that turns slow: it answers late, stops
// taking the stream, or takes it a little at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>

#include "h264_encoder.h"
#include "rtmp_relay.h"
#include "stream_output.h"
#include "test_process.h"
#include "test_rtmp.h"

namespace {

// What a push allows the server for each step.
constexpr int kPushIoTimeoutMs = 5000;
// What these tests allow it, to keep them short.
constexpr int kShortIoTimeoutMs = 2000;

// A push output to `url` of the encoder's video only, connected.
bool ConnectPush(nls::StreamOutput* output, const std::string& url, const nls::H264Encoder& video,
                 int io_timeout_ms, std::string* error) {
  nls::StreamOutput::Options options;
  options.io_timeout_ms = io_timeout_ms;
  options.protocols = "rtmp,rtmps,tcp,tls";
  return output->Open(url, options, video.context(), nullptr, error);
}

// Submits `count` video key frames of `size` bytes, 50 ms apart: one
// picture slice each, as the encoder writes it, of filler.
void SubmitFrames(nls::StreamOutput* output, const AVCodecContext* video, int count, size_t size) {
  static const uint8_t kSliceStart[] = {0, 0, 0, 1, 0x65};
  for (int i = 0; i < count; ++i) {
    nls::PacketPtr packet = nls::NewPacket();
    ASSERT_EQ(av_new_packet(packet.get(), static_cast<int>(size)), 0);
    std::memset(packet->data, 0xAB, size);
    std::memcpy(packet->data, kSliceStart, sizeof kSliceStart);
    packet->pts = packet->dts = av_rescale_q(i * 50, {1, 1000}, video->time_base);
    packet->flags |= AV_PKT_FLAG_KEY;
    output->Submit(nls::StreamOutput::kVideo, packet.get());
  }
}

class SlowServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start()) << server_.ErrorLog();
    std::string error;
    ASSERT_TRUE(video_.Open(320, 240, 20, 92160, &error)) << error;
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << server_.ErrorLog();
  }

  qvxtest::RtmpServer server_;
  nls::H264Encoder video_;
};

// Each step of the connect waits for the server's answer as long as the
// time-out allows, not a thousandth of it.
TEST_F(SlowServerTest, AServerThatAnswersAfterAMomentIsWaitedFor) {
  nlstest::RtmpRelay relay(server_.port());
  ASSERT_TRUE(relay.listening());
  relay.HoldAnswers(400);
  nls::StreamOutput output;
  std::string error;
  ASSERT_TRUE(ConnectPush(&output, relay.Url("late"), video_, kPushIoTimeoutMs, &error)) << error;
  bool failed = false;
  output.Start([&] { failed = true; });
  SubmitFrames(&output, video_.context(), 10, 1000);
  EXPECT_TRUE(output.Close());
  EXPECT_FALSE(failed);
}

// A server that stops taking the stream, or takes it so slowly that one
// write outlasts the time-out, fails the push: the writer gives up on its
// own, and not before the time-out has passed, so that a stop that waits
// for it (the close) never hangs.
TEST_F(SlowServerTest, AWriteThatOutlastsTheTimeOutFailsThePush) {
  struct Peer {
    const char* what;
    const char* stream;  // one each: the server may not yet have ended the last one's
    size_t bytes;        // taken every `every_ms`
    int every_ms;
  } peers[] = {
      {"takes nothing", "stalled", 0, 0},
      // About a megabyte a second: never idle for long, but a frame of
      // 4 MB outlasts the time-out.
      {"takes a little at a time", "throttled", 100 * 1024, 100},
  };
  for (const Peer& peer : peers) {
    SCOPED_TRACE(peer.what);
    nlstest::RtmpRelay relay(server_.port());
    ASSERT_TRUE(relay.listening());
    nls::StreamOutput output;
    std::string error;
    ASSERT_TRUE(ConnectPush(&output, relay.Url(peer.stream), video_, kShortIoTimeoutMs, &error)) << error;
    std::atomic<int64_t> failed_at{0};
    output.Start([&] { failed_at = nls::SteadyMs(); });
    relay.Throttle(peer.bytes, peer.every_ms);
    const int64_t slow_since = nls::SteadyMs();
    SubmitFrames(&output, video_.context(), 12, 4 << 20);
    // A hang guard, far beyond the time-out.
    ASSERT_TRUE(qvxtest::WaitUntil([&] { return failed_at != 0; }, std::chrono::seconds(40)));
    EXPECT_GE(failed_at - slow_since, kShortIoTimeoutMs) << "the relay's connection ended: " << relay.Ends();
    EXPECT_FALSE(output.Close());
  }
}

}  // namespace
