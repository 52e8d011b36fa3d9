/*
 * Builds the camera list that the DirectShow layer serves. It comes from the V4L2 capture nodes
 * under /dev or, in builds with test hooks, from a JSON fixture named by an environment variable.
 * Those builds can also append synthetic cameras named by another variable when the enumerator is
 * available. Each device becomes a VideoDevice with an optional name and path, a bind outcome, and
 * pins of formats and frame sizes. ListVideoInputDevices is the entry point; the path helpers
 * later recognise synthetic paths.
 */
#include "win32/camera/video_devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <json/json.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "win32/wmi/sysroot.h"

namespace camera {
namespace {

// The sizes offered for a size range and for every synthetic camera, smallest first.
const std::pair<int, int> kCaptureSizes[] = {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};

int Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

// Undoes Fourcc's packing, low byte first, and drops trailing pad spaces, so the code for "YUYV"
// gives back "YUYV".
std::string FourccText(std::uint32_t code) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((code >> (8 * i)) & 0xFF));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string SubtypeFor(const std::string& fourcc) {
  if (fourcc == "YUYV") return "YUY2";
  if (fourcc == "YU12") return "I420";
  return fourcc;
}

// A step of zero accepts any value in range. For 160×120 to 1280×960 in steps of 16×8, the sizes
// 320×240, 640×480 and 1280×720 fit and 1920×1080 is too large. The maximum 1280×960 is then
// appended because it is not yet listed.
void AddRangeSizes(const v4l2_frmsize_stepwise& s, std::vector<std::pair<int, int>>* sizes) {
  auto fits = [&s](std::uint32_t w, std::uint32_t h) {
    if (w < s.min_width || w > s.max_width || h < s.min_height || h > s.max_height) return false;
    return (s.step_width == 0 || (w - s.min_width) % s.step_width == 0) &&
           (s.step_height == 0 || (h - s.min_height) % s.step_height == 0);
  };
  for (const auto& size : kCaptureSizes) {
    if (fits(static_cast<std::uint32_t>(size.first), static_cast<std::uint32_t>(size.second))) {
      sizes->push_back(size);
    }
  }
  std::pair<int, int> largest(static_cast<int>(s.max_width), static_cast<int>(s.max_height));
  if (std::find(sizes->begin(), sizes->end(), largest) == sizes->end()) sizes->push_back(largest);
}

void ReadV4l2Device(int fd, VideoDevice* device) {
  VideoPin pin;
  v4l2_format current;
  std::memset(&current, 0, sizeof(current));
  current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  bool have_current = Ioctl(fd, VIDIOC_G_FMT, &current) == 0;
  // At most 256 formats are requested; the first index the driver rejects ends the list.
  for (std::uint32_t index = 0; index < 256; ++index) {
    v4l2_fmtdesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.index = index;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd, VIDIOC_ENUM_FMT, &desc) != 0) break;
    VideoFormat format;
    format.fourcc = FourccText(desc.pixelformat);
    format.subtype = SubtypeFor(format.fourcc);
    for (std::uint32_t n = 0; n < 1024; ++n) {
      v4l2_frmsizeenum size;
      std::memset(&size, 0, sizeof(size));
      size.index = n;
      size.pixel_format = desc.pixelformat;
      if (Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        format.sizes.emplace_back(static_cast<int>(size.discrete.width),
                                  static_cast<int>(size.discrete.height));
      } else {
        // A stepwise or continuous range is reported once, at index 0, so it ends the size loop.
        AddRangeSizes(size.stepwise, &format.sizes);
        break;
      }
    }
    // A format whose sizes could not be listed falls back to the current size if it is the current
    // format. Formats still without sizes are dropped.
    if (format.sizes.empty() && have_current && current.fmt.pix.pixelformat == desc.pixelformat) {
      format.sizes.emplace_back(static_cast<int>(current.fmt.pix.width),
                                static_cast<int>(current.fmt.pix.height));
    }
    if (!format.sizes.empty()) pin.formats.push_back(format);
  }
  // The device always gets one pin, even one with no formats.
  device->pins.push_back(pin);
}

