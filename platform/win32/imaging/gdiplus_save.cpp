/*
 * Saves a bitmap image to a file as JPEG. GdipSaveImageToFile checks the arguments, the encoder
 * CLSID and the lock flag. EncodeJpeg then compresses the pixels with libjpeg-turbo into a buffer
 * that turbojpeg allocates, and WriteFile writes that buffer out. Any encoder parameter is
 * refused, so the quality is always the fixed default.
 */
#include <fcntl.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "win32/base/codepage.h"
#include "win32/imaging/gdiplus_internal.h"

using namespace Gdiplus;

namespace {

// GDI+'s JPEG encoder writes quality 75 when no parameter says otherwise.
constexpr int kDefaultJpegQuality = 75;

bool WriteAll(int fd, const unsigned char* data, unsigned long size) {
  while (size > 0) {
    // write may store fewer bytes than asked, so the loop advances by what was written until
    // nothing is left. It retries on EINTR and fails on any other error.
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<unsigned long>(written);
  }
  return true;
}

Status WriteFile(const std::string& path, const unsigned char* data, unsigned long size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EACCES ? AccessDenied : Win32Error;
  bool ok = WriteAll(fd, data, size);
  // An error from close also makes the save fail with Win32Error, even after every write
  // succeeded.
  if (::close(fd) != 0) ok = false;
  return ok ? Ok : Win32Error;
}

// The bitmap as baseline JPEG, 4:2:0; alpha is dropped.
Status EncodeJpeg(const BitmapImage& image, unsigned char** jpeg, unsigned long* size) {
  tjhandle handle = tjInitCompress();
  if (!handle) return OutOfMemory;
  // TJPF_BGRA reads each 4-byte pixel in blue, green, red, alpha order from the top-down rows. The
  // pitch is Stride(), which is width * 4.
  int result = tjCompress2(handle, image.pixels.data(), image.width, image.Stride(), image.height, TJPF_BGRA, jpeg,
                           size, TJSAMP_420, kDefaultJpegQuality, 0);
  tjDestroy(handle);
  return result == 0 ? Ok : GenericError;
}

}  // namespace

Status GdipSaveImageToFile(GpImage* handle, const WCHAR* filename, const CLSID* encoder,
                           const EncoderParameters* params) {
  if (!handle || !filename || !*filename || !encoder) return InvalidParameter;
  BitmapImage* image = ToBitmapImage(handle);
  if (params && params->Count > 0) return NotImplemented;
  if (!(*encoder == CLSID_JpegEncoder)) return FileNotFound;  // no such encoder
  // A locked bitmap is refused before any encoding starts.
  if (image->locked) return ObjectBusy;
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  Status status = EncodeJpeg(*image, &jpeg, &size);
  if (status == Ok) status = WriteFile(win32::WideToUtf8(filename), jpeg, size);
  // The encoded buffer is released whether or not the file write succeeded.
  tjFree(jpeg);
  return status;
}
