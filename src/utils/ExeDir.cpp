#include "utils/ExeDir.h"

#include "win32/base/module.h"

namespace {
// Linux paths may be far longer than MAX_PATH; a cut path would name the
// wrong folder.
constexpr DWORD kPathCapacity = 4096;
}  // namespace

std::wstring GetExeDirW() {
  wchar_t path[kPathCapacity] = {};
  if (GetModuleFileNameW(nullptr, path, kPathCapacity) == 0) return std::wstring();
  std::wstring full = path;
  size_t at = full.rfind(L'/');
  return at == std::wstring::npos ? std::wstring() : full.substr(0, at);
}

std::string GetExeDirA() {
  char path[kPathCapacity] = {};
  if (GetModuleFileNameA(nullptr, path, kPathCapacity) == 0) return std::string();
  std::string full = path;
  size_t at = full.rfind('/');
  return at == std::string::npos ? std::string() : full.substr(0, at);
}
