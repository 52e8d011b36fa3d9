// One muxed output of the encoded streams: the RTMP push (FLV over RTMP) or
// a recording file (FLV or MP4). Packets are queued by the encoding thread
// and written by a thread of the output's own, so a slow or dead peer never
// holds up encoding; every blocking write gives up after the I/O time-out.
// The connect may run on another thread than the one that described the
// output, and can be ended early from any thread with Abort.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "av_util.h"

namespace nls {

class StreamOutput {
 public:
  enum Kind { kVideo = 0, kAudio = 1 };
  // Runs once, on the writer thread, when a write fails or times out.
  using ErrorSink = std::function<void()>;

  struct Options {
    const char* format = "flv";  // "flv" or "mp4"
    int io_timeout_ms = 5000;    // connect, each write, and the close
    bool private_file = false;   // a file created readable by its owner only
    size_t max_queued = 600;     // more packets waiting than this is a failure
    // FFmpeg's protocols the target (and whatever it leads to) may use,
    // comma-separated; null for any. A private file takes kFileProtocols only.
    const char* protocols = nullptr;
  };
  // A file on disk and nothing else.
  static constexpr const char* kFileProtocols = "file";

  StreamOutput() = default;
  ~StreamOutput();
  StreamOutput(const StreamOutput&) = delete;
  StreamOutput& operator=(const StreamOutput&) = delete;

  // Describes the streams for `target`, without any I/O. `audio` may be
  // null for a stream without sound.
  bool Prepare(const std::string& target, const Options& options, const AVCodecContext* video,
               const AVCodecContext* audio, std::string* error);
  // Connects to (or creates) the target and writes the stream header;
  // blocks for at most the I/O time-out, or until Abort.
  bool Connect(std::string* error);
  // Prepare and Connect.
  bool Open(const std::string& target, const Options& options, const AVCodecContext* video,
            const AVCodecContext* audio, std::string* error);
  // Ends a connect, write or close in progress, and every later one, at
  // once; the output counts as failed.
  void Abort();
  void Start(ErrorSink on_error);
  // Queues a copy of an encoder's packet (time stamps in that encoder's time
  // base). Output begins with the first video key frame; time starts there.
  void Submit(Kind kind, const AVPacket* packet);
  // Writes what is queued and the trailer, and closes; bounded by the
  // I/O time-out. False when the output failed at some point.
  bool Close();
  bool failed() const;

 private:
  void Run();
  bool WritePacket(Kind kind, AVPacket* packet);

  Options options_;
  std::string target_;
  AVFormatContext* mux_ = nullptr;
  AVStream* streams_[2] = {nullptr, nullptr};
  AVRational source_base_[2] = {{1, 1000}, {1, 1000}};
  IoDeadline io_;
  bool header_written_ = false;
  // Producer side (encoding thread): where time starts.
  bool started_ = false;
  int64_t start_ms_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<Kind, PacketPtr>> queue_;
  bool closing_ = false;
  bool failed_ = false;
  ErrorSink on_error_;
  std::thread writer_;
};

}  // namespace nls
