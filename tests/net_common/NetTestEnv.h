// Test environment shared by the core-services network tests: a private
// "executable folder" (config.ini, log/), a private registry root, and the
// logger writing into that folder. Every test process gets its own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "log/loguru2.h"
#include "utils/AppConfig.h"
#include "utils/TextConvert.h"
#include "win32/base/local_time.h"
#include "win32/base/module.h"

namespace nettest {

inline std::string MakeTempDir(const char* tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string("quorvex-") + tag + "-XXXXXX")).string();
  char* made = mkdtemp(&pattern[0]);
  return made != nullptr ? std::string(made) : std::string();
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The folder every test of this process treats as the executable's folder.
inline std::string& ExeDir() {
  static std::string dir;
  return dir;
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    ExeDir() = MakeTempDir("net");
    ASSERT_FALSE(ExeDir().empty());
    std::filesystem::create_directories(ExeDir() + "/log");
    std::filesystem::create_directories(ExeDir() + "/registry");
    setenv("QUORVEX_REGISTRY_ROOT", (ExeDir() + "/registry").c_str(), 1);
    SetModuleFileNameOverride(ExeDir() + "/quorvex");
    WriteFile(ExeDir() + "/config.ini",
              "[system]\r\ndebug=0\r\napi_host=http://127.0.0.1:9\r\n");
    loguru2::instance()->init(Utf8ToWide(ExeDir() + "/quorvex"), Utf8ToWide(ExeDir() + "/log"));
    AppConfig::Instance();
  }
  void TearDown() override {
    std::error_code ignored;
    if (!ExeDir().empty()) std::filesystem::remove_all(ExeDir(), ignored);
  }
};

// Today's day log of the test process.
inline std::string DayLogText() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return ReadFile(loguru2::instance()->dayFilePath(now));
}

// Points the client at `base` (g_apiHost).
inline void SetApiHost(const std::string& base) {
  CopyUtf8Bounded(base, g_apiHost, kApiHostCapacity);
}

}  // namespace nettest

// Registered once per test binary that includes this header from its main TU.
#define QUORVEX_NET_TEST_ENVIRONMENT()                                              \
  static ::testing::Environment* const quorvex_net_env_ [[maybe_unused]] =        \
      ::testing::AddGlobalTestEnvironment(new nettest::Environment())
