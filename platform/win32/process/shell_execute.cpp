/*
 * Opens http and https addresses with the desktop's opener. ShellExecuteW accepts a null verb or
 * "open", converts the address to UTF-8 and spawns xdg-open directly with the address as its one
 * argument. A detached thread then reaps the child, so the call returns as soon as the spawn
 * succeeds.
 */
#include "win32/process/shell_execute.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cwchar>
#include <string>
#include <thread>

#include "win32/base/codepage.h"

extern char** environ;

namespace {

HINSTANCE Result(std::intptr_t code) { return reinterpret_cast<HINSTANCE>(code); }

bool IsWebAddress(const std::string& url) {
  auto starts = [&](const char* prefix) {
    size_t n = std::char_traits<char>::length(prefix);
    if (url.size() <= n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    return true;
  };
  return starts("http://") || starts("https://");
}

}  // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR, LPCWSTR, INT) {
  if (file == nullptr || (operation != nullptr && std::wcscmp(operation, L"open") != 0))
    return Result(SE_ERR_ACCESSDENIED);
  std::string url = win32::WideToUtf8(file);
  if (!IsWebAddress(url)) return Result(SE_ERR_ACCESSDENIED);
  // The opener with the address as its one argument, never through a shell;
  // its output stays out of the program's.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char opener[] = "xdg-open";
  char* argv[] = {opener, &url[0], nullptr};
  pid_t pid = 0;
  int error = posix_spawnp(&pid, opener, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return Result(SE_ERR_NOASSOC);
  // Nobody waits for the opener: reap it when it ends.
  std::thread([pid] {
    int status;
    // The wait is retried when a signal interrupts it, so the ended opener does not stay a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return Result(42);
}
