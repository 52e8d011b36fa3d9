// Cameras and microphones alone: the synthetic camera through the capture
// path, a camera that ends, the tone microphone and the device lists.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "audio_input.h"
#include "camera_source.h"
#include "media_clock.h"
#include "microphone_source.h"
#include "test_env.h"
#include "test_process.h"
#include "video_input.h"

namespace {

using namespace std::chrono_literals;

struct Captured {
  std::mutex mutex;
  std::vector<nls::VideoPicture> pictures;
  std::atomic<int> ended{0};
};

std::unique_ptr<nls::CameraSource> OpenCamera(const std::string& path, int level) {
  std::string error;
  auto input = nls::OpenVideoInput(path, level, 20, &error);
  if (!input) return nullptr;
  return std::make_unique<nls::CameraSource>(std::move(input), nullptr);
}

void StartInto(nls::CameraSource* camera, Captured* captured) {
  ASSERT_TRUE(camera->Start(
      [captured](const nls::VideoPicture& p) {
        std::lock_guard<std::mutex> lock(captured->mutex);
        if (captured->pictures.size() < 10) captured->pictures.push_back(p);
      },
      [captured] { ++captured->ended; }));
}

// B, G, R of a BGRA picture's pixel.
std::array<int, 3> Pixel(const nls::VideoPicture& p, int x, int y) {
  const uint8_t* px = &p.bgra[(static_cast<std::size_t>(y) * p.width + x) * 4];
  return {px[0], px[1], px[2]};
}

bool Near(std::array<int, 3> got, std::array<int, 3> want) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > 12) return false;
  return true;
}

TEST(SyntheticCamera, DeliversMovingColourBarsAtTheLevelsSize) {
  qvxtest::ScopedEnv cameras("QUORVEX_TEST_CAMERAS", "Bars; Other");
  struct Case {
    int level, width, height;
  } cases[] = {{0, 320, 240}, {1, 640, 480}, {4, 640, 480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    auto camera = OpenCamera("[DevicePath]synthetic:Bars", c.level);
    ASSERT_TRUE(camera);
    Captured captured;
    StartInto(camera.get(), &captured);
    ASSERT_TRUE(qvxtest::WaitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(captured.mutex);
          return captured.pictures.size() >= 3;
        },
        10s));
    ASSERT_NE(camera->Newest(), nullptr);
    camera->Stop();
    EXPECT_EQ(camera->Newest(), nullptr);
    EXPECT_EQ(captured.ended, 0);
    const nls::VideoPicture& first = captured.pictures[0];
    ASSERT_EQ(first.width, c.width);
    ASSERT_EQ(first.height, c.height);
    // Bars left to right (B, G, R): white, yellow, cyan, green, magenta, red,
    // blue, black; sampled near the top, above the moving square.
    const std::array<int, 3> bars[8] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0},
                                        {0, 255, 0},     {255, 0, 255}, {0, 0, 255},
                                        {255, 0, 0},     {0, 0, 0}};
    for (int bar = 0; bar < 8; ++bar) {
      const int x = c.width * bar / 8 + c.width / 16;
      EXPECT_TRUE(Near(Pixel(first, x, 4), bars[bar])) << "bar " << bar;
    }
    // The square moves: two pictures differ in the middle rows.
    EXPECT_NE(captured.pictures[0].bgra, captured.pictures[2].bgra);
  }
}

