/*
 * Finds the GDI+ image encoder whose MIME type matches the wanted one, ignoring case and reading
 * "image/jpg" as "image/jpeg", and gives its class id.
 */
#include "Video/EncoderClsid.h"

#include <cwctype>
#include <memory>

namespace {

bool EqualsNoCase(const wchar_t* a, const std::wstring& b) {
  if (!a) return false;
  size_t i = 0;
  for (; a[i] && i < b.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  // Equal only when both strings end at the same index: "image/jpe" against "image/jpeg" stops at
  // i = 9 with a[9] == 0, but b.size() is 10, so it fails.
  return a[i] == 0 && i == b.size();
}

}  // namespace

bool GetEncoderClsid(const std::wstring& mime_type, CLSID* clsid) {
  std::wstring wanted = EqualsNoCase(L"image/jpg", mime_type) ? std::wstring(L"image/jpeg") : mime_type;
  UINT count = 0;
  UINT size = 0;
  if (GdipGetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
  std::unique_ptr<char[]> buffer(new char[size]);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.get());
  if (GdipGetImageEncoders(count, size, encoders) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (EqualsNoCase(encoders[i].MimeType, wanted)) {
      // A null clsid only asks whether such an encoder exists.
      if (clsid) *clsid = encoders[i].Clsid;
      return true;
    }
  }
  return false;
}
