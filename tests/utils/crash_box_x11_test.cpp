// The closing box of a real crash, shown on the test's own X display and
// answered from the keyboard with xdotool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "crash_test_support.h"
#include "test_process.h"
#include "test_x11.h"

using qvxtest::Shell;

namespace {

TEST(CrashBox, RealBoxWaitsForTheUserAndEnterEndsTheProcess) {
  crashtest::ChildRun run = crashtest::StartChild({"null"}, {}, {}, /*intercept_box=*/false);
  std::string box = qvxtest::WaitForWindow("quorvex-msgbox");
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
