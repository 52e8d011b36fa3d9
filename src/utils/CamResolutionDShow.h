// The machine's cameras through DirectShow, with the frame sizes each one
// offers, the camera list as JSON, and the page's frame size as the capture
// level of the live-streaming wrapper.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IBaseFilter;

struct CameraResolution {
  std::int32_t width = 0;   // biWidth
  std::int32_t height = 0;  // biHeight, negative for top-down formats
};

struct CameraDevice {
  std::string name;     // "FriendlyName", UTF-8; empty when it cannot be read
  std::string devPath;  // "[DevicePath]" + "DevicePath"; empty when it cannot be read
  std::vector<CameraResolution> resolutions;  // in enumeration order, duplicates kept
};

// Appends one CameraDevice per camera that has at least one size and returns
// the list's size afterwards; 0 when the system device enumerator cannot be
// created, -1 when an exception ends the enumeration (entries appended
// before stay).
int EnumVideoInputDevices(std::vector<CameraDevice>& cameras);

// Appends (biWidth, biHeight) of every FORMAT_VideoInfo media type of every
// pin of `filter`; always true.
bool GetCaptureFilterResolutions(IBaseFilter* filter, std::vector<CameraResolution>& sizes);

// The CameraList text: an array of {"devPath", "name", "resolution": [{"h", "w"}]},
// or "null" for an empty list.
std::string CameraListToJson(const std::vector<CameraDevice>& cameras);

// 320x240 -> 0, 640x480 -> 1, 1280x720 -> 2, 1920x1080 -> 3, anything else 4.
int ResolutionToIndex(int width, int height);
