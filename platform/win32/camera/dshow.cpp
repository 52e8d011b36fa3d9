/*
 * Serves DirectShow's video-capture enumeration as COM objects built from the device list of
 * camera::ListVideoInputDevices. The factory takes one snapshot of that list, and the device
 * enumerator hands out one moniker per device. A moniker binds to a property bag of name and path
 * or to a capture filter; the filter lists pins, and each pin lists one media type per format and
 * size. Each object holds its own copy of the data it was made from, so an enumerator keeps
 * working after its parent is released.
 */
#include "win32/camera/dshow.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "win32/base/codepage.h"
#include "win32/camera/video_devices.h"

const CLSID CLSID_SystemDeviceEnum = {"SystemDeviceEnum"};
const CLSID CLSID_VideoInputDeviceCategory = {"VideoInputDeviceCategory"};
const IID IID_ICreateDevEnum = {"ICreateDevEnum"};
const IID IID_IEnumMoniker = {"IEnumMoniker"};
const IID IID_IMoniker = {"IMoniker"};
const IID IID_IPropertyBag = {"IPropertyBag"};
const IID IID_IBaseFilter = {"IBaseFilter"};
const IID IID_IEnumPins = {"IEnumPins"};
const IID IID_IPin = {"IPin"};
const IID IID_IEnumMediaTypes = {"IEnumMediaTypes"};
const ComId MEDIATYPE_Video = {"MEDIATYPE_Video"};
const ComId FORMAT_VideoInfo = {"FORMAT_VideoInfo"};
const ComId FORMAT_VideoInfo2 = {"FORMAT_VideoInfo2"};
const ComId FORMAT_None = {"FORMAT_None"};

// Fields are reset after freeing, so a second call on the same record frees nothing again. The
// block is freed when either the size or the pointer is set, since a null-block type can report a
// nonzero cbFormat with no block.
void FreeMediaType(AM_MEDIA_TYPE& type) {
  if (type.cbFormat != 0 || type.pbFormat != nullptr) {
    CoTaskMemFree(type.pbFormat);
    type.cbFormat = 0;
    type.pbFormat = nullptr;
  }
  if (type.pUnk != nullptr) {
    type.pUnk->Release();
    type.pUnk = nullptr;
  }
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  FreeMediaType(*type);
  CoTaskMemFree(type);
}

