// The remote-desktop rule behind SM_REMOTESESSION, as a table of facts, and
// once against a real process under a VNC server's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_env.h"
#include "test_process.h"
#include "win32/display/display.h"
#include "win32/display/remote_session.h"

using qvxtest::NamedProcess;
using qvxtest::ScopedEnv;

namespace {

// A named row of the rule table: the facts passed to IsRemoteSession and the answer it must give.
struct Case {
  const char* what;
  RemoteSessionFacts facts;
  bool remote;
};

// Builds facts with defaults of no ssh, no xrdp session, no server extensions and no processes;
// each process is given as its argument list, program first.
RemoteSessionFacts Facts(std::string display, bool ssh = false, bool xrdp = false,
                         std::vector<std::string> extensions = {},
                         std::vector<std::vector<std::string>> processes = {}) {
  RemoteSessionFacts f;
  f.display = display;
  f.ssh = ssh;
  f.xrdp_session = xrdp;
  f.server_extensions = extensions;
  f.processes = processes;
  return f;
}

}  // namespace

// The rows show that an empty display is local even with ssh and xrdp set, and that ssh counts
// only with a host-and-display form that is not unix (localhost:10.0 is remote; otherhost:0
// without ssh and unix:0 with ssh are not). An xrdp session or a VNC server extension is enough on
// its own. A process counts only as a VNC or xrdp server tied to our display: Xvnc and Xorg
// through their display argument, x11vnc through -display, and x0vncserver with no display at all.
// A viewer such as vncviewer never counts.
TEST(RemoteSessionRule, Table) {
  const Case cases[] = {
      {"local display", Facts(":0"), false},
      {"no display", Facts("", true, true), false},
      {"local display reached over ssh", Facts(":0", true), false},
      {"x forwarded over ssh", Facts("localhost:10.0", true), true},
      {"tcp display without ssh", Facts("otherhost:0"), false},
      {"unix host over ssh", Facts("unix:0", true), false},
      {"xrdp session", Facts(":10.0", false, true), true},
      {"vnc x server extension", Facts(":1", false, false, {"RANDR", "VNC-EXTENSION"}), true},
      {"plain extensions", Facts(":1", false, false, {"RANDR", "XTEST"}), false},
      {"Xvnc serving our display", Facts(":3", false, false, {}, {{"/usr/bin/Xvnc", ":3", "-geometry", "1024x768"}}), true},
      {"Xtigervnc serving another", Facts(":3", false, false, {}, {{"Xtigervnc", ":4"}}), false},
      {"xrdp Xorg on our display", Facts(":10", false, false, {}, {{"/usr/lib/xorg/Xorg", ":10", "-config", "xrdp/xorg.conf"}}), true},
      {"plain Xorg on our display", Facts(":0", false, false, {}, {{"/usr/lib/xorg/Xorg", ":0", "vt7"}}), false},
      {"x11vnc mirroring our display", Facts(":0", false, false, {}, {{"x11vnc", "-display", ":0", "-forever"}}), true},
      {"x11vnc mirroring another", Facts(":0", false, false, {}, {{"x11vnc", "-display", ":5"}}), false},
      {"x0vncserver without a display", Facts(":0", false, false, {}, {{"x0vncserver", "-rfbport", "5900"}}), true},
      {"other programs", Facts(":0", false, false, {}, {{"vncviewer", ":0"}, {"sshd"}}), false},
  };
  // The row's text names the failing case.
  for (const Case& c : cases) {
    EXPECT_EQ(IsRemoteSession(c.facts), c.remote) << c.what;
  }
}

TEST(RemoteSession, CollectsEnvironmentAndProcesses) {
  // A display number nothing else uses, so no other test sees this server.
  ScopedEnv display("DISPLAY", ":48213");
  // Passing nullptr unsets the variable, so neither ssh nor xrdp can make the session remote here.
  ScopedEnv ssh("SSH_CONNECTION", nullptr);
  ScopedEnv ssh_client("SSH_CLIENT", nullptr);
  ScopedEnv xrdp("XRDP_SESSION", nullptr);
  // Baseline before any VNC-named process exists: the metric reports 0.
  EXPECT_EQ(GetSystemMetrics(SM_REMOTESESSION), 0);
  {
    // A live process presented as Xvnc serving :48213, so the process scan matches the Xvnc row of
    // the table.
    NamedProcess vnc(IDLE_PROCESS, "Xvnc", {":48213", "-geometry", "800x600"});
    // The collected facts must carry DISPLAY as set above and lead to a remote answer.
    RemoteSessionFacts facts = CollectRemoteSessionFacts();
    EXPECT_EQ(facts.display, ":48213");
    EXPECT_TRUE(IsRemoteSession(facts));
    // GetSystemMetrics reaches the same answer from the live system.
    EXPECT_EQ(GetSystemMetrics(SM_REMOTESESSION), 1);
  }
  // Once the process ends at the close of its scope, the metric is 0 again, which shows the facts
  // are gathered again on each call rather than kept.
  EXPECT_EQ(GetSystemMetrics(SM_REMOTESESSION), 0);
}
