// The closing box of a real crash, shown on the test's own X display and
// answered from the keyboard with xdotool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "crash_test_support.h"

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The first box window, waiting up to a minute for it to appear.
std::string WaitForBox() {
  for (int i = 0; i < 600; ++i) {
    std::string ids = Shell("xdotool search --onlyvisible --classname quorvex-msgbox 2>/dev/null");
    if (!ids.empty()) return ids.substr(0, ids.find('\n'));
    usleep(100 * 1000);
  }
  return std::string();
}

TEST(CrashBox, RealBoxWaitsForTheUserAndEnterEndsTheProcess) {
  crashtest::ChildRun run = crashtest::StartChild({"null"}, {}, {}, /*intercept_box=*/false);
  std::string box = WaitForBox();
  ASSERT_FALSE(box.empty()) << "no box window appeared";
  EXPECT_EQ(Shell("xdotool getwindowname " + box), "内部错误");
  // The record is written and the crashed process waits for the answer.
  int status = 0;
  EXPECT_EQ(waitpid(run.pid, &status, WNOHANG), 0);
  EXPECT_TRUE(crashtest::fs::exists(run.dir / "EXCEP.LOG"));

  Shell("xdotool windowactivate --sync " + box + " key --clearmodifiers Return");
  crashtest::WaitChild(&run);
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status << "\n" << run.stderr_text;
  EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
}

}  // namespace
