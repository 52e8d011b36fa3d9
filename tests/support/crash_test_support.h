// Runs crash_child from a temporary "executable folder" with the message box
// intercepted, and reads what the crash left there.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_files.h"
#include "test_json.h"
#include "test_process.h"

namespace crashtest {

namespace fs = std::filesystem;

// Fatal signals go to the program's own handler under AddressSanitizer too,
// and a sanitizer error ends in abort() (a signal) rather than _exit;
// libfaketime may be preloaded in front of the sanitizer runtime.
constexpr char kChildAsanOptions[] =
    "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0:"
    "handle_sigtrap=0:use_sigaltstack=0:detect_leaks=0:abort_on_error=1:"
    "verify_asan_link_order=0";

struct ChildRun {
  fs::path dir;
  std::string exe;
  pid_t pid = -1;
  int status = 0;
  std::string stderr_text;
};

inline std::string FaketimeLibrary() {
  const char* path = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  EXPECT_TRUE(fs::exists(path)) << "libfaketime (package faketime) is needed";
  return path;
}

// Copies the child into `dir` (a new folder when empty) and starts it with
// `args`. With `wait` false the caller waits for `pid` itself.
inline ChildRun StartChild(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& extra_env = {},
                           fs::path dir = fs::path(), bool intercept_box = true) {
  ChildRun run;
  run.dir = dir.empty() ? fs::path(qvxtest::ProcessTempDir("crash")) : dir;
  fs::path exe = run.dir / "crash_child";
  if (!fs::exists(exe)) fs::copy_file(CRASH_CHILD_PATH, exe);
  run.exe = exe.string();

  qvxtest::SpawnOptions options;
  options.unset = {"QUORVEX_MSGBOX_LOG", "QUORVEX_MSGBOX_ANSWER"};
  if (intercept_box) options.env["QUORVEX_MSGBOX_LOG"] = (run.dir / "boxes.jsonl").string();
  options.env["QUORVEX_MSGBOX_PATH"] = MSGBOX_PATH;
  options.env["QUORVEX_REGISTRY_ROOT"] = (run.dir / "registry").string();
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env["ASAN_OPTIONS"] = (asan ? std::string(asan) + ":" : std::string()) + kChildAsanOptions;
  for (const auto& kv : extra_env) options.env[kv.first] = kv.second;
  options.stderr_path = (run.dir / "stderr.txt").string();

  std::vector<std::string> argv = {run.exe};
  argv.insert(argv.end(), args.begin(), args.end());
  run.pid = qvxtest::Spawn(argv, options);
  EXPECT_GT(run.pid, 0) << "cannot start " << run.exe;
  return run;
}

inline void WaitChild(ChildRun* run) {
  run->status = qvxtest::WaitProcess(run->pid);
  run->stderr_text = qvxtest::ReadFile(run->dir / "stderr.txt");
}

inline ChildRun RunChild(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& extra_env = {},
                         fs::path dir = fs::path()) {
  ChildRun run = StartChild(args, extra_env, dir);
  WaitChild(&run);
  return run;
}

inline std::vector<fs::path> Dumps(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".dmp") found.push_back(entry.path());
  }
  return found;
}

inline std::vector<Json::Value> Boxes(const fs::path& dir) {
  return qvxtest::ReadJsonLines(dir / "boxes.jsonl");
}

// All day files of the child's log folder, concatenated.
inline std::string DayLog(const fs::path& dir) {
  std::string text;
  if (!fs::exists(dir / "log")) return text;
  for (const auto& entry : fs::directory_iterator(dir / "log")) text += qvxtest::ReadFile(entry.path());
  return text;
}

}  // namespace crashtest
