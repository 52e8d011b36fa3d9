// Temporary folders, files, environment variables and child programs for
// the core identity tests.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder below TMPDIR (or /tmp), removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::wstring wpath() const;
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
void MakeDirs(const std::string& path);
void RemoveTree(const std::string& path);

// Sets (or with `value` null unsets) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const char* value);
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Runs a program (no shell) with extra environment entries and returns its
// standard output; `exit_code` receives its status.
std::string RunProgram(const std::vector<std::string>& argv,
                const std::map<std::string, std::string>& env = {}, int* exit_code = nullptr);

// "key=value" lines as a map.
std::map<std::string, std::string> ParseLines(const std::string& text);

}  // namespace testing_support
