/*
 * Shows a message box by running a separate helper program and waiting for it. The helper gets
 * five arguments (type, owner, text encoding, caption, text), and its exit status is the answer.
 * MessageBoxW first offers the box to an in-process handler if one is set. Otherwise both entry
 * points reach Show. On the thread registered as the crash handler's, Show switches to a path that
 * uses only static buffers, _Fork, execve and waitpid. FindHelper locates the program; Launch
 * starts it with no signal blocked and waits.
 */
#include "win32/dialog/message_box.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "win32/base/module.h"
#include "win32/base/utf8.h"

extern char** environ;

namespace {

constexpr char kHelperName[] = "quorvex-msgbox";
// Below the kernel's limit of 128 KiB for one argument.
constexpr size_t kMaxText = 120 * 1024;
constexpr size_t kMaxCaption = 4096;
// Room for the executable's path with the part after its last slash replaced by the helper's name
// and its NUL.
constexpr size_t kMaxPath = PATH_MAX + sizeof(kHelperName) + 1;

// Kernel id of the crash handler's thread; 0 means no thread is registered.
std::atomic<pid_t> g_signal_safe_thread{0};
std::atomic<MessageBoxInProcessHandler> g_in_process_handler{nullptr};

pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Copies a narrow text, cut to `cap` - 1 bytes. Signal-safe.
size_t CopyBounded(const char* text, char* out, size_t cap) {
  size_t n = 0;
  if (cap == 0) return 0;
  // A null text yields an empty string; "hello" with cap 4 gives "hel" and returns 3.
  for (const char* p = text; p != nullptr && *p != '\0' && n + 1 < cap; ++p) out[n++] = *p;
  out[n] = '\0';
  return n;
}

// Digits are produced least significant first, then copied out in reverse; 24 places hold the 20
// digits of the largest 64-bit value. A short cap keeps the leading digits: 1234 with cap 3 gives
// "12".
void FormatUnsigned(std::uint64_t value, char* out, size_t cap) {
  char digits[24];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < sizeof(digits));
  size_t i = 0;
  while (n > 0 && i + 1 < cap) out[i++] = digits[--n];
  out[i] = '\0';
}

bool IsExecutable(const char* path) { return path[0] != '\0' && access(path, X_OK) == 0; }

// Fills `out` with the helper's path. Signal-safe: readlink, getenv and
// access only.
bool FindHelper(char* out, size_t cap, const char* exe_path) {
  char beside[kMaxPath];
  // The copy is rewritten in place: the text after the last slash becomes the helper's name, so
  // /a/b/prog becomes /a/b/ followed by that name.
  size_t len = CopyBounded(exe_path, beside, sizeof(beside));
  char* slash = len > 0 ? std::strrchr(beside, '/') : nullptr;
  // The bound counts the slash's offset, the byte after it, and the name with its NUL. A path with
  // no slash, such as the empty one left by a failed readlink, goes straight to the fallbacks.
  if (slash != nullptr && static_cast<size_t>(slash - beside) + sizeof(kHelperName) + 1 <=
                              sizeof(beside)) {
    std::memcpy(slash + 1, kHelperName, sizeof(kHelperName));
    if (IsExecutable(beside)) {
      CopyBounded(beside, out, cap);
      return true;
    }
  }
#if QUORVEX_TEST_HOOKS
  const char* env = std::getenv("QUORVEX_MSGBOX_PATH");
  if (env != nullptr && IsExecutable(env)) {
    CopyBounded(env, out, cap);
    return true;
  }
#endif
#ifdef QUORVEX_MSGBOX_BUILD_PATH
  if (IsExecutable(QUORVEX_MSGBOX_BUILD_PATH)) {
    CopyBounded(QUORVEX_MSGBOX_BUILD_PATH, out, cap);
    return true;
  }
#endif
  return false;
}

// Retries when a signal interrupts the wait; any other waitpid failure gives 0. Only a normal exit
// with a status from IDOK to IDNO counts, so a crash, a status of 0, or 127 from a failed exec all
// give 0.
int WaitForAnswer(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, 0);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return 0;  // reaped elsewhere (SIGCHLD ignored)
  }
  if (!WIFEXITED(status)) return 0;
  int answer = WEXITSTATUS(status);
  return answer >= IDOK && answer <= IDNO ? answer : 0;
}

// The helper's arguments: flags, owner, encoding of the texts, caption, text.
struct Arguments {
  char* helper;
  char* flags;
  char* owner;
  const char* encoding;
  char* caption;
  char* text;
};

int Launch(const Arguments& a, bool signal_safe) {
  char* argv[] = {a.helper, a.flags, a.owner, const_cast<char*>(a.encoding), a.caption, a.text,
                  nullptr};
  // The helper starts with no signal blocked, whatever the calling thread
  // blocks (GLib's worker threads block all of them).
  sigset_t none;
  sigemptyset(&none);
  pid_t pid = -1;
  if (signal_safe) {
    // _Fork runs no fork handlers and takes no locks of this process.
    pid = _Fork();
    if (pid == 0) {
      // Only async-signal-safe calls follow in the child; a failed exec exits with 127, which
      // WaitForAnswer turns into 0.
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execve(argv[0], argv, environ);
      _exit(127);
    }
    if (pid < 0) return 0;
  } else {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without this flag the mask set above is ignored and the child inherits the caller's mask.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    int failed = posix_spawn(&pid, argv[0], nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return 0;
  }
  return WaitForAnswer(pid);
}

