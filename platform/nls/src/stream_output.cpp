/*
 * Drives one FFmpeg muxer through Prepare (streams, no I/O), Connect (open and header), Start
 * (writer thread) and Close (drain, trailer, free). The encoding thread calls Submit, which
 * rebases time stamps to a start point and queues clones under mutex_, and Run on the writer
 * thread writes them one at a time. io_ bounds each blocking FFmpeg call with an armed deadline,
 * and its abort flag (set by Abort, a full queue or a failed Close) stops the writer, which then
 * reports once through on_error_.
 */
#include "stream_output.h"

#include <fcntl.h>
#include <unistd.h>

#include "win32/base/signal_stack.h"

namespace nls {

// Close returns at once when nothing was prepared or it already ran, so an explicit Close before
// destruction is harmless.
StreamOutput::~StreamOutput() { Close(); }

bool StreamOutput::Open(const std::string& target, const Options& options,
                        const AVCodecContext* video, const AVCodecContext* audio,
                        std::string* error) {
  return Prepare(target, options, video, audio, error) && Connect(error);
}

bool StreamOutput::Prepare(const std::string& target, const Options& options,
                           const AVCodecContext* video, const AVCodecContext* audio,
                           std::string* error) {
  QuietLibraryLogs();
  options_ = options;
  target_ = target;
  if (avformat_alloc_output_context2(&mux_, nullptr, options.format, target.c_str()) < 0 || !mux_) {
    *error = "no muxer for " + target;
    return false;
  }
  // Index 0 is video and 1 audio, matching Kind, so streams_ and source_base_ are indexed by kind;
  // a null codec leaves its slot null and Submit drops that kind.
  const AVCodecContext* codecs[2] = {video, audio};
  for (int kind = 0; kind < 2; ++kind) {
    if (!codecs[kind]) continue;
    AVStream* stream = avformat_new_stream(mux_, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, codecs[kind]) < 0) {
      *error = "cannot describe the streams";
      return false;
    }
    stream->time_base = codecs[kind]->time_base;
    if (kind == kVideo) stream->avg_frame_rate = codecs[kind]->framerate;
    // The encoder's base is kept apart because the muxer may change stream->time_base when the
    // header is written.
    source_base_[kind] = codecs[kind]->time_base;
    streams_[kind] = stream;
  }
  return true;
}

bool StreamOutput::Connect(std::string* error) {
  // An Abort that came before the connect makes it fail without any I/O.
  if (!mux_ || io_.abort) {
    *error = "cannot open " + target_;
    return false;
  }
  if (options_.private_file) {
    // Created here so that it never exists with wider rights.
    const int fd = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      *error = "cannot create " + target_;
      return false;
    }
    ::close(fd);
  }
  mux_->interrupt_callback = io_.Callback();
  AVDictionary* io_options = nullptr;
  av_dict_set_int(&io_options, "rw_timeout", int64_t{options_.io_timeout_ms} * 1000, 0);
  // Held for what the target leads to as well (an RTMP server's redirect).
  // A private file is the file created above: a target that names another
  // protocol ("pipe:1") is never opened.
  const char* protocols = options_.private_file ? kFileProtocols : options_.protocols;
  if (protocols) av_dict_set(&io_options, "protocol_whitelist", protocols, 0);
  // One deadline covers both the open and the header write, since either may block on the peer.
  io_.Arm(options_.io_timeout_ms);
  int result = avio_open2(&mux_->pb, target_.c_str(), AVIO_FLAG_WRITE, &mux_->interrupt_callback,
                          &io_options);
  av_dict_free(&io_options);
  if (result >= 0) {
    result = avformat_write_header(mux_, nullptr);
    header_written_ = result >= 0;
  }
  io_.Disarm();
  if (result < 0) {
    *error = "cannot open " + target_ + ": " + AvErrorText(result);
    return false;
  }
  return true;
}

void StreamOutput::Abort() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    io_.abort = true;
  }
  wake_.notify_one();
}

void StreamOutput::Start(ErrorSink on_error) {
  on_error_ = std::move(on_error);
  writer_ = std::thread(&StreamOutput::Run, this);
}

