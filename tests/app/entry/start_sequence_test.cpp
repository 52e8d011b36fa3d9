// The client executable's start sequence on a display of its own, from a
// copy of the runnable folder: the refusals (message box, no window, exit
// code 0) and the single-instance rule.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"
#include "test_process.h"

namespace {

using namespace std::chrono_literals;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class StartSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvxtest::Shell("cp -r '" + std::string(QUORVEX_DIST_DIR) + "/.' '" + run_.path() + "/' && rm -rf '" +
                   run_.path() + "/log' '" + run_.path() + "/cef/cache'");
    std::ofstream(run_.Sub("config.ini")) << "[system]\ndebug=0\napi_host=http://127.0.0.1:9\n"
                                             "main_url=http://127.0.0.1:9/\n";
    boxes_ = run_.Sub("boxes.jsonl");
  }

  pid_t Start() {
    qvxtest::SpawnOptions options;
    options.env["QUORVEX_MSGBOX_LOG"] = boxes_;
    options.stderr_path = run_.Sub("client.err");
    return qvxtest::Spawn({run_.Sub("quorvex")}, options);
  }

  // The exit code, or -1 when the client did not end within the limit (a
  // hang guard, then it is killed).
  int WaitExit(pid_t pid, std::chrono::seconds limit = 60s) {
    int status = 0;
    bool ended = qvxtest::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit, 50ms);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<Json::Value> Boxes() {
    std::vector<Json::Value> boxes;
    std::istringstream in(ReadAll(boxes_));
    std::string line;
    while (std::getline(in, line)) {
      Json::Value box;
      if (Json::Reader().parse(line, box)) boxes.push_back(box);
    }
    return boxes;
  }

  // What the client left, for a failure message.
  std::string Diagnostics() {
    std::string log = DayLog();
    if (log.size() > 3000) log = log.substr(log.size() - 3000);
    return "message boxes:\n" + ReadAll(boxes_) + "\nclient stderr:\n" + ReadAll(run_.Sub("client.err")) +
           "\nday log (end):\n" + log;
  }

  std::string DayLog() { return qvxtest::Shell("cat '" + run_.path() + "'/log/exam_*.log 2>/dev/null"); }

  // The main window's X id once it shows; empty when the client ended
  // first (`ended` set) or none showed within a minute.
  std::string WaitMainWindow(pid_t pid, bool* ended) {
    std::string id;
    *ended = false;
    qvxtest::WaitUntil(
        [&] {
          id = qvxtest::Shell("xdotool search --onlyvisible --classname MainWnd 2>/dev/null");
          if (!id.empty()) return true;
          int status = 0;
          *ended = waitpid(pid, &status, WNOHANG) == pid;
          return *ended;
        },
        60s, 100ms);
    return id.substr(0, id.find('\n'));
  }

  bool MainWindowShown() {
    return !qvxtest::Shell("xdotool search --onlyvisible --classname MainWnd 2>/dev/null").empty();
  }

  qvxtest::TempDir run_{"client-run"};
  std::string boxes_;
};

TEST_F(StartSequenceTest, RefusesWhile360RunsWithItsMessageAndNoWindow) {
  qvxtest::NamedProcess tray(IDLE_PROCESS, "360tray.exe", {});
  pid_t client = Start();
  ASSERT_GT(client, 0);
  EXPECT_EQ(WaitExit(client), 0);
  std::vector<Json::Value> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["caption"].asString(), "提示");
  EXPECT_EQ(boxes[0]["flags"].asInt(), 0x40);
  EXPECT_EQ(boxes[0]["owner"].asInt(), 0);
  EXPECT_NE(boxes[0]["text"].asString().find("360安全卫士"), std::string::npos);
  std::string log = DayLog();
  EXPECT_NE(log.find("======================启动=============================="), std::string::npos);
  EXPECT_NE(log.find("hard ware info:"), std::string::npos);
  EXPECT_NE(log.find("check VirtuaMachine ok"), std::string::npos);
  EXPECT_EQ(log.find("check 360 ok"), std::string::npos);
  EXPECT_EQ(log.find("camList:"), std::string::npos);
  EXPECT_FALSE(MainWindowShown());
}