namespace {

// Subtype names live as long as the process, since ComId keeps a pointer.
const char* SubtypeName(const std::string& subtype) {
  // A std::set never moves its strings, so each returned c_str stays valid. Inserting a name
  // already present returns the stored copy, and the mutex guards enumerations running at once.
  static std::mutex mutex;
  static std::set<std::string> names;
  std::lock_guard<std::mutex> lock(mutex);
  return names.insert("MEDIASUBTYPE_" + subtype).first->c_str();
}

// Packs up to four characters with the first in the low byte and pads short text with spaces:
// "YUY2" gives '2' << 24 | 'Y' << 16 | 'U' << 8 | 'Y'.
std::uint32_t Fourcc(const std::string& text) {
  std::uint32_t code = 0;
  for (int i = 3; i >= 0; --i) {
    char c = static_cast<std::size_t>(i) < text.size() ? text[static_cast<std::size_t>(i)] : ' ';
    code = (code << 8) | static_cast<unsigned char>(c);
  }
  return code;
}

// One media type a pin offers: a format at one of its sizes.
struct MediaTypeEntry {
  camera::VideoFormat format;
  std::pair<int, int> size;
};

AM_MEDIA_TYPE* MakeMediaType(const MediaTypeEntry& entry) {
  const camera::VideoFormat& format = entry.format;
  const std::pair<int, int>& size = entry.size;
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (type == nullptr) throw std::bad_alloc();
  *type = AM_MEDIA_TYPE{MEDIATYPE_Video, {SubtypeName(format.subtype)}, TRUE, FALSE, 0,
                        FORMAT_None, nullptr, 0, nullptr};
  // Only kVideoInfo2 uses VIDEOINFOHEADER2; kVideoInfo and kOther both take VIDEOINFOHEADER's
  // size.
  std::size_t header_size = format.type == camera::VideoFormat::kVideoInfo2
                                ? sizeof(VIDEOINFOHEADER2)
                                : sizeof(VIDEOINFOHEADER);
  if (format.type != camera::VideoFormat::kOther) {
    type->formattype = format.type == camera::VideoFormat::kVideoInfo ? FORMAT_VideoInfo
                                                                      : FORMAT_VideoInfo2;
  } else {
    type->formattype = {"FORMAT_Other"};
  }
  // A negative format_size means the header size. Any other value is reported as cbFormat as
  // given, even one shorter than the header.
  std::size_t block_size =
      format.format_size >= 0 ? static_cast<std::size_t>(format.format_size) : header_size;
  type->cbFormat = static_cast<ULONG>(block_size);
  // In this case the type carries a size but no block, as a null_block format asks.
  if (format.null_block || block_size == 0) return type;
  // Room for the whole header even when the block is said to be shorter.
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(std::max(block_size, header_size)));
  if (block == nullptr) {
    CoTaskMemFree(type);
    throw std::bad_alloc();
  }
  std::memset(block, 0, std::max(block_size, header_size));
  // bmiHeader sits at a different offset in the two header layouts, so the pointer is taken
  // through the matching one.
  BITMAPINFOHEADER* bmi = format.type == camera::VideoFormat::kVideoInfo2
                              ? &reinterpret_cast<VIDEOINFOHEADER2*>(block)->bmiHeader
                              : &reinterpret_cast<VIDEOINFOHEADER*>(block)->bmiHeader;
  bmi->biSize = sizeof(BITMAPINFOHEADER);
  bmi->biWidth = size.first;
  bmi->biHeight = size.second;
  bmi->biPlanes = 1;
  bmi->biBitCount = 16;
  bmi->biCompression = Fourcc(format.subtype);
  // The sample size assumes 16 bits per pixel and takes the height's absolute value, so 640 by
  // -480 gives 614400 bytes.
  long long pixels = static_cast<long long>(size.first) * (size.second < 0 ? -size.second : size.second);
  bmi->biSizeImage = static_cast<DWORD>(pixels * 2);
  type->lSampleSize = bmi->biSizeImage;
  type->pbFormat = block;
  return type;
}

