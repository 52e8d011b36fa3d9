/*
 * Implements the core identity test helpers: unique temporary folders, whole-file reads and
 * writes, recursive removal that first restores owner permissions, scoped environment variables,
 * and a child runner that captures standard output. RunProgram builds the child's environment from
 * the current one, with the given entries replacing entries of the same name. It spawns the
 * program without a shell, reads the pipe to its end and only then reaps the child. ParseLines
 * turns such output into a key-to-value map.
 */
#include "test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "utils/TextConvert.h"

extern char** environ;

namespace testing_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/qvx-core-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// RemoveTree ignores all errors, so the destructor does not throw.
TempDir::~TempDir() { RemoveTree(path_); }

std::wstring TempDir::wpath() const { return Utf8ToWide(path_); }

void WriteFile(const std::string& path, const std::string& content) {
  // trunc replaces any earlier content; parent folders are not created here, so MakeDirs must come
  // first for new folders.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses stop the first argument from being parsed as a function declaration; a
  // missing file reads as empty.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  // Folders made read-only by a test must be writable again to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Permissions are added while the iterator is on a folder, before the next increment opens it,
    // so even a folder without read or execute permission can be entered.
    if (it->is_directory(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  // The root is handled separately because the iterator visits only what lies below it.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path, ignored);
}

ScopedEnv::ScopedEnv(const std::string& name, const char* value) : name_(name) {
  const char* old = std::getenv(name.c_str());
  had_ = old != nullptr;
  if (had_) old_ = old;
  if (value) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

std::string RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                int* exit_code) {
  int pipe_fds[2];
  // O_CLOEXEC keeps both ends out of the child; the only exception is the write end, which the
  // file action duplicates onto descriptor 1, and dup2 clears close-on-exec on that copy.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    // An inherited entry is dropped when env names the same key, so each name appears only once;
    // an entry without '=' uses its whole text as the key.
    if (env.count(key) == 0) env_text.push_back(entry);
  }
  for (const auto& kv : env) env_text.push_back(kv.first + "=" + kv.second);
  std::vector<char*> args;
  // argv is copied because posix_spawn takes non-const char pointers.
  std::vector<std::string> argv_copy = argv;
  for (auto& a : argv_copy) args.push_back(&a[0]);
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  pid_t pid;
  // argv[0] is used as a path as it stands; it is not looked up on PATH.
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that read sees end of file once the child and its copy of
  // the descriptor are gone.
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("spawn failed: " + argv[0]);
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(pipe_fds[0], buffer, sizeof(buffer));
    // Interrupted reads are retried; an error or end of file ends the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that ended by a signal reports -1.
  if (exit_code) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::map<std::string, std::string> ParseLines(const std::string& text) {
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    // Lines without '=' are skipped, the split is at the first '=', a later duplicate key wins,
    // and a trailing '\r' stays in the value; e.g. "a=1\nx=y=z\na=2" gives a → "2" and x → "y=z".
    std::string line = text.substr(pos, end - pos);
    size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    pos = end + 1;
  }
  return out;
}

}  // namespace testing_support
