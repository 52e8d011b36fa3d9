// The live push's cost and delay. CPU: the service pushing a synthetic
// camera and the tone at 320x240, 20 fps, against the ffmpeg command line
// doing the same capture (a generated picture and tone), encode and push, in
// the same run. Delay: from the moment a frame is encoded to the moment a
// low-delay RTMP reader has it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "nls_test_client.h"
#include "test_process.h"
#include "test_rtmp.h"

namespace {

constexpr int kSeconds = 6;

double CpuSeconds(const rusage& r) {
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double SelfCpu() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return CpuSeconds(r);
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Push {
  NlssServiceHandle service = nullptr;
  bool Open(const std::string& url) {
    setenv("QUORVEX_TEST_CAMERAS", "Bench Camera", 1);
    setenv("QUORVEX_TEST_MICROPHONES", "Bench Tone", 1);
    service = nlstest::StartService(url);
    if (!service) return false;
    Nlss_StartVideoPreview(service);
    return nlstest::OpenCapturingCamera(service, "synthetic:Bench Camera", 1) &&
           nlstest::OpenFirstMicrophone(service);
  }
  ~Push() {
    if (service) Nlss_Destroy(service);
  }
};

double FfmpegPushCpu(const std::string& url) {
  const std::vector<std::string> argv = {
      "/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
      "testsrc=size=640x480:rate=20", "-re", "-f", "lavfi", "-i", "sine=f=440:r=44100",
      "-t", std::to_string(kSeconds), "-vf", "scale=320:240", "-c:v", "libx264", "-preset",
      "veryfast", "-tune", "zerolatency", "-b:v", "92160", "-g", "40", "-bf", "0", "-c:a",
      "aac", "-ac", "1", "-b:a", "64000", "-f", "flv", url};
  const pid_t pid = qvxtest::Spawn(argv);
  if (pid <= 0) return -1;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  return CpuSeconds(usage);
}

void BM_PushCpuAgainstFfmpeg(benchmark::State& state) {
  qvxtest::RtmpServer server;
  if (!server.Start()) {
    state.SkipWithError("nginx-rtmp did not start");
    return;
  }
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    {
      Push push;
      if (!push.Open(server.Url("ours"))) {
        state.SkipWithError("the service did not open");
        return;
      }
      const double before = SelfCpu();
      if (Nlss_StartLiveStream(push.service) != 0) {
        state.SkipWithError("the push did not start");
        return;
      }
      std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
      Nlss_StopLiveStream(push.service);
      ours = SelfCpu() - before;
    }
    theirs = FfmpegPushCpu(server.Url("theirs"));
  }
  state.counters["ours_cpu_pct"] = 100 * ours / kSeconds;
  state.counters["ffmpeg_cpu_pct"] = 100 * theirs / kSeconds;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_PushCpuAgainstFfmpeg)->Iterations(1)->Unit(benchmark::kSecond);

// The sampler runs in the same tick as the encoder, just before it: its
// call times give the encode time of every frame after the push started.
std::mutex g_ticks_mutex;
std::vector<int64_t> g_ticks;
void OnTick(NlssServiceHandle, NlssVideoFrame*) {
  std::lock_guard<std::mutex> lock(g_ticks_mutex);
  g_ticks.push_back(NowMs());
}

void BM_PushDelayToALowDelayReader(benchmark::State& state) {
  qvxtest::RtmpServer server;
  if (!server.Start()) {
    state.SkipWithError("nginx-rtmp did not start");
    return;
  }
  std::vector<int64_t> delays;
  for (auto _ : state) {
    Push push;
    if (!push.Open(server.Url("delay"))) {
      state.SkipWithError("the service did not open");
      return;
    }
    Nlss_SetVideoSamplerCB(push.service, OnTick);
    const int64_t asked_at = NowMs();
    if (Nlss_StartLiveStream(push.service) != 0) {
      state.SkipWithError("the push did not start");
      return;
    }
    const int64_t live_at = NowMs();
    AVFormatContext* reader = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "fflags", "nobuffer", 0);
    av_dict_set(&options, "flags", "low_delay", 0);
    av_dict_set(&options, "rw_timeout", "10000000", 0);
    if (avformat_open_input(&reader, server.Url("delay").c_str(), nullptr, &options) < 0) {
      av_dict_free(&options);
      state.SkipWithError("the reader did not connect");
      return;
    }
    av_dict_free(&options);
    AVPacket* packet = av_packet_alloc();
    std::vector<std::pair<int64_t, int64_t>> arrivals;  // pts ms, arrival ms
    while (NowMs() - live_at < kSeconds * 1000 && av_read_frame(reader, packet) >= 0) {
      const AVStream* stream = reader->streams[packet->stream_index];
      if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        arrivals.emplace_back(av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000}),
                              NowMs());
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&reader);
    // Time 0 of the stream is the tick that first found the push running:
    // one that began while the start returned, or the next. Of those, the
    // latest that no frame arrives before is the one (the sampler runs a
    // moment after its tick began, hence a few milliseconds of slack).
    std::vector<int64_t> candidates;
    {
      std::lock_guard<std::mutex> lock(g_ticks_mutex);
      for (int64_t t : g_ticks)
        if (t >= asked_at && t <= live_at + 100) candidates.push_back(t);
      g_ticks.clear();
    }
    int64_t start = -1;
    for (auto c = candidates.rbegin(); c != candidates.rend() && start < 0; ++c) {
      bool causal = true;
      for (const auto& [pts, at] : arrivals) causal = causal && at >= *c + pts - 5;
      if (causal) start = *c;
    }
    if (start < 0) {
      state.SkipWithError("no tick fits the stream's time");
      return;
    }
    for (const auto& [pts, at] : arrivals) delays.push_back(at - (start + pts));
  }
  if (delays.empty()) {
    state.SkipWithError("the reader got no video");
    return;
  }
  std::sort(delays.begin(), delays.end());
  state.counters["frames"] = static_cast<double>(delays.size());
  state.counters["delay_median_ms"] = static_cast<double>(delays[delays.size() / 2]);
  state.counters["delay_p90_ms"] = static_cast<double>(delays[delays.size() * 9 / 10]);
}
BENCHMARK(BM_PushDelayToALowDelayReader)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
