/*
 * Starts and waits for child processes for tests. Spawn builds the child's argv and environment as
 * strings, then as null-terminated pointer arrays, and either uses posix_spawn or, when the child
 * must die with this thread, a hand-written fork and exec. RunProgram adds a pipe for standard
 * output on top of Spawn; NamedProcess runs a copy of a program under a chosen name. WaitUntil is
 * the polling loop shared by NamedProcess and other helpers.
 */
#include "test_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qvxtest {

namespace {

// The pointers point into `texts`, so those strings must live, unchanged in size, until the exec;
// the trailing null ends the array as exec requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(&text[0]);
  out.push_back(nullptr);
  return out;
}

// A map gives one entry per name and sorted output; unset is applied before env, so unset {"A"}
// with env {A: "1"} still yields A=1. Entries with no '=' are dropped.
std::vector<std::string> ChildEnvironment(const SpawnOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  for (const std::string& name : options.unset) env.erase(name);
  for (const auto& kv : options.env) env[kv.first] = kv.second;
  std::vector<std::string> out;
  for (const auto& kv : env) out.push_back(kv.first + "=" + kv.second);
  return out;
}

// The program a spawn runs: argv[0], looked up in PATH when asked.
std::string ProgramPath(const std::string& name, bool search_path) {
  // A name with a slash is a path already and is never searched.
  if (!search_path || name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // `<=` lets a trailing empty element after the last colon be tried too.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // An empty PATH element stands for the current folder: "/usr/bin::/bin" tries "./name" second.
    std::string candidate = (end > start ? dirs.substr(start, end - start) : ".") + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // Not found: the bare name goes to execve, which then fails and the child exits 127.
  return name;
}

// fork and exec, with the child bound to the life of this thread. Only
// async-signal-safe calls run in the child.
pid_t SpawnBoundToParent(const std::string& program, std::vector<char*>& args,
                         std::vector<char*>& envp, const SpawnOptions& options) {
  // Taken before fork so the child can tell whether it has already been reparented.
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  // Linux sends this signal when the thread that forked ends, which is why such children must be
  // started from the test's main thread.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died between fork and prctl, the death signal would never come, so the child
  // gives up instead.
  if (getppid() != parent) _exit(127);  // the parent is already gone
  if (options.stdout_fd >= 0 && dup2(options.stdout_fd, 1) < 0) _exit(127);
  if (!options.stderr_path.empty()) {
    // open, dup2 and close are async-signal-safe, unlike anything that allocates; all strings were
    // built before the fork.
    int fd = open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(127);
    close(fd);
  }
  execve(program.c_str(), args.data(), envp.data());
  _exit(127);
}

}  // namespace

pid_t Spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty()) return -1;
  std::vector<std::string> argv_text = argv;
  std::vector<std::string> env_text = ChildEnvironment(options);
  // The pointer arrays are built here, before any fork, because the child may not allocate.
  std::vector<char*> args = Pointers(argv_text);
  std::vector<char*> envp = Pointers(env_text);
  // posix_spawn cannot set a parent-death signal, so bound children take the fork path; PATH
  // lookup is then done by hand.
  if (options.end_with_parent) {
    return SpawnBoundToParent(ProgramPath(argv[0], options.search_path), args, envp, options);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, 1);
  if (!options.stderr_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, options.stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  pid_t pid = -1;
  // posix_spawnp does the PATH search itself; the file actions apply stdout first, then stderr.
  int rc = options.search_path
               ? posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data())
               : posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int WaitProcess(pid_t pid) {
  int status = 0;
  // Retries only when a signal interrupted the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string RunProgram(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env, int* exit_code) {
  int pipe_fds[2];
  // Both ends close on exec; dup2 onto fd 1 gives the child a copy without that flag, so only its
  // standard output stays open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  SpawnOptions options;
  options.env = env;
  options.stdout_fd = pipe_fds[1];
  pid_t pid = Spawn(argv, options);
  // The parent must drop its write end, or read below would never see end of file after the child
  // exits.
  close(pipe_fds[1]);
  if (pid < 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("spawn failed: " + (argv.empty() ? std::string() : argv[0]));
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(pipe_fds[0], buffer, sizeof(buffer));
    // An interrupted read is retried; zero means every writer has closed.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  // Waiting only after the pipe is drained keeps a child with more output than the pipe buffer
  // from blocking forever.
  int status = WaitProcess(pid);
  // A child ended by a signal has no exit code, hence -1.
  if (exit_code) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               std::chrono::milliseconds step) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // `done` is checked once more after the last sleep, so a condition that turns true right at the
  // limit still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

NamedProcess::NamedProcess(const std::string& program, const std::string& name,
                           const std::vector<std::string>& args) {
  // dir_ is built before this body runs, so the copy lands in a fresh folder of its own.
  std::string copy = dir_.Sub(name);
  std::filesystem::copy_file(program, copy);
  // The copy may not keep the original's mode bits; 0755 makes it runnable.
  chmod(copy.c_str(), 0755);
  std::vector<std::string> argv = {copy};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = Spawn(argv);
  if (pid_ < 0) throw std::runtime_error("posix_spawn " + copy);
  // The parent of a spawn may resume before the new program's arguments are
  // in place (until then /proc shows the parent's); wait for our own name,
  // generously, since a loaded machine can take seconds.
  const std::string cmdline = "/proc/" + std::to_string(pid_) + "/cmdline";
  // /proc cmdline holds the arguments separated by NULs, so matching the copy's path plus one NUL
  // checks argv[0] exactly.
  WaitUntil([&] { return ReadFile(cmdline).compare(0, copy.size() + 1, copy + '\0') == 0; },
            std::chrono::seconds(20), std::chrono::milliseconds(1));
}

// dir_ is destroyed after this body, so the copy is removed only once the process is killed and
// reaped.
NamedProcess::~NamedProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    WaitProcess(pid_);
  }
}

}  // namespace qvxtest