void ListV4l2(std::vector<VideoDevice>* devices) {
  std::vector<std::string> nodes;
  if (DIR* dev = opendir("/dev")) {
    while (dirent* entry = readdir(dev)) {
      std::string name = entry->d_name;
      // Accepts "video" followed by digits only: video0 and video12 pass, while video and video-x
      // do not.
      if (name.rfind("video", 0) == 0 && name.size() > 5 &&
          name.find_first_not_of("0123456789", 5) == std::string::npos) {
        nodes.push_back(name);
      }
    }
    closedir(dev);
  }
  std::sort(nodes.begin(), nodes.end(), sysroot::NaturalLess);
  for (const std::string& node : nodes) {
    VideoDevice device;
    device.has_path = true;
    device.path = "/dev/" + node;
    int fd = open(device.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      // These errors mean the node is gone or has no device behind it, so it is skipped. Any other
      // failure, such as missing permission, is still listed, with a path but no name.
      if (errno == ENOENT || errno == ENODEV || errno == ENXIO) continue;
      device.bind = VideoDevice::kBindFails;  // listed, so that the failure is logged
      devices->push_back(device);
      continue;
    }
    v4l2_capability caps;
    std::memset(&caps, 0, sizeof(caps));
    if (Ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) {
      // When V4L2_CAP_DEVICE_CAPS is set, device_caps describes this node alone rather than the
      // whole device, so it decides whether the node captures video. Nodes that fail the query or
      // cannot capture are left out.
      std::uint32_t device_caps =
          (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
      if (device_caps & V4L2_CAP_VIDEO_CAPTURE) {
        device.has_name = true;
        device.name = reinterpret_cast<const char*>(caps.card);
        ReadV4l2Device(fd, &device);
        devices->push_back(device);
      }
    }
    close(fd);
  }
}

void ListSynthetic(std::vector<VideoDevice>* devices) {
#if QUORVEX_TEST_HOOKS
  const char* names = std::getenv("QUORVEX_TEST_CAMERAS");
#else
  // The shipped client has no synthetic cameras.
  const char* names = nullptr;
#endif
  if (names == nullptr) return;
  std::string rest = names;
  // Names are separated by semicolons and trimmed, and empty ones are skipped, so "Front; ;Back"
  // gives two cameras.
  while (!rest.empty()) {
    std::size_t semicolon = rest.find(';');
    std::string name = sysroot::Trim(rest.substr(0, semicolon));
    rest = semicolon == std::string::npos ? std::string() : rest.substr(semicolon + 1);
    if (name.empty()) continue;
    VideoDevice device;
    device.has_name = true;
    device.name = name;
    device.has_path = true;
    device.path = kSyntheticPathPrefix + name;
    VideoFormat format;
    format.fourcc = "YUYV";
    format.subtype = "YUY2";
    format.sizes.assign(std::begin(kCaptureSizes), std::end(kCaptureSizes));
    VideoPin pin;
    pin.formats.push_back(format);
    device.pins.push_back(pin);
    devices->push_back(device);
  }
}

std::string Text(const Json::Value& v, const char* fallback) {
  return v.isString() ? v.asString() : std::string(fallback);
}

}  // namespace

