// Runs crash_child from a temporary "executable folder" with the message box
// intercepted, and reads what the crash left there.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// StartChild reads this process's environment through environ and copies it into the child's
// environment.
extern char** environ;

namespace crashtest {

namespace fs = std::filesystem;

// Fatal signals go to the program's own handler under AddressSanitizer too,
// and a sanitizer error ends in abort() (a signal) rather than _exit;
// libfaketime may be preloaded in front of the sanitizer runtime.
constexpr char kChildAsanOptions[] =
    "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0:"
    "handle_sigtrap=0:use_sigaltstack=0:detect_leaks=0:abort_on_error=1:"
    "verify_asan_link_order=0";

// A missing file reads as an empty string.
inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Removes the folders of this test process when it ends.
class TempDirs {
 public:
  static fs::path Make() {
    std::string pattern = (fs::temp_directory_path() / "quorvex-crash-XXXXXX").string();
    char* made = mkdtemp(&pattern[0]);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    // Each folder is recorded in the singleton so that its destructor removes it when static
    // objects are destroyed at process exit.
    Instance().dirs_.push_back(made);
    return made;
  }

 private:
  // The function-local static is created on first use, and it is the only instance, since the
  // destructor is private.
  static TempDirs& Instance() {
    static TempDirs dirs;
    return dirs;
  }
  ~TempDirs() {
    std::error_code ignored;
    for (const fs::path& d : dirs_) fs::remove_all(d, ignored);
  }
  std::vector<fs::path> dirs_;
};

// StartChild fills dir, exe and pid; status and stderr_text are set only by WaitChild.
struct ChildRun {
  fs::path dir;
  std::string exe;
  pid_t pid = -1;
  int status = 0;
  std::string stderr_text;
};

inline std::string FaketimeLibrary() {
  const char* path = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  // A missing library records a test failure, but the path is still returned.
  EXPECT_TRUE(fs::exists(path)) << "libfaketime (package faketime) is needed";
  return path;
}

// Copies the child into `dir` (a new folder when empty) and starts it with
// `args`. With `wait` false the caller waits for `pid` itself.
inline ChildRun StartChild(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& extra_env = {},
                           fs::path dir = fs::path(), bool intercept_box = true) {
  ChildRun run;
  // Passing an earlier run's dir reuses that folder, so a later run sees whatever files an earlier
  // crash left there.
  run.dir = dir.empty() ? TempDirs::Make() : dir;
  fs::path exe = run.dir / "crash_child";
  // The copy is made only when absent, so a reused folder keeps its executable.
  if (!fs::exists(exe)) fs::copy_file(CRASH_CHILD_PATH, exe);
  run.exe = exe.string();

  std::map<std::string, std::string> env;
  // The current environment goes into a map so that later entries replace earlier ones by name;
  // entries without '=' are dropped.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Box variables from the outer environment are cleared, so only intercept_box decides whether
  // boxes are logged, and no preset answer reaches the child.
  env.erase("QUORVEX_MSGBOX_LOG");
  env.erase("QUORVEX_MSGBOX_ANSWER");
  if (intercept_box) env["QUORVEX_MSGBOX_LOG"] = (run.dir / "boxes.jsonl").string();
  env["QUORVEX_MSGBOX_PATH"] = MSGBOX_PATH;
  env["QUORVEX_REGISTRY_ROOT"] = (run.dir / "registry").string();
  // Any existing ASAN_OPTIONS are kept, and the child's options are appended after them.
  std::string asan = env.count("ASAN_OPTIONS") ? env["ASAN_OPTIONS"] + ":" : "";
  env["ASAN_OPTIONS"] = asan + kChildAsanOptions;
  // extra_env is applied last, so a test can replace any entry set above.
  for (const auto& kv : extra_env) env[kv.first] = kv.second;

  std::vector<std::string> env_text;
  for (const auto& kv : env) env_text.push_back(kv.first + "=" + kv.second);
  std::vector<char*> envp;
  for (std::string& s : env_text) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  std::vector<std::string> argv_text = {run.exe};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_text) argv.push_back(&s[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string err = (run.dir / "stderr.txt").string();
  // The child's stderr is appended to stderr.txt in the run folder, so runs in the same folder add
  // to one file.
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  int rc = posix_spawn(&run.pid, run.exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn records a non-fatal failure, and the run is still returned to the caller.
  EXPECT_EQ(rc, 0) << "cannot start " << run.exe;
  return run;
}

inline void WaitChild(ChildRun* run) {
  // waitpid is retried on EINTR, and stderr is read only after the child is reaped, so the file is
  // complete.
  while (waitpid(run->pid, &run->status, 0) < 0 && errno == EINTR) {
  }
  run->stderr_text = ReadFile(run->dir / "stderr.txt");
}

inline ChildRun RunChild(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& extra_env = {},
                         fs::path dir = fs::path()) {
  // RunChild leaves intercept_box at its default, so its boxes are always intercepted.
  ChildRun run = StartChild(args, extra_env, dir);
  WaitChild(&run);
  return run;
}

inline std::vector<fs::path> Dumps(const fs::path& dir) {
  std::vector<fs::path> found;
  // Only the folder's top level is searched.
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".dmp") found.push_back(entry.path());
  }
  return found;
}

inline std::vector<Json::Value> Boxes(const fs::path& dir) {
  std::vector<Json::Value> boxes;
  std::ifstream in(dir / "boxes.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(line);
    // A line that fails to parse is still pushed, so the vector keeps one entry per line.
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << line;
    boxes.push_back(value);
  }
  return boxes;
}

// All day files of the child's log folder, concatenated.
inline std::string DayLog(const fs::path& dir) {
  std::string text;
  // A run that made no log folder gives empty text.
  if (!fs::exists(dir / "log")) return text;
  // Files are joined in directory_iterator order, which is unspecified.
  for (const auto& entry : fs::directory_iterator(dir / "log")) text += ReadFile(entry.path());
  return text;
}

}  // namespace crashtest
