// A test that fails or dies while a request is on its way ends at once and
// leaves nothing behind: no completion reaching a finished test's locals, no
// demo server outliving the test process. The outer tests run this binary
// again on the disabled inner tests below and watch it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ApiServerFixture.h"
#include "test_files.h"
#include "test_process.h"

using nettest::ApiServerTest;
using nettest::Completion;

namespace {

const char kReportVariable[] = "QUORVEX_INNER_TEST_REPORT";

// Inner: the demo server runs and the test process is killed outright.
TEST_F(ApiServerTest, DISABLED_InnerKilledWithItsServerRunning) {
  const char* report = std::getenv(kReportVariable);
  ASSERT_NE(report, nullptr);
  qvxtest::WriteFile(report, std::to_string(server_->pid()));
  raise(SIGKILL);
}

// Inner: an assertion fails while a request is on its way; its completion
// comes later, during this test's tear-down or the next test.
TEST_F(ApiServerTest, DISABLED_InnerFailsWithARequestOnItsWay) {
  server_->Inspect("override", R"({"endpoint":"upgradeVersion.do","delay":1})");
  Completion done;
  ASSERT_TRUE(GetApiClient()->CheckVersion(done.Callback()));
  ASSERT_TRUE(false) << "failed on purpose";
  Wait(done);
}

// Inner: runs thread 0 while the previous test's completion arrives.
TEST_F(ApiServerTest, DISABLED_InnerRunsThreadZeroAfterwards) {
  ui_.RunUntil([] { return false; }, 3);
}

struct InnerRun {
  int status = -1;
  bool output_closed = false;  // every writer of its output has ended
  std::string output;
};

// Runs this binary on one or more inner tests, its standard output and error
// going to one pipe that is read until every writer has closed it (the limit
// only stops a hung test).
InnerRun RunInner(const std::string& filter, const std::string& report) {
  InnerRun run;
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  qvxtest::SpawnOptions options;
  options.env[kReportVariable] = report;
  options.stdout_fd = fds[1];
  options.stderr_path = "/dev/stdout";
  pid_t pid = qvxtest::Spawn(
      {self, "--gtest_also_run_disabled_tests", "--gtest_filter=" + filter}, options);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return run;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(fds[0], buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      run.output_closed = true;
      break;
    }
    run.output.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  run.status = qvxtest::WaitProcess(pid);
  return run;
}

}  // namespace

TEST(FailFast, AKilledTestTakesItsServerWithIt) {
  qvxtest::TempDir dir;
  std::string report = dir.Sub("server.pid");
  InnerRun run = RunInner("ApiServerTest.DISABLED_InnerKilledWithItsServerRunning", report);
  ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL) << run.output;
  pid_t server = static_cast<pid_t>(std::atoi(qvxtest::ReadFile(report).c_str()));
  ASSERT_GT(server, 0) << run.output;
  EXPECT_TRUE(qvxtest::WaitUntil([server] { return kill(server, 0) != 0 && errno == ESRCH; },
                                 std::chrono::seconds(10)))
      << "the demo server " << server << " outlived its test process";
  EXPECT_TRUE(run.output_closed) << "a child still holds the test's output";
}

TEST(FailFast, AFailedAssertionMidRequestEndsTheTestCleanly) {
  qvxtest::TempDir dir;
  InnerRun run = RunInner(
      "ApiServerTest.DISABLED_InnerFailsWithARequestOnItsWay:"
      "ApiServerTest.DISABLED_InnerRunsThreadZeroAfterwards",
      dir.Sub("unused"));
  EXPECT_TRUE(run.output_closed);
  // A failed test, not a crash.
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
  EXPECT_NE(run.output.find("[  FAILED  ] ApiServerTest.DISABLED_InnerFailsWithARequestOnItsWay"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("[       OK ] ApiServerTest.DISABLED_InnerRunsThreadZeroAfterwards"),
            std::string::npos)
      << run.output;
}