TEST(SyntheticCamera, UnlistedNamesAndMissingDevicesDoNotOpen) {
  qvxtest::ScopedEnv cameras("QUORVEX_TEST_CAMERAS", "Bars");
  std::string error;
  EXPECT_EQ(nls::OpenVideoInput("synthetic:Nobody", 0, 20, &error), nullptr);
  EXPECT_EQ(nls::OpenVideoInput("[DevicePath]/dev/video-none", 0, 20, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST(SyntheticCamera, ACameraThatEndsSaysSoOnce) {
  qvxtest::ScopedEnv cameras("QUORVEX_TEST_CAMERAS", "Short");
  qvxtest::ScopedEnv end("QUORVEX_TEST_CAMERA_END_AFTER", "3");
  auto camera = OpenCamera("synthetic:Short", 0);
  ASSERT_TRUE(camera);
  Captured captured;
  StartInto(camera.get(), &captured);
  ASSERT_TRUE(qvxtest::WaitUntil([&] { return captured.ended == 1; }, 10s));
  EXPECT_FALSE(camera->capturing());
  EXPECT_EQ(camera->Newest(), nullptr);
  EXPECT_EQ(captured.pictures.size(), 3u);
  camera->Stop();
  EXPECT_EQ(captured.ended, 1);
}

TEST(ToneMicrophone, GivesA440HzToneAt44100Mono) {
  qvxtest::ScopedEnv microphones("QUORVEX_TEST_MICROPHONES", "Tone");
  std::string error;
  auto input = nls::OpenAudioInput("synthetic:Tone", 44100, 1, &error);
  ASSERT_TRUE(input) << error;
  nls::MicrophoneSource microphone(std::move(input), nullptr);
  const int64_t started_us = nls::MediaNowUs();
  ASSERT_TRUE(microphone.Start(nullptr));
  ASSERT_TRUE(qvxtest::WaitUntil([&] { return microphone.Available() >= 44100 / 2; }, 10s));
  std::vector<int16_t> samples(44100 / 2);
  int64_t first_sample = 0;
  ASSERT_TRUE(microphone.Take(samples.data(), static_cast<int>(samples.size()), &first_sample));
  microphone.Stop();
  // The first sample was taken as the capture began.
  EXPECT_NEAR(static_cast<double>(first_sample) / 44100 - started_us / 1e6, 0, 0.1);
  int crossings = 0, peak = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  }
  // Half a second of 440 Hz crosses zero about 440 times.
  EXPECT_NEAR(crossings, 440, 6);
  EXPECT_NEAR(peak, 8192, 100);
  microphone.Clear();
  EXPECT_EQ(microphone.Available(), 0);
}

// A microphone that gives one block of a tone each time the test lets it,
// stamped by a sample clock that runs `clock` times too fast, and that
// stalls once for `stall_us` before block `stall_at`.
class SteppedTone : public nls::AudioInput {
 public:
  SteppedTone(double clock, int stall_at, int64_t stall_us)
      : clock_(clock), stall_at_(stall_at), stall_us_(stall_us) {}

  bool Read(AVFrame* frame) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return stop_ || allowed_ > produced_; });
    if (stop_) return false;
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = 44100;
    frame->nb_samples = kBlock;
    av_channel_layout_default(&frame->ch_layout, 1);
    if (av_frame_get_buffer(frame, 0) < 0) return false;
    auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
    for (int i = 0; i < kBlock; ++i)
      samples[i] = static_cast<int16_t>(8192 * std::sin(2 * M_PI * 440 * double(produced_ * kBlock + i) / 44100));
    frame->pts = BlockTime(produced_);
    ++produced_;
    return true;
  }
  void Interrupt() override {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }
  // Lets one block through and waits until the source has kept it (it
  // asks for the next).
  bool Step() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++allowed_;
    changed_.notify_all();
    return changed_.wait_for(lock, 10s, [this] { return entered_ > allowed_; });
  }
  // When block `n` was taken, in microseconds.
  int64_t BlockTime(long long n) const {
    return static_cast<int64_t>(double(n) * kBlock * 1e6 / (44100 * clock_)) + (n >= stall_at_ ? stall_us_ : 0);
  }

  static constexpr int kBlock = 1024;

 private:
  const double clock_;
  const int stall_at_;
  const int64_t stall_us_;
  std::mutex mutex_;
  std::condition_variable changed_;
  long long entered_ = 0, allowed_ = 0, produced_ = 0;
  bool stop_ = false;
};

