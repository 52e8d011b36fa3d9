/*
 * Implements ShellExecuteW by checking the verb and the target, then spawning xdg-open with the
 * target as its only argument and its stdout and stderr sent to /dev/null. A detached thread waits
 * for the child, so the call returns without waiting for the opener to end.
 */
#include "win32/shell/shellapi.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>

#include "win32/base/codepage.h"
#include "win32/base/signal_stack.h"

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

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, int show_command) {
  (void)hwnd, (void)parameters, (void)directory, (void)show_command;
  if (verb && std::wstring(verb) != L"open") return Result(31);
  if (!file || !*file) return Result(2);
  std::string target = win32::WideToUtf8(file);
  if (!IsWebAddress(target)) return Result(5);
  // The target is one argument of the opener; no shell reads it. Its output
  // stays out of the program's.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char opener[] = "xdg-open";
  // posix_spawnp takes non-const char pointers. &target[0] points into the local string, which
  // outlives the spawn.
  char* argv[] = {opener, &target[0], nullptr};
  pid_t pid = 0;
  int error = posix_spawnp(&pid, opener, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return Result(2);
  // Nobody waits for the opener: reap it when it ends, so no zombie stays.
  std::thread([pid] {
    PrepareThreadForCrashReports();
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  // Callers read any value above 32 as success; 42 is one such value, while 31, 5 and 2 all mean
  // failure.
  return Result(42);
}
