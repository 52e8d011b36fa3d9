/*
 * Lists video input devices through the DirectShow system device enumerator. For each device it
 * reads the friendly name and device path from the property bag, binds the device to a capture
 * filter and collects the frame sizes its pins offer. EnumVideoInputDevices sets up the COM
 * apartment and catches exceptions around Enumerate, which does the walk. CameraListToJson turns
 * the result into the page's JSON, and ResolutionToIndex maps a frame size to a level.
 */
#include "utils/CamResolutionDShow.h"

#include <unistd.h>

#include <cstdio>

#include "utils/JsonToString.h"
#include "log/loguru2.h"
#include "utils/TextConvert.h"
#include "win32/camera/dshow.h"
#include "win32/wmi/com_helpers.h"

namespace {

using win32::ComApartment;
using win32::ComRef;
using win32::ComVariant;

// Frees the media type that Next handed out whenever a loop pass ends, including the pass that
// breaks.
struct MediaTypeHolder {
  AM_MEDIA_TYPE* type = nullptr;
  ~MediaTypeHolder() { DeleteMediaType(type); }
};

// Uses the BSTR's stored length, so the whole string converts without scanning for a terminator;
// null gives an empty string.
std::string BstrToUtf8(BSTR text) {
  if (text == nullptr) return std::string();
  return WideToUtf8(std::wstring(text, SysStringLen(text)));
}

// The friendly name is shown in bright green on a console, as the console
// text attribute 10 shows it.
void ConsoleGreen(bool on) {
  // Escape codes go out only when standard output is a terminal, so redirected output stays plain.
  if (isatty(STDOUT_FILENO)) std::fputs(on ? "\033[1;32m" : "\033[0m", stdout);
}

// Returns the vector's size afterwards, counting entries the caller already had; coloured tells
// the caller that the console colour was switched on and must be reset.
int Enumerate(std::vector<CameraDevice>& cameras, bool* coloured) {
  ComRef<ICreateDevEnum> device_enum;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, device_enum.out_void());
  if (FAILED(hr) || device_enum.get() == nullptr) {
    std::fprintf(stderr, "Error. Can't create enumerator.\n");
    return 0;
  }
  ComRef<IEnumMoniker> monikers;
  hr = device_enum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.out(), 0);
  if (hr == S_OK && monikers.get() != nullptr) {
    for (;;) {
      ComRef<IMoniker> moniker;
      // Stops at the first moniker that is not S_OK or is null; a device whose property bag cannot
      // be bound is skipped without a log record.
      if (monikers->Next(1, moniker.out(), nullptr) != S_OK || moniker.get() == nullptr) break;
      ComRef<IPropertyBag> bag;
      if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.out_void())) ||
          bag.get() == nullptr) {
        continue;
      }
      CameraDevice camera;
      {
        ComVariant name;
        if (SUCCEEDED(bag->Read(L"FriendlyName", &name.value, nullptr)) &&
            name.value.vt == VT_BSTR) {
          // The colour is switched on for each readable name and stays on for all later output
          // until the caller resets it.
          ConsoleGreen(true);
          *coloured = true;
          camera.name = BstrToUtf8(name.value.bstrVal);
        }
      }
      {
        ComVariant path;
        if (SUCCEEDED(bag->Read(L"DevicePath", &path.value, nullptr)) &&
            path.value.vt == VT_BSTR) {
          camera.devPath = "[DevicePath]" + BstrToUtf8(path.value.bstrVal);
        }
      }
      ComRef<IBaseFilter> filter;
      hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.out_void());
      // Only an exact S_OK counts; a device that cannot become a filter is logged and left out,
      // and its name and path are dropped.
      if (hr != S_OK || filter.get() == nullptr) {
        QLOG_A(LOG_LEVEL_INFO, "pMoniker->BindToObject failed, hr = %d", static_cast<int>(hr));
        continue;
      }
      GetCaptureFilterResolutions(filter.get(), camera.resolutions);
      // A camera offering no VideoInfo size is not listed.
      if (!camera.resolutions.empty()) cameras.push_back(camera);
    }
  }
  return static_cast<int>(cameras.size());
}

}  // namespace

int EnumVideoInputDevices(std::vector<CameraDevice>& cameras) {
  // COM stays initialised for this whole call, including the catch.
  ComApartment apartment;
  std::fputs("Enumeraring videoinput devices ...\n", stdout);
  bool coloured = false;
  int result;
  try {
    result = Enumerate(cameras, &coloured);
  } catch (...) {
    QLOG_W(LOG_LEVEL_INFO, L"enum cam catch except");
    // Entries appended before the exception stay in cameras, and the colour is still reset below.
    result = -1;
  }
  if (coloured) ConsoleGreen(false);
  std::fflush(stdout);
  return result;
}

bool GetCaptureFilterResolutions(IBaseFilter* filter, std::vector<CameraResolution>& sizes) {
  // A null filter appends nothing and still reports success.
  if (filter == nullptr) return true;
  // All pins are collected first, and the pin enumerator is released, before their media types are
  // read.
  std::vector<ComRef<IPin>> pins;
  {
    ComRef<IEnumPins> pin_enum;
    if (SUCCEEDED(filter->EnumPins(pin_enum.out())) && pin_enum.get() != nullptr) {
      for (;;) {
        ComRef<IPin> pin;
        if (pin_enum->Next(1, pin.out(), nullptr) != S_OK || pin.get() == nullptr) break;
        pins.push_back(std::move(pin));
      }
    }
  }
  for (const ComRef<IPin>& pin : pins) {
    ComRef<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(types.out())) || types.get() == nullptr) continue;
    for (;;) {
      MediaTypeHolder media;
      if (types->Next(1, &media.type, nullptr) != S_OK || media.type == nullptr) break;
      const AM_MEDIA_TYPE& mt = *media.type;
      // The size check makes sure the format block is large enough to be read as a
      // VIDEOINFOHEADER; other format types are skipped.
      if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER) &&
          mt.pbFormat != nullptr) {
        const auto* header = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        CameraResolution size;
        size.width = header->bmiHeader.biWidth;
        size.height = header->bmiHeader.biHeight;
        sizes.push_back(size);
      }
    }
  }
  return true;
}

std::string CameraListToJson(const std::vector<CameraDevice>& cameras) {
  // An empty list never appends, so the text is the JSON null.
  Json::Value root;  // null until the first camera makes it an array
  for (const CameraDevice& camera : cameras) {
    Json::Value item;
    item["name"] = camera.name;
    item["devPath"] = camera.devPath;
    Json::Value resolution(Json::arrayValue);
    for (const CameraResolution& size : camera.resolutions) {
      Json::Value wh;
      wh["w"] = size.width;
      wh["h"] = size.height;
      resolution.append(wh);
    }
    item["resolution"] = resolution;
    root.append(item);
  }
  return JsonToString(root);
}

int ResolutionToIndex(int width, int height) {
  if (width == 320 && height == 240) return 0;
  if (width == 640 && height == 480) return 1;
  if (width == 1280 && height == 720) return 2;
  if (width == 1920 && height == 1080) return 3;
  // Only exact matches count: 800x600, or 640 by -480 from a top-down format, both give 4.
  return 4;
}