void StreamOutput::Submit(Kind kind, const AVPacket* packet) {
  if (!streams_[kind]) return;
  const AVRational ms = {1, 1000};
  const int64_t stamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
  if (stamp == AV_NOPTS_VALUE) return;
  const int64_t at_ms = av_rescale_q(stamp, source_base_[kind], ms);
  // With a video stream nothing is queued before a video key frame, so the output starts
  // decodable; audio-only output starts at its first packet.
  if (!started_) {
    const bool key_video = kind == kVideo && (packet->flags & AV_PKT_FLAG_KEY);
    if (streams_[kVideo] ? !key_video : false) return;
    started_ = true;
    start_ms_ = at_ms;
  }
  if (at_ms < start_ms_) return;
  PacketPtr copy(av_packet_clone(packet));
  if (!copy) return;
  // Example: key frame dts 4500 in 1/90000 is 50 ms, so start_ms_ is 50; an audio packet at 2400
  // in 1/48000 is also 50 ms, its offset is 2400, and it goes out at 0.
  const int64_t offset = av_rescale_q(start_ms_, ms, source_base_[kind]);
  if (copy->pts != AV_NOPTS_VALUE) copy->pts -= offset;
  if (copy->dts != AV_NOPTS_VALUE) copy->dts -= offset;
  bool overflow = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_ || closing_) return;
    if (queue_.size() >= options_.max_queued) {
      overflow = true;
    } else {
      queue_.emplace_back(kind, std::move(copy));
    }
  }
  // Abort both wakes Run into its failure path and cuts any write in progress through the
  // interrupt callback.
  if (overflow) {
    // The peer has not taken anything for many seconds: stop here.
    io_.abort = true;
  }
  wake_.notify_one();
}

void StreamOutput::Run() {
  PrepareThreadForCrashReports();
  for (;;) {
    std::pair<Kind, PacketPtr> item;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queue_.empty() || io_.abort; });
      // Abort wins over queued packets: failed_ is set once, item stays empty, and the branch
      // below reports. An empty queue ends the loop only once closing_ is set, so Close drains
      // everything queued first.
      if (io_.abort && !failed_) {
        failed_ = true;
      } else if (queue_.empty()) {
        return;
      } else {
        item = std::move(queue_.front());
        queue_.pop_front();
      }
    }
    if (!item.second) {
      queue_.clear();
      if (on_error_) on_error_();
      return;
    }
    if (!WritePacket(item.first, item.second.get())) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
        queue_.clear();
      }
      if (on_error_) on_error_();
      return;
    }
  }
}

bool StreamOutput::WritePacket(Kind kind, AVPacket* packet) {
  AVStream* stream = streams_[kind];
  packet->stream_index = stream->index;
  // Moves the stamps from the encoder's base into the one the muxer settled on at the header.
  av_packet_rescale_ts(packet, source_base_[kind], stream->time_base);
  io_.Arm(options_.io_timeout_ms);
  int result = av_write_frame(mux_, packet);
  if (result >= 0 && mux_->pb) {
    // Flushing sends each packet now; an error in the flush shows only in pb->error.
    avio_flush(mux_->pb);
    result = mux_->pb->error;
  }
  io_.Disarm();
  return result >= 0;
}

bool StreamOutput::Close() {
  if (!mux_) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_one();
  if (writer_.joinable()) writer_.join();
  // After a failure or an abort the peer gets no more attempts: close at once.
  bool ok = !failed_ && !io_.abort;
  if (mux_->pb) {
    // A failed output keeps abort set, so the trailer is skipped and the close is cut short by the
    // interrupt callback; a healthy one gets the full time-out.
    io_.abort = !ok;
    io_.Arm(options_.io_timeout_ms);
    if (ok && header_written_ && av_write_trailer(mux_) < 0) ok = false;
    avio_closep(&mux_->pb);
    io_.Disarm();
  }
  avformat_free_context(mux_);
  mux_ = nullptr;
  return ok;
}

bool StreamOutput::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

}  // namespace nls
