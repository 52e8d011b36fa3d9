/*
 * Maps a few Windows system queries onto Linux: GUIDs come from getrandom, the system folder is
 * fixed, processor facts come from uname and sysconf, and environment variables go through getenv,
 * setenv and unsetenv. Names and values cross between wide text and UTF-8 through the codepage
 * helpers. The size-returning functions share one convention. With a null or too-small buffer they
 * return the size needed including the NUL; otherwise they copy and return the length without it.
 */
#include "win32/sysinfo/sysinfo.h"

#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "win32/base/codepage.h"

HRESULT CoCreateGuid(GUID* guid) {
  if (guid == nullptr) return static_cast<HRESULT>(0x80070057u);  // E_INVALIDARG
  unsigned char bytes[16];
  size_t got = 0;
  // getrandom may fill fewer bytes than asked, or be interrupted by a signal. The loop retries on
  // EINTR and keeps reading until all 16 bytes are filled. Any other error, or a zero return,
  // fails with E_FAIL.
  while (got < sizeof(bytes)) {
    ssize_t n = ::getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return E_FAIL;
    got += static_cast<size_t>(n);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // Data1 to Data3 receive raw bytes in host order. On a little-endian host, the nibble set in
  // bytes[6] therefore lands in the low byte of Data3.
  std::memcpy(&guid->Data1, bytes, 4);
  std::memcpy(&guid->Data2, bytes + 4, 2);
  std::memcpy(&guid->Data3, bytes + 6, 2);
  std::memcpy(guid->Data4, bytes + 8, 8);
  // Data3's version nibble is the top nibble of the 16-bit value.
  guid->Data3 = static_cast<WORD>((guid->Data3 & 0x0FFF) | 0x4000);
  return S_OK;
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  static const wchar_t kSystemFolder[] = L"/usr/bin";
  const UINT length = static_cast<UINT>(std::wcslen(kSystemFolder));
  // The folder is 8 characters long. A size of 8 returns 9 and copies nothing; a size of 9 copies
  // the path with its NUL and returns 8.
  if (buffer == nullptr || size <= length) return length + 1;
  std::wmemcpy(buffer, kSystemFolder, length + 1);
  return length;
}

void GetNativeSystemInfo(SYSTEM_INFO* info) {
  if (info == nullptr) return;
  std::memset(info, 0, sizeof(*info));
  struct utsname name;
  // If uname fails, the machine name is empty and falls through to PROCESSOR_ARCHITECTURE_UNKNOWN.
  std::string machine = ::uname(&name) == 0 ? name.machine : "";
  if (machine == "x86_64") {
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwProcessorType = 8664;
  } else if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0) {
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info->dwProcessorType = 586;
  } else if (machine == "aarch64" || machine == "arm64") {
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
  } else if (machine.compare(0, 3, "arm") == 0) {
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM;
  } else if (machine == "ia64") {
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_IA64;
  } else {
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
  }
  long page = ::sysconf(_SC_PAGESIZE);
  long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure. The page size then falls back to 4096 and the processor count
  // to 1.
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->dwAllocationGranularity = 65536;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(info->dwPageSize));
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(0x7FFFFFFEFFFFull));
  info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
  // The shift is done only when the count is below ULONG_PTR's width, since shifting by the full
  // width is undefined. For example, 4 processors give 0xF, and a count at or above the width
  // gives all bits set.
  info->dwActiveProcessorMask =
      info->dwNumberOfProcessors >= sizeof(ULONG_PTR) * 8
          ? ~static_cast<ULONG_PTR>(0)
          : ((static_cast<ULONG_PTR>(1) << info->dwNumberOfProcessors) - 1);
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  std::string key = win32::WideToUtf8(name);
  // An empty name is treated as unset and reports ERROR_ENVVAR_NOT_FOUND without calling getenv.
  const char* value = key.empty() ? nullptr : std::getenv(key.c_str());
  if (value == nullptr) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  std::wstring wide = win32::Utf8ToWide(value);
  // With the value "abc", a size of 3 returns 4 and copies nothing, leaving the last error
  // untouched. A size of 4 copies "abc" with its NUL and returns 3.
  if (buffer == nullptr || size <= wide.size()) return static_cast<DWORD>(wide.size() + 1);
  std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(wide.size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  std::string key = win32::WideToUtf8(name);
  // Names that are empty or contain '=' cannot be environment names. They are refused here with
  // ERROR_INVALID_PARAMETER before setenv or unsetenv sees them.
  if (key.empty() || key.find('=') != std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int rc = value == nullptr ? ::unsetenv(key.c_str())
                            : ::setenv(key.c_str(), win32::WideToUtf8(value).c_str(), 1);
  if (rc != 0) {
    // A failed setenv or unsetenv leaves errno set, and that is mapped to a Windows last error.
    win32::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}
