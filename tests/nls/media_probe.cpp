/*
 * Reads back what the tests push or record. Probe, CaptureLive and TimestampFps run ffprobe or
 * ffmpeg under a timeout and parse their JSON or CSV output; the rest open the file with
 * libavformat themselves. DecodeFile is the shared decoding loop: FindOnsets and MeasureSound hand
 * it a callback. OnsetFinder keeps its white and pause state between the frames it is fed, so
 * frames must reach it in file order. SummarizePackets reads packets without decoding them.
 * FlashOffsets works on the Onsets that FindOnsets filled, pairing each flash with a beep.
 */
#include "media_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "test_process.h"

namespace nlstest {

Json::Value Probe(const std::string& file) {
  int code = -1;
  const std::string out = qvxtest::RunProgram(
      {"/usr/bin/timeout", "60", "/usr/bin/ffprobe", "-v", "error", "-count_frames",
       "-show_streams", "-show_format", "-of", "json", file},
      {}, &code);
  Json::Value root;
  Json::Reader reader;
  // A failed or timed-out ffprobe (timeout exits non-zero) and output that is not JSON both give a
  // null value, so lookups in it by callers yield null members.
  if (code != 0 || !reader.parse(out, root)) return Json::Value();
  return root;
}

Json::Value StreamOf(const Json::Value& probe, const std::string& type) {
  // The first stream of that type wins; a null probe has no "streams", so the loop does not run.
  for (const Json::Value& stream : probe["streams"])
    if (stream["codec_type"].asString() == type) return stream;
  return Json::Value();
}

bool CaptureLive(const std::string& url, int seconds, const std::string& file) {
  int code = -1;
  // The outer timeout allows 30 seconds beyond the capture length. -rw_timeout is in microseconds,
  // so a read that stalls for 15 s ends ffmpeg. -c copy keeps the packets as sent, without
  // encoding them again.
  qvxtest::RunProgram({"/usr/bin/timeout", std::to_string(seconds + 30), "/usr/bin/ffmpeg",
                       "-nostdin", "-v", "error", "-rw_timeout", "15000000", "-i", url, "-t",
                       std::to_string(seconds), "-c", "copy", "-y", file},
                      {}, &code);
  return code == 0;
}

double CountedFps(const Json::Value& probe) {
  const Json::Value video = StreamOf(probe, "video");
  // ffprobe gives counts and durations as strings; atof turns a missing one into 0.
  const double frames = std::atof(video["nb_read_frames"].asString().c_str());
  // FLV gives no duration a stream, only the file's.
  double duration = std::atof(video["duration"].asString().c_str());
  // A live reader may get sound before the first key frame: count from the video's start.
  if (duration <= 0)
    duration = std::atof(probe["format"]["duration"].asString().c_str()) -
               std::atof(video["start_time"].asString().c_str());
  // E.g. 60 frames over a 3.0 s duration gives 20. A duration still 0 or negative returns 0
  // instead of dividing by it.
  return duration > 0 ? frames / duration : 0;
}

double TimestampFps(const std::string& file) {
  int code = -1;
  const std::string out = qvxtest::RunProgram(
      {"/usr/bin/timeout", "60", "/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0",
       "-show_entries", "packet=pts_time", "-of", "csv=p=0", file},
      {}, &code);
  if (code != 0) return 0;
  std::vector<double> times;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty() && line != "N/A") times.push_back(std::atof(line.c_str()));
  // Fewer than ten timestamps returns 0, which also keeps the steps list below from being empty.
  if (times.size() < 10) return 0;
  std::sort(times.begin(), times.end());  // packets come in decoding order
  std::vector<double> steps;
  for (size_t i = 1; i < times.size(); ++i) steps.push_back(times[i] - times[i - 1]);
  // A partial sort puts the median step at the middle index. E.g. steps of 0.05 with one 0.10 gap
  // from a dropped frame still have a median of 0.05, which gives 20 fps.
  std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
  const double step = steps[steps.size() / 2];
  // Repeated timestamps can make the median step 0; that returns 0 rather than dividing by it.
  return step > 0 ? 1 / step : 0;
}

