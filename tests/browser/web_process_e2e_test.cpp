// The browser's web process: it starts with the browser, before any window
// asks for a page, so that it loads while the program builds its windows;
// the first page then runs in it.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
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

void KillWebProcesses() {
  for (pid_t pid : WebProcesses()) kill(pid, SIGKILL);
}

// The load-error page is a data URI.
bool ShowsLoadErrorPage(harness::HostWindow& host) {
  CefRefPtr<CefBrowser> browser = host.control()->GetBrowser();
  return browser && browser->GetMainFrame()->GetURL().ToString().rfind("data:text/html", 0) == 0;
}

// A page that takes its web process down with it must not start process
// after process: a second end soon after the reload the first one caused
// shows the load-error page; an end long after is reloaded again.
TEST(WebProcessTest, AnEndSoonAfterTheReloadOfTheLastShowsTheLoadErrorPage) {
  harness::DemoServer server;
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(harness::StartBrowserRole());
  harness::HostWindow host;
  ASSERT_TRUE(host.WaitForBrowser());
  const std::string page = server.base_url() + "/bridge/bridge.html";
  ASSERT_TRUE(host.LoadAndWait(page));

  size_t from = host.reports().size();
  const auto first_end = std::chrono::steady_clock::now();
  KillWebProcesses();
  ASSERT_FALSE(host.WaitReport("ready", &from).isNull()) << "a first end reloads the page";
  ASSERT_LT(std::chrono::steady_clock::now() - first_end, ui::CefControlBase::kDeathReloadGap)
      << "the reload outlasted the gap that this test needs";

  KillWebProcesses();
  EXPECT_TRUE(harness::PumpUntil([&] { return ShowsLoadErrorPage(host); }))
      << "a second end shortly after shows the load-error page";
  for (size_t i = from; i < host.reports().size(); ++i)
    EXPECT_NE(host.reports()[i]["kind"].asString(), "ready") << "the page was not loaded again";

  const std::chrono::milliseconds past_the_gap = ui::CefControlBase::kDeathReloadGap + std::chrono::milliseconds(500);
  harness::PumpFor(static_cast<int>(past_the_gap.count()));
  ASSERT_TRUE(host.LoadAndWait(page));
  from = host.reports().size();
  KillWebProcesses();
  EXPECT_FALSE(host.WaitReport("ready", &from).isNull()) << "an end long after reloads the page";
}

}  // namespace