// Static buffers of the signal-safe path: only the crash handler's thread
// uses them, and the crash handler reports one crash at a time.
char g_safe_exe[kMaxPath];
char g_safe_helper[kMaxPath];
char g_safe_flags[24];
char g_safe_owner[24];
char g_safe_caption[kMaxCaption];
char g_safe_text[kMaxText];

int ShowSignalSafe(HWND owner, const void* text, const void* caption, UINT type, bool wide) {
  // readlink adds no NUL, so one byte is kept for it; on failure (-1) the path is left empty.
  ssize_t n = readlink("/proc/self/exe", g_safe_exe, sizeof(g_safe_exe) - 1);
  g_safe_exe[n > 0 ? n : 0] = '\0';
  if (!FindHelper(g_safe_helper, sizeof(g_safe_helper), g_safe_exe)) return 0;
  FormatUnsigned(type, g_safe_flags, sizeof(g_safe_flags));
  FormatUnsigned(reinterpret_cast<std::uintptr_t>(owner), g_safe_owner, sizeof(g_safe_owner));
  if (wide) {
    win32::WideToUtf8Buffer(caption ? static_cast<const wchar_t*>(caption) : L"Error", g_safe_caption,
               sizeof(g_safe_caption));
    win32::WideToUtf8Buffer(static_cast<const wchar_t*>(text), g_safe_text, sizeof(g_safe_text));
  } else {
    CopyBounded(caption ? static_cast<const char*>(caption) : "Error", g_safe_caption,
                sizeof(g_safe_caption));
    CopyBounded(static_cast<const char*>(text), g_safe_text, sizeof(g_safe_text));
  }
  // The encoding tells the helper whether it must convert the texts from the locale's character
  // set.
  Arguments a{g_safe_helper, g_safe_flags, g_safe_owner, wide ? "utf-8" : "ansi",
              g_safe_caption, g_safe_text};
  return Launch(a, true);
}

int Show(HWND owner, const void* text, const void* caption, UINT type, bool wide) {
  pid_t safe = g_signal_safe_thread.load();
  // The crash thread is checked first so that nothing below touches the heap there.
  if (safe != 0 && safe == CurrentThreadId()) {
    return ShowSignalSafe(owner, text, caption, type, wide);
  }
  char exe[kMaxPath] = {};
  GetModuleFileNameA(nullptr, exe, sizeof(exe));
  // Fixed-size strings are filled in place; each argument ends at its first NUL, so the trailing
  // zero bytes are not passed.
  std::string helper(kMaxPath, '\0');
  if (!FindHelper(&helper[0], helper.size(), exe)) return 0;
  std::string flags(24, '\0');
  FormatUnsigned(type, &flags[0], flags.size());
  std::string owner_text(24, '\0');
  FormatUnsigned(reinterpret_cast<std::uintptr_t>(owner), &owner_text[0], owner_text.size());
  std::string caption_text(kMaxCaption, '\0');
  std::string body;
  if (wide) {
    win32::WideToUtf8Buffer(caption ? static_cast<const wchar_t*>(caption) : L"Error", &caption_text[0],
               caption_text.size());
    const wchar_t* t = static_cast<const wchar_t*>(text);
    size_t len = t ? std::wcslen(t) : 0;
    // Each wchar_t takes at most four UTF-8 bytes, plus one for the NUL, capped at kMaxText: 10
    // characters give 41 bytes.
    body.assign(std::min(len * 4 + 1, kMaxText), '\0');
    win32::WideToUtf8Buffer(t, &body[0], body.size());
  } else {
    CopyBounded(caption ? static_cast<const char*>(caption) : "Error", &caption_text[0],
                caption_text.size());
    const char* t = static_cast<const char*>(text);
    size_t len = t ? std::strlen(t) : 0;
    body.assign(std::min(len + 1, kMaxText), '\0');
    CopyBounded(t, &body[0], body.size());
  }
  if (body.empty()) body.assign(1, '\0');
  Arguments a{&helper[0], &flags[0], &owner_text[0], wide ? "utf-8" : "ansi", &caption_text[0],
              &body[0]};
  return Launch(a, false);
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  MessageBoxInProcessHandler handler = g_in_process_handler.load();
  pid_t safe = g_signal_safe_thread.load();
  bool crash_thread = safe != 0 && safe == CurrentThreadId();
#if QUORVEX_TEST_HOOKS
  const char* hook = std::getenv("QUORVEX_MSGBOX_LOG");
  bool hooked = hook != nullptr && *hook != '\0';  // as the helper reads it
#else
  bool hooked = false;
#endif
  // The handler is used only when one is set, off the crash thread, and while the log hook is
  // unset, so that those boxes always reach the helper. A handler that leaves handled false passes
  // the box on.
  if (handler != nullptr && !crash_thread && !hooked) {
    bool handled = false;
    int answer = handler(owner, text, caption, type, &handled);
    if (handled) return answer;
  }
  return Show(owner, text, caption, type, true);
}

void SetMessageBoxInProcessHandler(MessageBoxInProcessHandler handler) {
  g_in_process_handler.store(handler);
}

// The narrow call never goes to the in-process handler; its text is sent as "ansi" for the helper
// to convert.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return Show(owner, text, caption, type, false);
}

// 0 clears the registration; each call reads the value afresh.
void MessageBoxSetSignalSafeThread(pid_t thread_id) { g_signal_safe_thread.store(thread_id); }
