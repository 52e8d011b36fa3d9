/*
 * Answers GetModuleFileName from the override path when one is set, else from the /proc/self/exe
 * link, cutting the result to the caller's buffer.
 */
#include "win32/base/module.h"

#include "win32/base/codepage.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <cwchar>

namespace {

// Set once during start-up, before other threads exist; read lock-free so
// that the crash handler may ask for it too.
std::string g_override_path;

std::string ModulePath() {
  if (!g_override_path.empty()) return g_override_path;
  char buffer[PATH_MAX];
  // readlink writes no NUL, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

void SetModuleFileNameOverride(const std::string& utf8_path) {
  g_override_path = utf8_path;
}

DWORD GetModuleFileNameW(HMODULE, wchar_t* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  std::string narrow = ModulePath();
  if (narrow.empty()) return 0;
  // The wide variant converts the UTF-8 path first, so its length counts characters, not bytes.
  std::wstring path = win32::Utf8ToWide(narrow);
  // A buffer of 5 takes 4 characters and the NUL; the return then counts those 4, not the full
  // length.
  size_t n = path.size() < size - 1 ? path.size() : size - 1;
  std::wmemcpy(buffer, path.data(), n);
  buffer[n] = L'\0';
  return static_cast<DWORD>(n);
}

DWORD GetModuleFileNameA(HMODULE, char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  std::string path = ModulePath();
  if (path.empty()) return 0;
  size_t n = path.size() < size - 1 ? path.size() : size - 1;
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}
