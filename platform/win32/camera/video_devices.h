// The machine's video input devices in plain form, as the DirectShow
// stand-in (dshow.h) serves them and as the streaming stand-in opens them.
//
// Where they come from, in this order:
// 1. V4L2 capture devices /dev/videoN (numeric order): the card name is the
//    friendly name, the node ("/dev/video0") the device path, each pixel
//    format one media type per frame size (discrete sizes; for stepwise or
//    continuous ranges the capture sizes 320x240, 640x480, 1280x720 and
//    1920x1080 that fit, then the largest). A node that cannot be opened is
//    listed with its path only and cannot be bound. Metadata and output
//    nodes are not video input devices.
//    In test builds (QUORVEX_TEST_HOOKS), when QUORVEX_CAMERA_FIXTURE names a
//    fixture file, its devices take the place of the V4L2 ones (see
//    ReadCameraFixture).
// 2. Test builds only: synthetic cameras. QUORVEX_TEST_CAMERAS holds names
//    separated by ";" ("Test Camera;Second Camera"). Each has the device path
//    "synthetic:<name>" and one YUY2 format in the four capture sizes; the
//    streaming stand-in shows a generated test picture for such a path. The
//    shipped client knows no synthetic path.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace camera {

constexpr char kSyntheticPathPrefix[] = "synthetic:";
constexpr char kDevicePathTag[] = "[DevicePath]";

struct VideoFormat {
  enum Type { kVideoInfo, kVideoInfo2, kOther };
  std::string subtype = "YUY2";  // DirectShow subtype name (YUY2, MJPG, NV12, ...)
  std::string fourcc;            // V4L2 pixel format ("YUYV"), empty when not V4L2
  Type type = kVideoInfo;
  int format_size = -1;          // bytes of the format block; -1: the type's own size
  bool null_block = false;       // block pointer left unset
  std::vector<std::pair<int, int>> sizes;  // width, height (height may be negative)
};

struct VideoPin {
  std::vector<VideoFormat> formats;
};

struct VideoDevice {
  bool has_name = false;
  std::string name;  // UTF-8
  bool has_path = false;
  std::string path;
  enum Bind { kBindOk, kBindFails, kBindThrows } bind = kBindOk;
  std::vector<VideoPin> pins;
};

struct VideoDeviceList {
  bool enumerator_available = true;  // false: the system device enumerator is missing
  std::vector<VideoDevice> devices;
};

VideoDeviceList ListVideoInputDevices();

// The synthetic camera's name when `path` (with or without the leading
// "[DevicePath]") is "synthetic:<name>".
bool IsSyntheticCameraPath(const std::string& path, std::string* name);
// `path` without a leading "[DevicePath]".
std::string StripDevicePathTag(const std::string& path);

// A fixture file (JSON) for tests:
// { "systemDeviceEnum": true,          // false: the enumerator cannot be created
//   "devices": [ {
//     "friendlyName": "USB Camera",    // left out: the property cannot be read
//     "devicePath": "fixture:usb-1",   // left out: the property cannot be read
//     "bind": "ok" | "fail" | "throw", // binding to a filter fails / throws
//     "pins": [ { "formats": [ {
//       "subtype": "YUY2",
//       "formatType": "VideoInfo" | "VideoInfo2" | "Other",
//       "formatSize": 88,              // optional, shorter blocks are possible
//       "nullBlock": false,
//       "sizes": [[640, 480], [1280, -720]] } ] } ] } ] }
// False when the file cannot be read or parsed.
bool ReadCameraFixture(const std::string& file, VideoDeviceList* list);

}  // namespace camera
