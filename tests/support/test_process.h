// Child processes for tests: starting, waiting, reading their output, and
// waiting for a condition.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "test_files.h"

namespace qvxtest {

struct SpawnOptions {
  std::map<std::string, std::string> env;  // set on top of this process's environment
  std::vector<std::string> unset;          // taken out of it (`env` still applies)
  int stdout_fd = -1;                      // the child's standard output, when >= 0
  std::string stderr_path;                 // the child's standard error is appended there
  bool search_path = false;                // argv[0] is looked up in PATH
  // The child is killed when the thread that started it ends (the test
  // process crashing or being killed included), so that no server outlives
  // its test. Start such children from the test's main thread.
  bool end_with_parent = false;
};

// Starts argv[0] with `argv`; the child's id, or -1 when it cannot start.
pid_t Spawn(const std::vector<std::string>& argv, const SpawnOptions& options = SpawnOptions());

// Waits for the child, going on after signals; its wait status.
int WaitProcess(pid_t pid);

// Runs a program (no shell) with extra environment entries and returns its
// standard output; `exit_code` receives its exit code (-1 when it did not
// exit). Throws when it cannot start.
std::string RunProgram(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env = {},
                       int* exit_code = nullptr);

// Runs a shell command; its standard output without the final line ends.
std::string Shell(const std::string& command);

// Checks `done` every `step` until it holds (true) or `limit` has passed
// (false). The limit only stops a hung test.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = std::chrono::milliseconds(10));

// Copies `program` into a temporary folder as `name` and runs it there with
// `args`; killed and reaped when the object goes.
class NamedProcess {
 public:
  NamedProcess(const std::string& program, const std::string& name,
               const std::vector<std::string>& args);
  ~NamedProcess();
  NamedProcess(const NamedProcess&) = delete;
  NamedProcess& operator=(const NamedProcess&) = delete;
  pid_t pid() const { return pid_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
};

}  // namespace qvxtest
