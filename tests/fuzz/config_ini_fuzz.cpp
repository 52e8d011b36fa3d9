// config.ini as the settings read it, through the profile functions.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "win32/base/codepage.h"
#include "win32/profile/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A memory file: a regular file that needs no disk.
  static int fd = memfd_create("config.ini", 0);
  static const std::wstring path = win32::Utf8ToWide("/proc/self/fd/" + std::to_string(fd));
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  wchar_t buffer[512];
  for (const wchar_t* key : {L"debug", L"api_host", L"main_url", L"sign_key", L"ca_file"}) {
    DWORD n = GetPrivateProfileStringW(L"system", key, L"default", buffer, 512, path.c_str());
    if (n >= 512) __builtin_trap();
  }
  (void)GetPrivateProfileIntW(L"system", L"debug", 0, path.c_str());
  DWORD n = GetPrivateProfileStringW(L"system", nullptr, L"", buffer, 8, path.c_str());
  if (n >= 8) __builtin_trap();
  return 0;
}
