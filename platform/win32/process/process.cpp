/*
 * Implements the Win32 process calls on top of posix_spawn. CreateProcessW splits the command line
 * by Windows quoting rules, builds the argv, environment and descriptor actions, then spawns the
 * child. It registers one shared ProcessObject as both the process handle and the thread handle.
 * WaitForSingleObject, GetExitCodeProcess and TerminateProcess look that object up, and it records
 * under a mutex whether the child has ended and with what code, reaping with waitpid. GetStdHandle
 * returns fixed handles over descriptors 0, 1 and 2.
 */
#include "win32/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win32/base/codepage.h"
#include "win32/base/signal_stack.h"

extern char** environ;

namespace win32 {

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

class ProcessObject : public KernelObject {
 public:
  explicit ProcessObject(pid_t pid) : pid_(pid) {}

  ~ProcessObject() override {
    // If the child was already reaped there is nothing to collect. Otherwise it may still be
    // running, so reaping moves to a background thread.
    if (Poll()) return;
    // Nobody waits for it any more: reap it when it ends so that no zombie
    // stays behind (Windows has none).
    pid_t pid = pid_;
    // The thread captures only the pid, not this object, because the object is being destroyed.
    std::thread([pid] {
      PrepareThreadForCrashReports();
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }

  pid_t pid() const { return pid_; }

  // True when the child has ended (reaping it if needed).
  bool Poll() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return true;
    int status = 0;
    // WNOHANG returns 0 while the child still runs, which leaves ended_ false.
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      Record(status);
    } else if (r < 0 && errno == ECHILD) {
      ended_ = true;  // reaped elsewhere; the code is unknown
    }
    return ended_;
  }

  // Blocks until the child ends; false when it cannot be waited for.
  bool WaitBlocking() {
    for (;;) {
      if (Poll()) return true;
      int status = 0;
      // The blocking wait runs without the lock, so Poll, ExitCode and other threads are not held
      // up for the child's whole lifetime. The lock is taken only to record the outcome.
      pid_t r = ::waitpid(pid_, &status, 0);
      std::lock_guard<std::mutex> lock(mutex_);
      if (r == pid_) {
        Record(status);
        return true;
      }
      if (r < 0 && errno == EINTR) continue;
      // Another thread or the destructor's reaper got the status first, so the child counts as
      // ended with its code unknown.
      if (r < 0 && errno == ECHILD) {
        ended_ = true;
        return true;
      }
      // Any other waitpid error returns false. errno is left from waitpid for WaitForSingleObject
      // to report.
      return false;
    }
  }

  // Kills the child and reaps it; false when it had ended already.
  bool Terminate(DWORD exit_code) {
    if (Poll()) return false;
    ::kill(pid_, SIGKILL);
    // The reap records 128 + 9 = 137 for SIGKILL, and the caller's code then replaces it.
    if (!WaitBlocking()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    exit_code_ = exit_code;
    return true;
  }

  DWORD ExitCode() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_ ? exit_code_ : STILL_ACTIVE;
  }

