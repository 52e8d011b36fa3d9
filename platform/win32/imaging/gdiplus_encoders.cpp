/*
 * Reports a single built-in JPEG encoder through the two-call GDI+ pattern.
 * GdipGetImageEncodersSize returns the count and the byte size, and GdipGetImageEncoders then
 * fills a caller buffer of exactly that size. The buffer holds the ImageCodecInfo array first,
 * with every entry's wide strings packed after it. Each record's text pointers point into that
 * tail, so the whole result sits in one block that the caller owns.
 */
#include <cstring>
#include <cwchar>

#include "win32/imaging/gdiplus_internal.h"

using namespace Gdiplus;

namespace Gdiplus {

const CLSID CLSID_JpegEncoder{"{557CF401-1A04-11D3-9A73-0000F81EF32E}"};
const CLSID ImageFormatJPEG{"{B96B3CAE-0728-11D3-9D7B-0000F81EF32E}"};

}  // namespace Gdiplus

namespace {

struct EncoderEntry {
  const CLSID* clsid;
  const CLSID* format;
  const wchar_t* codec_name;
  const wchar_t* description;
  const wchar_t* extensions;
  const wchar_t* mime_type;
};

const EncoderEntry kEncoders[] = {
    {&CLSID_JpegEncoder, &ImageFormatJPEG, L"Built-in JPEG Codec", L"JPEG", L"*.JPG;*.JPEG;*.JPE;*.JFIF",
     L"image/jpeg"},
};
constexpr UINT kEncoderCount = sizeof(kEncoders) / sizeof(kEncoders[0]);

// Counts the terminating null too. For example, "image/jpeg" has 10 characters, so it takes 11 *
// sizeof(wchar_t) bytes.
UINT TextBytes(const wchar_t* text) { return static_cast<UINT>((std::wcslen(text) + 1) * sizeof(wchar_t)); }

UINT EntryTextBytes(const EncoderEntry& entry) {
  return TextBytes(entry.codec_name) + TextBytes(entry.description) + TextBytes(entry.extensions) +
         TextBytes(entry.mime_type);
}

// This is the layout GdipGetImageEncoders writes: one ImageCodecInfo per entry, then the four
// strings of each entry.
UINT NeededBytes() {
  UINT bytes = kEncoderCount * sizeof(ImageCodecInfo);
  for (const EncoderEntry& entry : kEncoders) bytes += EntryTextBytes(entry);
  return bytes;
}

// Copies a text to `*cursor` and moves the cursor past it.
const wchar_t* PlaceText(const wchar_t* text, char** cursor) {
  UINT bytes = TextBytes(text);
  std::memcpy(*cursor, text, bytes);
  const wchar_t* placed = reinterpret_cast<const wchar_t*>(*cursor);
  *cursor += bytes;
  return placed;
}

}  // namespace

Status GdipGetImageEncodersSize(UINT* count, UINT* size) {
  if (!count || !size) return InvalidParameter;
  *count = kEncoderCount;
  *size = NeededBytes();
  return Ok;
}

Status GdipGetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders) {
  if (!encoders) return InvalidParameter;
  // The size must match exactly, not just be large enough, because the text area is placed right
  // after the kEncoderCount records and filled to NeededBytes().
  if (count != kEncoderCount || size != NeededBytes()) return GenericError;
  // The cursor starts past the record array, so each PlaceText call fills the string area in entry
  // order without overlapping the records.
  char* cursor = reinterpret_cast<char*>(encoders) + kEncoderCount * sizeof(ImageCodecInfo);
  for (UINT i = 0; i < kEncoderCount; ++i) {
    const EncoderEntry& entry = kEncoders[i];
    ImageCodecInfo info;
    info.Clsid = *entry.clsid;
    info.FormatID = *entry.format;
    info.CodecName = PlaceText(entry.codec_name, &cursor);
    info.DllName = nullptr;
    info.FormatDescription = PlaceText(entry.description, &cursor);
    info.FilenameExtension = PlaceText(entry.extensions, &cursor);
    info.MimeType = PlaceText(entry.mime_type, &cursor);
    info.Flags = ImageCodecFlagsEncoder | ImageCodecFlagsSupportBitmap | ImageCodecFlagsBuiltin;
    info.Version = 1;
    std::memcpy(static_cast<void*>(&encoders[i]), &info, sizeof(info));
  }
  return Ok;
}