bool ReadCameraFixture(const std::string& file, VideoDeviceList* list) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) return false;
  // A missing or non-boolean systemDeviceEnum counts as available.
  list->enumerator_available = !root["systemDeviceEnum"].isBool() || root["systemDeviceEnum"].asBool();
  const Json::Value& devices = root["devices"];
  // Without a devices array the fixture still succeeds, with no devices.
  if (!devices.isArray()) return true;
  for (const Json::Value& d : devices) {
    if (!d.isObject()) continue;
    VideoDevice device;
    if (d["friendlyName"].isString()) {
      device.has_name = true;
      device.name = d["friendlyName"].asString();
    }
    if (d["devicePath"].isString()) {
      device.has_path = true;
      device.path = d["devicePath"].asString();
    }
    std::string bind = Text(d["bind"], "ok");
    device.bind = bind == "fail"    ? VideoDevice::kBindFails
                  : bind == "throw" ? VideoDevice::kBindThrows
                                    : VideoDevice::kBindOk;
    const Json::Value& pins = d["pins"];
    for (Json::ArrayIndex i = 0; pins.isArray() && i < pins.size(); ++i) {
      VideoPin pin;
      // A pin entry that is not an object still adds a pin, with no formats.
      const Json::Value& formats = pins[i].isObject() ? pins[i]["formats"] : Json::Value::nullSingleton();
      for (Json::ArrayIndex j = 0; formats.isArray() && j < formats.size(); ++j) {
        const Json::Value& f = formats[j];
        if (!f.isObject()) continue;
        VideoFormat format;
        format.subtype = Text(f["subtype"], "YUY2");
        std::string type = Text(f["formatType"], "VideoInfo");
        format.type = type == "VideoInfo"    ? VideoFormat::kVideoInfo
                      : type == "VideoInfo2" ? VideoFormat::kVideoInfo2
                                             : VideoFormat::kOther;
        // A non-integer formatSize becomes -1, which the media type builder turns into the
        // header's own size.
        format.format_size = f["formatSize"].isInt() ? f["formatSize"].asInt() : -1;
        format.null_block = f["nullBlock"].isBool() && f["nullBlock"].asBool();
        const Json::Value& sizes = f["sizes"];
        for (Json::ArrayIndex k = 0; sizes.isArray() && k < sizes.size(); ++k) {
          const Json::Value& s = sizes[k];
          if (s.isArray() && s.size() == 2 && s[0].isInt() && s[1].isInt()) {
            format.sizes.emplace_back(s[0].asInt(), s[1].asInt());
          }
        }
        pin.formats.push_back(format);
      }
      device.pins.push_back(pin);
    }
    list->devices.push_back(device);
  }
  return true;
}

VideoDeviceList ListVideoInputDevices() {
  VideoDeviceList list;
#if QUORVEX_TEST_HOOKS
  const char* fixture = std::getenv("QUORVEX_CAMERA_FIXTURE");
#else
  // The shipped client lists the real cameras only.
  const char* fixture = nullptr;
#endif
  // A set, non-empty fixture path replaces the V4L2 scan. A fixture that cannot be opened or
  // parsed leaves a default-constructed list.
  if (fixture != nullptr && fixture[0] != '\0') {
    if (!ReadCameraFixture(fixture, &list)) list = VideoDeviceList();
  } else {
    ListV4l2(&list.devices);
  }
  // Synthetic cameras follow the real or fixture devices, and are added only when the enumerator
  // is available.
  if (list.enumerator_available) ListSynthetic(&list.devices);
  return list;
}

std::string StripDevicePathTag(const std::string& path) {
  const std::size_t n = std::strlen(kDevicePathTag);
  return path.compare(0, n, kDevicePathTag) == 0 ? path.substr(n) : path;
}

bool IsSyntheticCameraPath(const std::string& path, std::string* name) {
#if !QUORVEX_TEST_HOOKS
  (void)path, (void)name;
  return false;  // no synthetic cameras in the shipped client
#endif
  std::string bare = StripDevicePathTag(path);
  const std::size_t n = std::strlen(kSyntheticPathPrefix);
  // The name after the prefix must be non-empty; name may be null when only the test is wanted.
  if (bare.compare(0, n, kSyntheticPathPrefix) != 0 || bare.size() == n) return false;
  if (name) *name = bare.substr(n);
  return true;
}

}  // namespace camera