// IEnumMediaTypes, IEnumPins and IEnumMoniker: Next hands out Make(item)
// for each item left.
template <class Interface, class Out, class Item, Out* (*Make)(const Item&)>
class ListEnumerator : public ComObject<Interface> {
 public:
  ListEnumerator(const IID& iid, std::vector<Item> items)
      : ComObject<Interface>(iid), items_(std::move(items)) {}
  // Fills up to count slots, each with a new object or record that the caller then owns. Asking
  // for 3 with 2 left gives two and S_FALSE. fetched may be null only when count is 1.
  HRESULT Next(ULONG count, Out** out, ULONG* fetched) override {
    if (out == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG n = 0;
    while (n < count && next_ < items_.size()) out[n++] = Make(items_[next_++]);
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  // Rewinds to the first item; the items themselves are kept, so the same list is handed out
  // again.
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<Item> items_;
  std::size_t next_ = 0;
};

using EnumMediaTypes =
    ListEnumerator<IEnumMediaTypes, AM_MEDIA_TYPE, MediaTypeEntry, MakeMediaType>;

class Pin : public ComObject<IPin> {
 public:
  explicit Pin(camera::VideoPin pin) : ComObject(IID_IPin), pin_(std::move(pin)) {}
  HRESULT QueryDirection(PIN_DIRECTION* direction) override {
    if (direction == nullptr) return E_POINTER;
    *direction = PINDIR_OUTPUT;
    return S_OK;
  }
  // Flattens formats by sizes: a format with two sizes followed by one with three gives five
  // entries, in that order.
  HRESULT EnumMediaTypes(IEnumMediaTypes** types) override {
    if (types == nullptr) return E_POINTER;
    std::vector<MediaTypeEntry> entries;
    for (const auto& format : pin_.formats) {
      for (const auto& size : format.sizes) entries.push_back(MediaTypeEntry{format, size});
    }
    *types = new ::EnumMediaTypes(IID_IEnumMediaTypes, std::move(entries));
    return S_OK;
  }

 private:
  camera::VideoPin pin_;
};

IPin* NewPin(const camera::VideoPin& pin) { return new Pin(pin); }
using EnumPins = ListEnumerator<IEnumPins, IPin, camera::VideoPin, NewPin>;

class CaptureFilter : public ComObject<IBaseFilter> {
 public:
  explicit CaptureFilter(std::vector<camera::VideoPin> pins)
      : ComObject(IID_IBaseFilter), pins_(std::move(pins)) {}
  HRESULT EnumPins(IEnumPins** pins) override {
    if (pins == nullptr) return E_POINTER;
    *pins = new ::EnumPins(IID_IEnumPins, pins_);
    return S_OK;
  }

 private:
  std::vector<camera::VideoPin> pins_;
};

class PropertyBag : public ComObject<IPropertyBag> {
 public:
  explicit PropertyBag(const camera::VideoDevice& device)
      : ComObject(IID_IPropertyBag), device_(device) {}
  HRESULT Read(const wchar_t* name, VARIANT* value, IErrorLog*) override {
    if (name == nullptr || value == nullptr) return E_POINTER;
    std::wstring text;
    // A property the device lacks fails just as an unknown property name does.
    if (std::wcscmp(name, L"FriendlyName") == 0 && device_.has_name) {
      text = win32::Utf8ToWide(device_.name);
    } else if (std::wcscmp(name, L"DevicePath") == 0 && device_.has_path) {
      text = win32::Utf8ToWide(device_.path);
    } else {
      return E_FAIL;
    }
    return win32::SetVariantText(value, text);
  }

 private:
  camera::VideoDevice device_;
};

class Moniker : public ComObject<IMoniker> {
 public:
  explicit Moniker(camera::VideoDevice device) : ComObject(IID_IMoniker), device_(std::move(device)) {}
  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IPropertyBag) return E_NOINTERFACE;
    *object = static_cast<IPropertyBag*>(new PropertyBag(device_));
    return S_OK;
  }
  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IBaseFilter) return E_NOINTERFACE;
    // The three outcomes come from the device list: kBindThrows throws out of the call, kBindFails
    // returns E_ACCESSDENIED, and anything else builds the filter.
    if (device_.bind == camera::VideoDevice::kBindThrows) {
      throw std::runtime_error("capture filter cannot be created");
    }
    if (device_.bind == camera::VideoDevice::kBindFails) return E_ACCESSDENIED;
    *object = static_cast<IBaseFilter*>(new CaptureFilter(device_.pins));
    return S_OK;
  }

 private:
  camera::VideoDevice device_;
};

IMoniker* NewMoniker(const camera::VideoDevice& device) { return new Moniker(device); }
using EnumMonikers = ListEnumerator<IEnumMoniker, IMoniker, camera::VideoDevice, NewMoniker>;

class DeviceEnumerator : public ComObject<ICreateDevEnum> {
 public:
  explicit DeviceEnumerator(std::vector<camera::VideoDevice> devices)
      : ComObject(IID_ICreateDevEnum), devices_(std::move(devices)) {}
  HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD) override {
    if (monikers == nullptr) return E_POINTER;
    *monikers = nullptr;
    // Any other category, or an empty device list, gives S_FALSE with a null enumerator rather
    // than an empty one.
    if (category != CLSID_VideoInputDeviceCategory || devices_.empty()) return S_FALSE;
    *monikers = new EnumMonikers(IID_IEnumMoniker, devices_);
    return S_OK;
  }

 private:
  std::vector<camera::VideoDevice> devices_;
};

// The device list is read on each factory call, so each enumerator is a snapshot. When no
// enumerator is available, creation fails as if the class were not registered. The factory's own
// reference is released once QueryInterface has run, whatever its result.
HRESULT CreateDeviceEnumerator(REFIID iid, void** object) {
  camera::VideoDeviceList list = camera::ListVideoInputDevices();
  if (!list.enumerator_available) return REGDB_E_CLASSNOTREG;
  DeviceEnumerator* enumerator = new DeviceEnumerator(std::move(list.devices));
  HRESULT hr = enumerator->QueryInterface(iid, object);
  enumerator->Release();
  return hr;
}

const ComClassRegistration kRegistration(CLSID_SystemDeviceEnum, CreateDeviceEnumerator);

}  // namespace
