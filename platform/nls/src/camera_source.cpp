/*
 * Runs a capture thread over one VideoInput. Start reopens the input through the factory if a
 * previous Stop dropped it. Run reads frames, converts each to BGRA with a cached swscale context,
 * publishes it as newest under newest_mutex_ and hands it to the sink. Stop interrupts the input,
 * joins the thread and drops both the input and the newest picture.
 */
#include "camera_source.h"

#include "media_clock.h"
#include "win32/base/signal_stack.h"

namespace nls {

CameraSource::CameraSource(std::unique_ptr<VideoInput> input, InputFactory reopen)
    : reopen_(std::move(reopen)), input_(std::move(input)) {}

CameraSource::~CameraSource() { Stop(); }

bool CameraSource::Start(FrameSink on_frame, EndSink on_end) {
  // A thread that ended on its own is still joinable, so Start returns false (capturing_ was
  // cleared) until Stop joins it.
  if (thread_.joinable()) return capturing_;
  if (!input_) {
    std::string error;
    if (reopen_) input_ = reopen_(&error);
    if (!input_) return false;
  }
  stopping_ = false;
  capturing_ = true;
  thread_ = std::thread(&CameraSource::Run, this, std::move(on_frame), std::move(on_end));
  return true;
}

void CameraSource::Stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  // Interrupt comes before join so that a Read blocked in the device returns and the thread can
  // finish.
  input_->Interrupt();
  thread_.join();
  // An interrupted input cannot go on; the next start opens it again.
  input_.reset();
  capturing_ = false;
  std::lock_guard<std::mutex> lock(newest_mutex_);
  newest_.reset();
}

std::shared_ptr<const VideoPicture> CameraSource::Newest() const {
  std::lock_guard<std::mutex> lock(newest_mutex_);
  return newest_;
}

void CameraSource::Run(FrameSink on_frame, EndSink on_end) {
  PrepareThreadForCrashReports();
  FramePtr frame = NewFrame();
  while (!stopping_ && input_->Read(frame.get())) {
    auto picture = std::make_shared<VideoPicture>();
    const bool ok = Convert(frame.get(), picture.get());
    // A frame without a pts is stamped with the media clock's current time.
    picture->captured_us = frame->pts != AV_NOPTS_VALUE ? frame->pts : MediaNowUs();
    // Unreferencing lets the next Read fill the same frame.
    av_frame_unref(frame.get());
    if (!ok) continue;
    {
      std::lock_guard<std::mutex> lock(newest_mutex_);
      newest_ = picture;
    }
    if (on_frame) on_frame(*picture);
  }
  {
    std::lock_guard<std::mutex> lock(newest_mutex_);
    newest_.reset();
  }
  // on_end runs only when the input ended by itself; after Stop, capturing_ is cleared by Stop
  // once the join completes.
  if (!stopping_) {
    capturing_ = false;
    if (on_end) on_end();
  }
}

bool CameraSource::Convert(const AVFrame* frame, VideoPicture* out) {
  const int width = frame->width, height = frame->height;
  if (width <= 0 || height <= 0) return false;
  // The old context is passed in by release. sws_getCachedContext returns it unchanged when size
  // and format match, or frees it and builds a new one.
  scale_.reset(sws_getCachedContext(scale_.release(), width, height,
                                    static_cast<AVPixelFormat>(frame->format), width, height,
                                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scale_) return false;
  out->width = width;
  out->height = height;
  out->bgra.resize(static_cast<std::size_t>(width) * height * 4);
  uint8_t* planes[4] = {out->bgra.data(), nullptr, nullptr, nullptr};
  int strides[4] = {width * 4, 0, 0, 0};
  // Succeeds only if all `height` rows were written.
  return sws_scale(scale_.get(), frame->data, frame->linesize, 0, height, planes, strides) ==
         height;
}

}  // namespace nls
