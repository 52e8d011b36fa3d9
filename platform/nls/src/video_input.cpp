#include "video_input.h"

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
}  // namespace

void LevelSize(int level, int* width, int* height) {
  static const int kSizes[4][2] = {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};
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
      if (width == 0) LevelSize(1, &width, &height);
      return OpenSyntheticInput(width, height, fps);
    }
#endif
    *error = "no such camera: " + bare;
    return nullptr;
  }
  return OpenV4l2Input(bare, width, height, fps, error);
}

}  // namespace nls
