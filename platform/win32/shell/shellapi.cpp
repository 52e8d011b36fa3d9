#include "win32/shell/shellapi.h"

#include <glib.h>

#include <cstdint>
#include <string>

#include "win32/base/codepage.h"

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, int show_command) {
  (void)hwnd, (void)parameters, (void)directory, (void)show_command;
  auto result = [](std::intptr_t code) { return reinterpret_cast<HINSTANCE>(code); };
  if (verb && std::wstring(verb) != L"open") return result(31);
  if (!file || !*file) return result(2);
  std::string target = win32::WideToUtf8(file);
  // The target is one argument of the opener; no shell reads it.
  const gchar* argv[] = {"xdg-open", target.c_str(), nullptr};
  // Without DO_NOT_REAP_CHILD GLib detaches the opener, so no zombie stays.
  gboolean ok = g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                              static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                       G_SPAWN_STDERR_TO_DEV_NULL),
                              nullptr, nullptr, nullptr, nullptr);
  return result(ok ? 42 : 2);
}
