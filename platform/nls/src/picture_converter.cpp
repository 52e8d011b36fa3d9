/*
 * Scales camera pictures to one fixed push size. ToPushSize gives BGRA: opaque black when there is
 * no picture, a plain copy when the sizes already match, otherwise a bilinear stretch. ToYuv420
 * turns such a picture into a YUV 4:2:0 frame for the encoder. Each method keeps its own scaler,
 * which sws_getCachedContext reuses while the sizes stay the same.
 */
#include "picture_converter.h"

#include <algorithm>

namespace nls {

PictureConverter::PictureConverter(int width, int height) : width_(width), height_(height) {}

bool PictureConverter::ToPushSize(const VideoPicture* in, VideoPicture* out) {
  out->width = width_;
  out->height = height_;
  // A missing picture gets capture time 0.
  out->captured_us = in ? in->captured_us : 0;
  out->bgra.resize(static_cast<std::size_t>(width_) * height_ * 4);
  if (!in || in->width <= 0 || in->height <= 0) {
    for (std::size_t i = 0; i < out->bgra.size(); i += 4) {
      out->bgra[i] = out->bgra[i + 1] = out->bgra[i + 2] = 0;
      // Alpha 255, so the black picture is fully opaque.
      out->bgra[i + 3] = 255;
    }
    return true;
  }
  if (in->width == width_ && in->height == height_) {
    out->bgra = in->bgra;
    return true;
  }
  // The old context is released into sws_getCachedContext, which returns it, replaces it or frees
  // it. reset then takes ownership of the result.
  scale_.reset(sws_getCachedContext(scale_.release(), in->width, in->height, AV_PIX_FMT_BGRA,
                                    width_, height_, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                    nullptr, nullptr));
  if (!scale_) return false;
  const uint8_t* src[4] = {in->bgra.data(), nullptr, nullptr, nullptr};
  const int src_stride[4] = {in->width * 4, 0, 0, 0};
  uint8_t* dst[4] = {out->bgra.data(), nullptr, nullptr, nullptr};
  const int dst_stride[4] = {width_ * 4, 0, 0, 0};
  // Succeeds only when the scaler wrote all height_ output rows.
  return sws_scale(scale_.get(), src, src_stride, 0, in->height, dst, dst_stride) == height_;
}

bool PictureConverter::ToYuv420(const VideoPicture& in, AVFrame* yuv) {
  // The buffer is allocated on the first call only. The output size never changes, so it fits
  // every later picture.
  if (!yuv->data[0]) {
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = width_;
    yuv->height = height_;
    if (av_frame_get_buffer(yuv, 0) < 0) return false;
  }
  // The encoder may still hold the previous picture.
  if (av_frame_make_writable(yuv) < 0) return false;
  to_yuv_.reset(sws_getCachedContext(to_yuv_.release(), in.width, in.height, AV_PIX_FMT_BGRA,
                                     width_, height_, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr));
  if (!to_yuv_) return false;
  const uint8_t* src[4] = {in.bgra.data(), nullptr, nullptr, nullptr};
  const int src_stride[4] = {in.width * 4, 0, 0, 0};
  return sws_scale(to_yuv_.get(), src, src_stride, 0, in.height, yuv->data, yuv->linesize) ==
         height_;
}

}  // namespace nls
