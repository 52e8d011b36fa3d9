/*
 * Lists cameras and opens one by path, choosing between a synthetic camera and a V4L2 device. A
 * path first loses its "[DevicePath]" tag, and a level picks the capture size through LevelSize. A
 * V4L2 path must pass IsV4l2CaptureDevice before OpenV4l2Input may touch it.
 */
#include "video_input.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavdevice/avdevice.h>
}

#include "name_list.h"

namespace nls {

namespace {
constexpr char kDevicePathTag[] = "[DevicePath]";
constexpr char kSyntheticPrefix[] = "synthetic:";
// The character devices of video4linux.
constexpr unsigned kV4l2Major = 81;

// The path comes from the page: only a V4L2 device that captures video is
// handed on, so that no other file or device is ever opened through it
// (nor any open of one blocks). The question itself opens read-only.
bool IsV4l2CaptureDevice(const std::string& path) {
  struct stat named {};
  // stat comes before any open, so only a character device with the video4linux major number is
  // ever opened.
  if (stat(path.c_str(), &named) != 0 || !S_ISCHR(named.st_mode) || major(named.st_rdev) != kV4l2Major) return false;
  // O_NONBLOCK keeps the open itself from waiting on the device.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened {};
  v4l2_capability capability{};
  // Comparing the opened device with the one stat saw rejects a path that was swapped between stat
  // and open.
  const bool same = fstat(fd, &opened) == 0 && S_ISCHR(opened.st_mode) && opened.st_rdev == named.st_rdev;
  const bool answered = same && ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
  close(fd);
  if (!answered) return false;
  // With V4L2_CAP_DEVICE_CAPS set, device_caps describes this node alone, while capabilities
  // covers the whole physical device.
  const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                           : capability.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}
}  // namespace

void LevelSize(int level, int* width, int* height) {
  static const int kSizes[4][2] = {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};
  // Any other level, 4 included, gives 0 x 0, which the V4L2 open takes as the camera's own size.
  if (level >= 0 && level < 4) {
    *width = kSizes[level][0];
    *height = kSizes[level][1];
  } else {
    *width = 0;
    *height = 0;
  }
}

std::string BareDevicePath(const std::string& path) {
  const std::size_t n = std::strlen(kDevicePathTag);
  // "[DevicePath]/dev/video0" gives "/dev/video0"; a path without the tag comes back unchanged.
  return path.compare(0, n, kDevicePathTag) == 0 ? path.substr(n) : path;
}

std::vector<VideoDevice> ListCameras() {
  std::vector<VideoDevice> devices;
  EnsureDevicesRegistered();
  if (const AVInputFormat* v4l2 = av_find_input_format("video4linux2")) {
    AVDeviceInfoList* list = nullptr;
    if (avdevice_list_input_sources(v4l2, nullptr, nullptr, &list) >= 0) {
      for (int i = 0; i < list->nb_devices; ++i) {
        const AVDeviceInfo* d = list->devices[i];
        if (!d->device_name) continue;
        // The description is shown as the name when present, else the device node itself.
        devices.push_back({d->device_description ? d->device_description : d->device_name,
                           d->device_name});
      }
    }
    avdevice_free_list_devices(&list);
  }
#if QUORVEX_TEST_HOOKS
  for (const std::string& name : SplitNames(std::getenv("QUORVEX_TEST_CAMERAS")))
    devices.push_back({name, kSyntheticPrefix + name});
#endif
  return devices;
}

std::unique_ptr<VideoInput> OpenVideoInput(const std::string& path, int level, int fps,
                                           std::string* error) {
  const std::string bare = BareDevicePath(path);
  int width = 0, height = 0;
  LevelSize(level, &width, &height);
  const std::size_t n = std::strlen(kSyntheticPrefix);
  if (bare.compare(0, n, kSyntheticPrefix) == 0) {
#if QUORVEX_TEST_HOOKS
    if (IsListedSyntheticCamera(bare.substr(n))) {
      // A synthetic camera has no size of its own, so level 4 or an unknown level falls back to
      // 640x480.
      if (width == 0) LevelSize(1, &width, &height);
      return OpenSyntheticInput(width, height, fps);
    }
#endif
    *error = "no such camera: " + bare;
    return nullptr;
  }
  if (!IsV4l2CaptureDevice(bare)) {
    *error = "not a camera: " + bare;
    return nullptr;
  }
  return OpenV4l2Input(bare, width, height, fps, error);
}

}  // namespace nls
