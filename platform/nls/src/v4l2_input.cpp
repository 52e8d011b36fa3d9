// A V4L2 camera through libavdevice's video4linux2 input and the decoder of
// its stream (raw formats or MJPEG).
#include <string>

#include "media_clock.h"
#include "video_input.h"

namespace nls {

namespace {

// A camera that gives nothing for this long has ended.
constexpr int kStallMs = 5000;

class V4l2Input : public VideoInput {
 public:
  bool Open(const std::string& node, int width, int height, int fps, std::string* error) {
    EnsureDevicesRegistered();
    const AVInputFormat* format = av_find_input_format("video4linux2");
    if (!format) {
      *error = "no video4linux2 input";
      return false;
    }
    // The asked size first; a camera without it is opened at its own size.
    if (!OpenAt(format, node, width, height, fps, error) &&
        (width == 0 || !OpenAt(format, node, 0, 0, fps, error)))
      return false;
    const AVStream* stream = input_->streams[0];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
      *error = "no decoder for the camera's format";
      return false;
    }
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), stream->codecpar) < 0 ||
        avcodec_open2(decoder_.get(), codec, nullptr) < 0) {
      *error = "cannot open the camera's decoder";
      return false;
    }
    packet_ = NewPacket();
    return packet_ != nullptr;
  }

  bool Read(AVFrame* frame) override {
    for (;;) {
      const int got = avcodec_receive_frame(decoder_.get(), frame);
      if (got == 0) {
        frame->pts = MediaNowUs();
        return true;
      }
      if (got != AVERROR(EAGAIN)) return false;
      if (!ReadDevicePacket(input_.get(), packet_.get(), io_, kStallMs)) return false;
      const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
      av_packet_unref(packet_.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
    }
  }

  void Interrupt() override { io_.abort = true; }

 private:
  bool OpenAt(const AVInputFormat* format, const std::string& node, int width, int height,
              int fps, std::string* error) {
    AVDictionary* options = nullptr;
    if (width > 0)
      av_dict_set(&options, "video_size",
                  (std::to_string(width) + "x" + std::to_string(height)).c_str(), 0);
    av_dict_set_int(&options, "framerate", fps, 0);
    AVFormatContext* ctx = avformat_alloc_context();
    ctx->interrupt_callback = io_.Callback();
    // Never block in the device: a stop must not wait for a picture or
    // sound that may not come.
    ctx->flags |= AVFMT_FLAG_NONBLOCK;
    const int opened = avformat_open_input(&ctx, node.c_str(), format, &options);
    av_dict_free(&options);
    if (opened < 0) {
      *error = "cannot open " + node + ": " + AvErrorText(opened);
      return false;
    }
    input_.reset(ctx);
    if (input_->nb_streams < 1 || input_->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
      *error = node + " has no video";
      input_.reset();
      return false;
    }
    return true;
  }

  IoDeadline io_;
  InputPtr input_;
  CodecPtr decoder_;
  PacketPtr packet_;
};

}  // namespace

std::unique_ptr<VideoInput> OpenV4l2Input(const std::string& node, int width, int height,
                                          int fps, std::string* error) {
  auto input = std::make_unique<V4l2Input>();
  if (!input->Open(node, width, height, fps, error)) return nullptr;
  return input;
}

}  // namespace nls