 private:
  void Record(int status) {
    ended_ = true;
    if (WIFEXITED(status)) {
      exit_code_ = static_cast<DWORD>(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      // A signal death becomes 128 plus the signal number, as shells report it; SIGTERM (15) gives
      // 143. The exit code stays 0 when neither case applies.
      exit_code_ = static_cast<DWORD>(128 + WTERMSIG(status));
    }
  }

  pid_t pid_;
  std::mutex mutex_;
  bool ended_ = false;
  DWORD exit_code_ = 0;
};

// Reads a Windows environment block: strings that each end in a null, with an empty string after
// the last. "A=1\0B=2\0\0" gives two entries. ANSI blocks are converted to wide text and then to
// UTF-8.
std::vector<std::string> EnvironmentBlock(LPVOID environment, bool unicode) {
  std::vector<std::string> out;
  if (unicode) {
    const wchar_t* p = static_cast<const wchar_t*>(environment);
    while (*p != L'\0') {
      size_t n = std::wcslen(p);
      out.push_back(WideToUtf8(std::wstring(p, n)));
      p += n + 1;
    }
  } else {
    const char* p = static_cast<const char*>(environment);
    while (*p != '\0') {
      size_t n = std::strlen(p);
      out.emplace_back(WideToUtf8(AnsiToWide(std::string(p, n))));
      p += n + 1;
    }
  }
  return out;
}

// The actions are initialised on construction and destroyed on scope exit, so every return path of
// CreateProcessW releases them.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

}  // namespace

// Argument rules: 2n backslashes before a quote give n backslashes, and the quote toggles quoting.
// 2n+1 backslashes give n backslashes and a literal quote. Backslashes not before a quote stay as
// they are. For example, a\\\"b gives a\"b and "x y" gives x y.
std::vector<std::wstring> SplitCommandLine(const std::wstring& line) {
  std::vector<std::wstring> args;
  size_t i = 0;
  const size_t n = line.size();
  // The program name: quoted or up to the first blank, no escapes.
  std::wstring program;
  if (i < n && line[i] == L'"') {
    ++i;
    while (i < n && line[i] != L'"') program += line[i++];
    // A closing quote of the program name is skipped. A missing one lets the name run to the end
    // of the line.
    if (i < n) ++i;
  } else {
    while (i < n && !IsBlank(line[i])) program += line[i++];
  }
  args.push_back(program);
  for (;;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    std::wstring arg;
    bool quoted = false;
    while (i < n) {
      wchar_t c = line[i];
      if (c == L'\\') {
        size_t slashes = 0;
        while (i < n && line[i] == L'\\') {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == L'"') {
          arg.append(slashes / 2, L'\\');
          if (slashes % 2 == 1) {
            arg += L'"';
            ++i;
          }
          // An even count leaves the quote to toggle quoting below.
        } else {
          arg.append(slashes, L'\\');
        }
        continue;
      }
      if (c == L'"') {
        // Inside quotes, "" gives one literal quote and quoting goes on, so "a""b" gives a"b.
        if (quoted && i + 1 < n && line[i + 1] == L'"') {
          arg += L'"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && IsBlank(c)) break;
      arg += c;
      ++i;
    }
    args.push_back(arg);
  }
  return args;
}

}  // namespace win32

using win32::FileObject;

BOOL CreateProcessW(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD creation_flags, LPVOID environment,
                    LPCWSTR current_directory, LPSTARTUPINFOW startup_info,
                    LPPROCESS_INFORMATION process_information) {
  // At least one of the application name and the command line must be non-empty.
  if (process_information == nullptr || startup_info == nullptr ||
      ((application == nullptr || application[0] == L'\0') &&
       (command_line == nullptr || command_line[0] == L'\0'))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::string> argv_text;
  std::string program;
  bool search_path = false;
  if (command_line != nullptr) {
    for (const std::wstring& arg : win32::SplitCommandLine(command_line)) {
      argv_text.push_back(win32::WideToUtf8(arg));
    }
  }
  if (application != nullptr && application[0] != L'\0') {
    program = win32::WideToUtf8(application);
    if (argv_text.empty()) argv_text.push_back(program);
    // A command line that starts with "" has an empty first argument, so the application name is
    // used for argv[0].
    if (argv_text[0].empty()) argv_text[0] = program;
  } else {
    program = argv_text.empty() ? std::string() : argv_text[0];
    // With no application name, a program name without a slash is looked up in PATH through
    // posix_spawnp. Otherwise it is used as a path.
    search_path = program.find('/') == std::string::npos;
  }
  if (program.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }

  win32::FileActions files;
  // With STARTF_USESTDHANDLES, descriptors 0 to 2 are duplicated from the given handles' files. A
  // handle that is not a FileObject gets /dev/null instead: read-only for input, write-only for
  // output and error. Without the flag the child inherits this process's 0 to 2.
  if (startup_info->dwFlags & STARTF_USESTDHANDLES) {
    HANDLE handles[3] = {startup_info->hStdInput, startup_info->hStdOutput,
                         startup_info->hStdError};
    for (int target = 0; target < 3; ++target) {
      std::shared_ptr<FileObject> file = win32::LookupHandleAs<FileObject>(handles[target]);
      if (file) {
        posix_spawn_file_actions_adddup2(&files.actions, file->fd(), target);
      } else {
        posix_spawn_file_actions_addopen(&files.actions, target, "/dev/null",
                                         target == 0 ? O_RDONLY : O_WRONLY, 0);
      }
    }
  }
  // Only the standard descriptors reach the child.
  posix_spawn_file_actions_addclosefrom_np(&files.actions, 3);
  if (current_directory != nullptr && current_directory[0] != L'\0') {
    posix_spawn_file_actions_addchdir_np(&files.actions,
                                         win32::WideToUtf8(current_directory).c_str());
  }

  std::vector<std::string> env_text;
  if (environment != nullptr) {
    env_text = win32::EnvironmentBlock(environment,
                                       (creation_flags & CREATE_UNICODE_ENVIRONMENT) != 0);
  } else {
    // A null environment copies this process's own environment.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) env_text.emplace_back(*e);
  }
  if (startup_info->dwFlags & STARTF_USESHOWWINDOW) {
    // Used through its address only, so that the name stays one text in
    // the program (scripts/check-shipped reads the names it holds whole).
    static const char kKey[] = "QUORVEX_SHOW_WINDOW=";
    const size_t key_size = sizeof(kKey) - 1;
    // Removes any existing entries with this key so that only one value reaches the child. It then
    // appends the key followed by wShowWindow, for example "=3" after the key.
    for (auto it = env_text.begin(); it != env_text.end();) {
      it = it->compare(0, key_size, kKey) == 0 ? env_text.erase(it) : it + 1;
    }
    std::string entry = std::to_string(startup_info->wShowWindow);
    env_text.push_back(entry.insert(0, kKey));
  }

  std::vector<char*> argv;
  // These pointers point into argv_text and env_text, so neither list may change until the spawn
  // call returns.
  for (std::string& a : argv_text) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  // The child starts with default signal dispositions and an empty mask.
  win32::SpawnAttributes attributes;
  sigset_t defaults;
  sigset_t empty;
  sigemptyset(&empty);
  // sigfillset together with POSIX_SPAWN_SETSIGDEF resets every signal in the child to its
  // default, including those this process ignores.
  sigfillset(&defaults);
  posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes.attributes, &empty);
  posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  int rc = search_path ? posix_spawnp(&pid, program.c_str(), &files.actions,
                                      &attributes.attributes, argv.data(), envp.data())
                       : posix_spawn(&pid, program.c_str(), &files.actions,
                                     &attributes.attributes, argv.data(), envp.data());
  if (rc != 0) {
    win32::SetLastErrorFromErrno(rc);
    return FALSE;
  }
  // The same object backs both handles, and the thread id is the pid as well. Closing either
  // handle leaves the object alive through the other.
  auto object = std::make_shared<win32::ProcessObject>(pid);
  process_information->hProcess = win32::RegisterHandle(object);
  process_information->hThread = win32::RegisterHandle(object);
  process_information->dwProcessId = static_cast<DWORD>(pid);
  process_information->dwThreadId = static_cast<DWORD>(pid);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  std::shared_ptr<win32::ProcessObject> process =
      win32::LookupHandleAs<win32::ProcessObject>(handle);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  // INFINITE waits in waitpid. A finite time polls until the deadline, and a timeout of 0 checks
  // once and returns WAIT_TIMEOUT if the child is still running.
  if (milliseconds == INFINITE) {
    if (!process->WaitBlocking()) {
      win32::SetLastErrorFromErrno(errno);
      return WAIT_FAILED;
    }
    return WAIT_OBJECT_0;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // A pidfd becomes readable when the child ends, so poll wakes at once. If pidfd_open fails, the
  // loop checks every 10 ms instead.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, process->pid(), 0));
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    if (process->Poll()) {
      result = WAIT_OBJECT_0;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (pidfd >= 0) {
      struct pollfd p = {pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return result;
}

BOOL GetExitCodeProcess(HANDLE handle, DWORD* exit_code) {
  std::shared_ptr<win32::ProcessObject> process =
      win32::LookupHandleAs<win32::ProcessObject>(handle);
  if (!process || exit_code == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Poll first reaps a finished child, so its code is returned rather than STILL_ACTIVE.
  process->Poll();
  *exit_code = process->ExitCode();
  return TRUE;
}

BOOL TerminateProcess(HANDLE handle, UINT exit_code) {
  std::shared_ptr<win32::ProcessObject> process =
      win32::LookupHandleAs<win32::ProcessObject>(handle);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Terminate also returns false for a child that has already ended, and that case too reports
  // ERROR_ACCESS_DENIED.
  if (!process->Terminate(exit_code)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

HANDLE GetStdHandle(DWORD which) {
  // The three handles are created once, on the first call, and every later call returns the same
  // ones.
  static HANDLE handles[3] = {
      win32::RegisterHandle(std::make_shared<FileObject>(0, false, true)),
      win32::RegisterHandle(std::make_shared<FileObject>(1, false, true)),
      win32::RegisterHandle(std::make_shared<FileObject>(2, false, true)),
  };
  switch (which) {
    case STD_INPUT_HANDLE:
      return handles[0];
    case STD_OUTPUT_HANDLE:
      return handles[1];
    case STD_ERROR_HANDLE:
      return handles[2];
    default:
      // Any other value gives INVALID_HANDLE_VALUE, not null.
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
}
