#include "h264_encoder.h"

namespace nls {


bool H264Encoder::Open(int width, int height, int fps, int bitrate, std::string* error) {
  QuietLibraryLogs();
  const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
  if (!x264) {
    *error = "no libx264 encoder";
    return false;
  }
  codec_.reset(avcodec_alloc_context3(x264));
  AVCodecContext* c = codec_.get();
  c->width = width;
  c->height = height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, 1000};
  c->framerate = AVRational{fps, 1};
  // A player that joins a live stream starts at a key frame and then
  // analyses two seconds of frames; a key frame every second, within the
  // same bit rate, brings its first picture seconds closer.
  c->gop_size = fps;
  c->max_b_frames = 0;
  c->bit_rate = bitrate;
  c->rc_max_rate = bitrate;
  c->rc_buffer_size = bitrate;
  // FLV and MP4 both want the parameter sets once, in the stream header.
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "preset", "veryfast", 0);
  av_dict_set(&options, "tune", "zerolatency", 0);
  const int opened = avcodec_open2(c, x264, &options);
  av_dict_free(&options);
  if (opened < 0) {
    *error = "cannot open libx264: " + AvErrorText(opened);
    codec_.reset();
    return false;
  }
  return true;
}

bool H264Encoder::Encode(AVFrame* frame, int64_t pts_ms, bool key_frame,
                         std::vector<PacketPtr>* out) {
  frame->pts = pts_ms;
  frame->pict_type = key_frame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  if (avcodec_send_frame(codec_.get(), frame) < 0) return false;
  const std::size_t first = out->size();
  if (!DrainPackets(codec_.get(), out)) return false;
  // A frame lasts until the next; MP4 needs that for its last sample.
  for (std::size_t i = first; i < out->size(); ++i)
    if ((*out)[i]->duration == 0) (*out)[i]->duration = 1000 / codec_->framerate.num;
  return true;
}

}  // namespace nls
