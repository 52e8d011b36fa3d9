// Helpers of the inventory tests.
#pragma once

#include <string>

namespace inventory_test {

extern const std::string kWorkstation;  // the fixture machine tree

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

void WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);

// The logger, started once per process in a temporary folder, and the text
// of today's file.
void StartLog();
std::string ReadLog();

}  // namespace inventory_test
