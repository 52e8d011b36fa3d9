#include "kit/nbase/file_util.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <vector>

#include "win32/base/module.h"

namespace nbase {

namespace {
std::string ToUtf8(const std::wstring& text) {
  gchar* utf8 = g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(text.c_str()),
                               static_cast<glong>(text.size()), nullptr, nullptr, nullptr);
  std::string result = utf8 ? utf8 : "";
  g_free(utf8);
  return result;
}
}  // namespace

bool CreateDirectoryTree(const std::wstring& path) {
  if (path.empty()) return false;
  std::wstring normal = path;
  for (auto& c : normal) {
    if (c == L'\\') c = L'/';
  }
  std::string utf8 = ToUtf8(normal);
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
