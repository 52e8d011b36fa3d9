// The browser's web process: it starts with the browser, before any window
// asks for a page, so that it loads while the program builds its windows;
// the first page then runs in it.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "demo_server.h"
#include "harness.h"

namespace {

// The web processes this program has started.
std::vector<pid_t> WebProcesses() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t end = text.rfind(')');
    if (end == std::string::npos) continue;
    // After the name: state, then the parent's id.
    if (std::atoi(text.c_str() + end + 4) != getpid()) continue;
    char exe[512];
    ssize_t n = readlink(("/proc/" + std::string(entry->d_name) + "/exe").c_str(), exe, sizeof(exe) - 1);
    if (n <= 0) continue;
    std::string path(exe, n);
    if (path.size() >= 16 && path.compare(path.size() - 16, 16, "WebKitWebProcess") == 0) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

TEST(WebProcessTest, StartsWithTheBrowserAndTheFirstPageRunsInIt) {
  harness::DemoServer server;
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(harness::StartBrowserRole());
  std::vector<pid_t> started;
  ASSERT_TRUE(harness::PumpUntil([&] { return !(started = WebProcesses()).empty(); }, 10000))
      << "no web process before any browser";
  EXPECT_EQ(started.size(), 1u);

  harness::HostWindow host;
  ASSERT_TRUE(host.WaitForBrowser());
  ASSERT_TRUE(host.LoadAndWait(server.base_url() + "/bridge/bridge.html"));
  EXPECT_EQ(WebProcesses(), started);
}

}  // namespace