namespace {

// A picture is white when most of it is bright (the test picture's bars
// average far below).
bool IsWhite(const AVFrame* frame) {
  // Reads every 4th pixel of every 4th row of the first plane as 8-bit values (brightness for YUV
  // pictures). An average above 200 counts as white.
  long long sum = 0, count = 0;
  for (int y = 0; y < frame->height; y += 4)
    for (int x = 0; x < frame->width; x += 4) {
      sum += frame->data[0][y * frame->linesize[0] + x];
      ++count;
    }
  return count > 0 && sum / count > 200;
}

// A flash is a change from not white to white. A beep is a loud sample after at least kPause
// seconds of quiet.
struct OnsetFinder {
  Onsets* out;
  bool was_white = true;         // a file that starts white has no onset there
  double quiet_since = -1;       // start of the current pause, -1 while sounding
  // The shortest quiet span, in seconds, that makes the next loud sample a new beep.
  static constexpr double kPause = 0.3;

  void Picture(const AVFrame* frame, double at) {
    const bool white = IsWhite(frame);
    if (white && !was_white) out->flashes.push_back(at);
    was_white = white;
  }
  void Sound(const AVFrame* frame, double at) {
    // Only planar float sound is read, and only its first channel; other sample formats add no
    // beeps.
    if (frame->format != AV_SAMPLE_FMT_FLTP) return;
    const auto* samples = reinterpret_cast<const float*>(frame->extended_data[0]);
    for (int i = 0; i < frame->nb_samples; ++i) {
      // Each sample gets its own time: e.g. sample 441 of a block at 2.0 s and 44100 Hz is at 2.01
      // s.
      const double t = at + static_cast<double>(i) / frame->sample_rate;
      const float level = std::fabs(samples[i]);
      // Levels between 0.02 and 0.1 neither start nor end a pause, so a tone near those levels
      // does not switch back and forth between quiet and loud.
      if (level > 0.1f) {
        if (quiet_since >= 0 && t - quiet_since >= kPause) out->beeps.push_back(t);
        quiet_since = -1;
      } else if (level < 0.02f && quiet_since < 0) {
        quiet_since = t;
      }
    }
  }
};

// Decodes every stream of `file`, handing each picture and each block of
// sound with its time (seconds) to `on_frame`.
bool DecodeFile(const std::string& file,
                const std::function<void(AVMediaType, const AVFrame*, double)>& on_frame) {
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, file.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(input, nullptr) >= 0;
  // One decoder slot per stream. A stream with no decoder keeps a null slot, and its packets are
  // skipped below.
  std::vector<AVCodecContext*> decoders(input->nb_streams, nullptr);
  for (unsigned i = 0; ok && i < input->nb_streams; ++i) {
    const AVCodecParameters* par = input->streams[i]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) continue;
    decoders[i] = avcodec_alloc_context3(codec);
    // A failed setup leaves ok false. That stops this loop and the read loop, yet the cleanup
    // below still runs.
    ok = avcodec_parameters_to_context(decoders[i], par) >= 0 && avcodec_open2(decoders[i], codec, nullptr) >= 0;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  while (ok && av_read_frame(input, packet) >= 0) {
    AVCodecContext* decoder = decoders[packet->stream_index];
    const AVRational base = input->streams[packet->stream_index]->time_base;
    if (decoder && avcodec_send_packet(decoder, packet) >= 0) {
      while (avcodec_receive_frame(decoder, frame) >= 0) {
        // best_effort_timestamp, in the stream's time base, becomes seconds. The frame is
        // unreferenced after the callback, so the callback must not keep it.
        on_frame(decoder->codec_type, frame, frame->best_effort_timestamp * av_q2d(base));
        av_frame_unref(frame);
      }
    }
    av_packet_unref(packet);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  for (AVCodecContext*& decoder : decoders) avcodec_free_context(&decoder);
  avformat_close_input(&input);
  return ok;
}

}  // namespace

// The onsets are reset first, so a failed read leaves them empty.
bool FindOnsets(const std::string& file, Onsets* onsets) {
  *onsets = Onsets();
  // finder outlives the decode and is captured by reference, so its state carries from frame to
  // frame.
  OnsetFinder finder{onsets};
  return DecodeFile(file, [&finder](AVMediaType type, const AVFrame* frame, double at) {
    if (type == AVMEDIA_TYPE_VIDEO) finder.Picture(frame, at);
    if (type == AVMEDIA_TYPE_AUDIO) finder.Sound(frame, at);
  });
}

bool MeasureSound(const std::string& file, double* peak, double* seconds) {
  *peak = 0;
  *seconds = 0;
  // Seconds are summed from sample counts, not timestamps. Only planar float sound's first channel
  // is read, so other formats leave both outputs at 0.
  return DecodeFile(file, [peak, seconds](AVMediaType type, const AVFrame* frame, double) {
    if (type != AVMEDIA_TYPE_AUDIO || frame->format != AV_SAMPLE_FMT_FLTP) return;
    const auto* samples = reinterpret_cast<const float*>(frame->extended_data[0]);
    for (int i = 0; i < frame->nb_samples; ++i) *peak = std::max(*peak, static_cast<double>(std::fabs(samples[i])));
    *seconds += static_cast<double>(frame->nb_samples) / frame->sample_rate;
  });
}

PacketSummary SummarizePackets(const std::string& file) {
  PacketSummary summary;
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, file.c_str(), nullptr, nullptr) < 0) return summary;
  // Span holds the bytes and the first and last time of one kind of packet. Rate is bits over that
  // time: e.g. 36000 bytes from 0 to 3.0 s gives 96000. No packets, or no time between first and
  // last, gives 0.
  struct Span {
    double bytes = 0, first = -1, last = -1;
    double Rate() const { return last > first ? bytes * 8 / (last - first) : 0; }
  } video, sound;
  if (avformat_find_stream_info(input, nullptr) >= 0) {
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input, packet) >= 0) {
      const AVStream* stream = input->streams[packet->stream_index];
      const AVMediaType type = stream->codecpar->codec_type;
      Span* span = type == AVMEDIA_TYPE_VIDEO ? &video : type == AVMEDIA_TYPE_AUDIO ? &sound : nullptr;
      // Packets without a pts are not counted at all.
      if (span && packet->pts != AV_NOPTS_VALUE) {
        const double at = packet->pts * av_q2d(stream->time_base);
        if (span->first < 0) span->first = at;
        // last is the end of the latest packet (its start plus its duration), so the span includes
        // the final packet.
        span->last = at + packet->duration * av_q2d(stream->time_base);
        span->bytes += packet->size;
        if (span == &video && (packet->flags & AV_PKT_FLAG_KEY)) summary.key_frames.push_back(at);
      }
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&input);
  summary.video_bits_per_second = video.Rate();
  summary.sound_bits_per_second = sound.Rate();
  return summary;
}

std::vector<std::pair<double, double>> FlashOffsets(const Onsets& onsets) {
  std::vector<std::pair<double, double>> offsets;
  // expected is the last accepted offset. It starts at 0, so the first flash pairs with the beep
  // nearest in time.
  double expected = 0;
  for (double flash : onsets.flashes) {
    // A reader that joins during a beep sees its flash but not its onset.
    if (onsets.beeps.empty() || flash < onsets.beeps.front() - 0.5) continue;
    const double* best = nullptr;
    for (const double& beep : onsets.beeps)
      if (!best || std::fabs(flash - beep - expected) < std::fabs(flash - *best - expected)) best = &beep;
    // A flash whose beep is missing is left out rather than paired with
    // the next beep.
    if (std::fabs(flash - *best - expected) > 0.5) continue;
    // E.g. with expected 0.04, a flash at 5.10 and beeps at 4.00 and 5.00: the 4.00 beep is 1.06
    // off expected and the 5.00 beep 0.06, so 5.00 is chosen and 0.10 becomes the new expected.
    expected = flash - *best;
    offsets.emplace_back(flash, expected);
  }
  return offsets;
}

}  // namespace nlstest
