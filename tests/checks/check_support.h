// Helpers of the environment-check tests: temporary folders, environment
// variables set for one test, processes started under a chosen name, and
// the day log.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace checks_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Sets (or with null, removes) a variable and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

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

// Starts the logger once per process in a temporary folder; the text of
// today's log file.
void StartLog();
std::string ReadLog();

std::string FileText(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

}  // namespace checks_test
