/*
 * Filesystem helpers over GLib: a wide path is converted to UTF-8 and created along with all its
 * parents, and the running executable's folder is cut from its full path.
 */
#include "kit/nbase/file_util.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <vector>

#include "win32/base/codepage.h"
#include "win32/base/module.h"

namespace nbase {

bool CreateDirectoryTree(const std::wstring& path) {
  if (path.empty()) return false;
  std::wstring normal = path;
  for (auto& c : normal) {
    // Backslashes become forward slashes so that GLib treats them as separators; for example
    // L"a\\b" becomes "a/b".
    if (c == L'\\') c = L'/';
  }
  std::string utf8 = win32::WideToUtf8(normal);
  if (g_mkdir_with_parents(utf8.c_str(), 0755) != 0) return false;
  return g_file_test(utf8.c_str(), G_FILE_TEST_IS_DIR);
}

std::wstring ModuleFolder() {
  std::vector<wchar_t> buffer(4096);
  DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  std::wstring path(buffer.data(), length);
  size_t slash = path.find_last_of(L'/');
  if (slash == std::wstring::npos) return L"./";
  return path.substr(0, slash + 1);
}

}  // namespace nbase