TEST_F(StartSequenceTest, RefusesOverARemoteDesktopNamingIt) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr);
  qvxtest::NamedProcess vnc(IDLE_PROCESS, "x11vnc", {"-display", display});
  pid_t client = Start();
  ASSERT_GT(client, 0);
  EXPECT_EQ(WaitExit(client), 0);
  std::vector<Json::Value> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"].asString(), "检测到您在\"远程桌面\"上运地Quorvax软件，本软件不允许在虚拟机上运行");
  EXPECT_EQ(boxes[0]["caption"].asString(), "提示");
  std::string log = DayLog();
  EXPECT_EQ(log.find("check VirtuaMachine ok"), std::string::npos);
  EXPECT_FALSE(MainWindowShown());
}

TEST_F(StartSequenceTest, SecondCopyRaisesTheFirstAndEndsSilently) {
  pid_t first = Start();
  ASSERT_GT(first, 0);
  bool ended = false;
  std::string window = WaitMainWindow(first, &ended);
  ASSERT_FALSE(window.empty()) << (ended ? "the client ended\n" : "") << Diagnostics();
  std::string log = DayLog();
  EXPECT_NE(log.find("check 360 ok"), std::string::npos);
  EXPECT_NE(log.find("camList:"), std::string::npos);
  EXPECT_EQ(Count(log, "process list:"), 1);

  // Asked again until it holds: a request made while the window manager
  // is still taking the window on can be lost.
  ASSERT_TRUE(qvxtest::WaitUntil(
      [&] {
        qvxtest::Shell("xdotool windowminimize " + window + " 2>/dev/null");
        return qvxtest::WaitUntil([&] { return !MainWindowShown(); }, 2s, 100ms);
      },
      30s, 10ms));
  pid_t second = Start();
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitExit(second), 0);
  EXPECT_TRUE(qvxtest::WaitUntil([&] { return MainWindowShown(); }, 10s));
  EXPECT_TRUE(Boxes().empty());
  log = DayLog();
  EXPECT_EQ(Count(log, "process list:"), 1);  // the second copy ended before
  EXPECT_GE(Count(log, "======================启动=============================="), 2);  // first and second
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0);  // the first goes on
  kill(first, SIGTERM);
  waitpid(first, nullptr, 0);
}

TEST_F(StartSequenceTest, ClosingTheMainWindowAsksAndEndsWithZero) {
  pid_t client = Start();
  ASSERT_GT(client, 0);
  bool ended = false;
  std::string window = WaitMainWindow(client, &ended);
  ASSERT_FALSE(window.empty()) << (ended ? "the client ended\n" : "") << Diagnostics();
  // The close button at the caption's right end; the box is answered OK.
  // Clicked again until the box comes: the window may still be settling.
  auto click_close = [&] {
    std::string geometry = qvxtest::Shell("xdotool getwindowgeometry --shell " + window);
    int x = 0, y = 0, width = 0;
    std::istringstream lines(geometry);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("X=", 0) == 0) x = std::stoi(line.substr(2));
      if (line.rfind("Y=", 0) == 0) y = std::stoi(line.substr(2));
      if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
    }
    qvxtest::Shell("xdotool mousemove " + std::to_string(x + width - 30) + " " + std::to_string(y + 24) +
                   " click 1");
    return qvxtest::WaitUntil([&] { return !Boxes().empty(); }, 3s, 50ms);
  };
  ASSERT_TRUE(qvxtest::WaitUntil(click_close, 40s, 10ms));
  EXPECT_EQ(WaitExit(client), 0) << Diagnostics();
  // The version check at start sends the executable's own version.
  EXPECT_NE(DayLog().find("formMap.versionNumber=1.1.5"), std::string::npos);
  std::vector<Json::Value> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"].asString(), "确定要关闭Quorvex软件？");
}

}  // namespace
