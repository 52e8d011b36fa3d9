// Where a camera's pictures come from: a V4L2 device through libavdevice, or
// (in builds with test hooks) a synthetic camera drawing a moving test
// picture. Both hand out decoded frames in the device's own pixel format;
// the camera source converts them the same way.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "av_util.h"

namespace nls {

class VideoInput {
 public:
  virtual ~VideoInput() = default;
  // The next picture, its pts the time it was taken in microseconds of the
  // media clock (media_clock.h); false once the input has ended or failed.
  virtual bool Read(AVFrame* frame) = 0;
  // Makes a waiting Read return false soon; callable from another thread.
  virtual void Interrupt() = 0;
};

// Capture size of a level: 0 320x240, 1 640x480, 2 1280x720, 3 1920x1080;
// 4 is the device's own size (0 x 0 here).
void LevelSize(int level, int* width, int* height);

// "[DevicePath]" taken off the front, when there.
std::string BareDevicePath(const std::string& path);

struct VideoDevice {
  std::string name;
  std::string path;
};
// The cameras: V4L2 capture devices, then (with test hooks) the synthetic
// cameras of QUORVEX_TEST_CAMERAS.
std::vector<VideoDevice> ListCameras();

// Opens the camera at `path` ("[DevicePath]/dev/video0", "/dev/video0", or a
// synthetic camera's "synthetic:<name>"); null with `error` set on failure.
// Any other path, V4L2 devices that do not capture video included, is not
// opened at all.
std::unique_ptr<VideoInput> OpenVideoInput(const std::string& path, int level, int fps,
                                           std::string* error);

std::unique_ptr<VideoInput> OpenV4l2Input(const std::string& node, int width, int height,
                                          int fps, std::string* error);

#if QUORVEX_TEST_HOOKS
// The names in QUORVEX_TEST_CAMERAS (";"-separated), as the camera list has them.
bool IsListedSyntheticCamera(const std::string& name);
// A camera drawing colour bars with a white square that moves a step each
// frame, in YUYV like most webcams, paced at `fps`. With
// QUORVEX_TEST_CAMERA_END_AFTER=N it ends after N frames; with
// QUORVEX_TEST_CAMERA_TEXTURE=1 a fine texture lies over the picture.
std::unique_ptr<VideoInput> OpenSyntheticInput(int width, int height, int fps);
#endif

}  // namespace nls
