/*
 * Test helpers that scope process state and files. ScopedEnv records a variable's prior value and
 * restores or removes it on destruction. TempDir owns a unique folder under the system temp path
 * and deletes it recursively. StartLog sets up the logger once per process in such a folder, and
 * ReadLog then reads the current day's file from it.
 */
#include "inventory_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "log/loguru2.h"
#include "utils/TextConvert.h"
#include "win32/base/local_time.h"

namespace inventory_test {

const std::string kWorkstation = QUORVEX_SOURCE_DIR "/tests/inventory/fixtures/workstation";

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // A variable that was absent is unset again on destruction, so it leaves no trace.
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvx-inv-XXXXXX").string();
  // mkdtemp rewrites the trailing X's in place, so the string then holds the created path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void StartLog() {
  static TempDir* dir = nullptr;
  // Repeat calls return at once, so the logger is initialised only once.
  if (dir) return;
  dir = new TempDir();  // kept until the process ends
  std::string folder = dir->path() + "/log";
  std::filesystem::create_directories(folder);
  loguru2::instance()->init(Utf8ToWide(dir->path()), Utf8ToWide(folder));
}

std::string ReadLog() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return ReadFile(loguru2::instance()->dayFilePath(now));
}

}  // namespace inventory_test