TEST(MicrophoneSource, KeepsToTheCaptureTimesOfAMicrophoneWhoseClockIsOff) {
  struct Case {
    double clock;
    int stall_at;
    int64_t stall_us;
  } cases[] = {{1.005, 1 << 30, 0}, {0.995, 1 << 30, 0}, {1.0, 1000, 1000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "clock " << c.clock << ", stall " << c.stall_us);
    auto input = std::make_unique<SteppedTone>(c.clock, c.stall_at, c.stall_us);
    SteppedTone* tone = input.get();
    nls::MicrophoneSource microphone(std::move(input), nullptr);
    ASSERT_TRUE(microphone.Start(nullptr));
    std::vector<int16_t> block(1024);
    int64_t first_sample = 0;
    double worst_ms = 0;
    // A minute of sound; a 0.5 % clock is 300 ms off by then.
    const int blocks = static_cast<int>(60 * 44100 * c.clock / SteppedTone::kBlock);
    for (int n = 0; n < blocks; ++n) {
      ASSERT_TRUE(tone->Step());
      while (microphone.Available() >= 2048) ASSERT_TRUE(microphone.Take(block.data(), 1024, &first_sample));
      // The sound kept ends with the block just taken.
      const int64_t end_sample = first_sample + 1024 + microphone.Available();
      const double end_ms = tone->BlockTime(n) / 1000.0 + SteppedTone::kBlock * 1000.0 / (44100 * c.clock);
      if (n > 100) worst_ms = std::max(worst_ms, std::fabs(end_sample * 1000.0 / 44100 - end_ms));
    }
    microphone.Stop();
    // The resampler's filter holds back a few samples; the rest is
    // jitter below which nothing is corrected.
    EXPECT_LT(worst_ms, 30);
  }
}

TEST(DeviceMicrophone, TheAlsaPathReadsADeviceAndStopsAtOnce) {
  // ALSA's null device stands for a sound card: it gives samples at once.
  std::string error;
  auto input = nls::OpenAudioInput("alsa:null", 44100, 1, &error);
  ASSERT_TRUE(input) << error;
  nls::MicrophoneSource microphone(std::move(input), nullptr);
  std::atomic<int> ended{0};
  ASSERT_TRUE(microphone.Start([&] { ++ended; }));
  ASSERT_TRUE(qvxtest::WaitUntil([&] { return microphone.Available() >= 4410; }, 10s));
  microphone.Stop();
  EXPECT_FALSE(microphone.capturing());
  EXPECT_EQ(ended, 0);
  std::vector<int16_t> samples(1024);
  int64_t first_sample = 0;
  EXPECT_TRUE(microphone.Take(samples.data(), 1024, &first_sample));
  EXPECT_EQ(nls::OpenAudioInput("alsa:no-such-device", 44100, 1, &error), nullptr);
}

TEST(MicrophoneList, TestMicrophonesTakeThePlaceOfTheMachines) {
  {
    qvxtest::ScopedEnv microphones("QUORVEX_TEST_MICROPHONES", "Tone A; Tone B");
    const auto list = nls::ListMicrophones();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Tone A");
    EXPECT_EQ(list[0].path, "synthetic:Tone A");
    EXPECT_EQ(list[1].path, "synthetic:Tone B");
  }
  {
    qvxtest::ScopedEnv none("QUORVEX_TEST_MICROPHONES", "");
    EXPECT_TRUE(nls::ListMicrophones().empty());
  }
  std::string error;
  EXPECT_EQ(nls::OpenAudioInput("synthetic:Tone A", 44100, 1, &error), nullptr);
  EXPECT_EQ(nls::OpenAudioInput("/dev/dsp", 44100, 1, &error), nullptr);
}

TEST(CameraList, SyntheticCamerasFollowTheDevices) {
  qvxtest::ScopedEnv cameras("QUORVEX_TEST_CAMERAS", "One;Two");
  const auto list = nls::ListCameras();
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[list.size() - 2].path, "synthetic:One");
  EXPECT_EQ(list.back().name, "Two");
}

}  // namespace
