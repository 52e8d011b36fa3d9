// Test environment shared by the core-services network tests: a private
// "executable folder" (config.ini, log/), a private registry root, and the
// logger writing into that folder. Every test process gets its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "log/loguru2.h"
#include "test_files.h"
#include "test_log.h"
#include "utils/AppConfig.h"
#include "utils/TextConvert.h"
#include "win32/base/module.h"

namespace nettest {

using qvxtest::MakeTempDir;
using qvxtest::ReadFile;
using qvxtest::WriteFile;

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
inline std::string DayLogText() { return qvxtest::ReadLog(); }

// Points the client at `base` (g_apiHost).
inline void SetApiHost(const std::string& base) {
  CopyUtf8Bounded(base, g_apiHost, kApiHostCapacity);
}

}  // namespace nettest

// Registered once per test binary that includes this header from its main TU.
#define QUORVEX_NET_TEST_ENVIRONMENT()                                              \
  static ::testing::Environment* const quorvex_net_env_ [[maybe_unused]] =        \
      ::testing::AddGlobalTestEnvironment(new nettest::Environment())
