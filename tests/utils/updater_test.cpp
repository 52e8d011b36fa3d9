// The updater launch: "update1" preferred, "update" as fallback, a message
// box when neither can be started.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "NetTestEnv.h"
#include "test_process.h"
#include "utils/LogCollector.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own folder as the executable's directory, so the only updaters LaunchUpdater
// can find there are the ones MakeUpdater writes.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = nettest::MakeTempDir("updater");
    SetModuleFileNameOverride(exe_ + "/quorvex");
  }
  void TearDown() override {
    // Points the module path back at the test binary's folder for later tests, and drops the
    // message box log so it applies only to the test that set it.
    SetModuleFileNameOverride(nettest::ExeDir() + "/quorvex");
    unsetenv("QUORVEX_MSGBOX_LOG");
    fs::remove_all(exe_);
  }

  // A program that writes its own name and the show state it was given.
  void MakeUpdater(const std::string& name) {
    const std::string path = exe_ + "/" + name;
    // The script writes started.tmp and then renames it to started, so WaitStarted never reads a
    // half-written file. The line holds the program's name, QUORVEX_SHOW_WINDOW and the number of
    // arguments.
    nettest::WriteFile(path, "#!/bin/sh\necho \"" + name +
                                 " $QUORVEX_SHOW_WINDOW $#\" > \"$(dirname \"$0\")/started.tmp\"\n"
                                 "mv \"$(dirname \"$0\")/started.tmp\" \"$(dirname \"$0\")/started\"\n");
    // The script must be executable to be started at all.
    chmod(path.c_str(), 0755);
  }

  std::string WaitStarted() {
    const std::string marker = exe_ + "/started";
    // The wait's result is ignored; on a timeout, the comparison of the file contents fails
    // instead.
    qvxtest::WaitUntil([&] { return fs::exists(marker); }, std::chrono::seconds(60));
    return nettest::ReadFile(marker);
  }

  std::string exe_;
};

}  // namespace

TEST_F(UpdaterTest, PrefersUpdate1) {
  MakeUpdater("update1");
  MakeUpdater("update");
  LaunchUpdater(nullptr);
  // Started without arguments and shown.
  EXPECT_EQ(WaitStarted(), "update1 5 0\n");
}

TEST_F(UpdaterTest, FallsBackToUpdate) {
  MakeUpdater("update");
  LaunchUpdater(nullptr);
  EXPECT_EQ(WaitStarted(), "update 5 0\n");
}

TEST_F(UpdaterTest, NeitherShowsTheFailureBox) {
  const std::string boxes = exe_ + "/boxes.jsonl";
  // Setting this variable makes the message box get recorded as JSON in boxes, which the test then
  // parses.
  setenv("QUORVEX_MSGBOX_LOG", boxes.c_str(), 1);
  LaunchUpdater(nullptr);
  Json::Value box;
  ASSERT_TRUE(Json::Reader().parse(nettest::ReadFile(boxes), box)) << nettest::ReadFile(boxes);
  EXPECT_EQ(box["text"].asString(), "启动升级程序失败");
  EXPECT_EQ(box["caption"].asString(), "错误");
  EXPECT_EQ(box["flags"].asInt(), 0);
  EXPECT_EQ(box["owner"].asInt(), 0);
  // No updater was written, so nothing may have been started.
  EXPECT_FALSE(fs::exists(exe_ + "/started"));
}
