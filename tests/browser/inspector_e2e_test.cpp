// Remote inspection: with the debug setting's port the browser's inspector
// answers on 127.0.0.1 at that port. The port is fixed, so this program's
// tests hold a lock on it (see CMakeLists.txt).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "demo_server.h"
#include "harness.h"

namespace {

constexpr int kInspectorPort = 9558;

int ConnectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool PortAnswers(int port) {
  int fd = ConnectLoopback(port);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

// One HTTP/1.0 GET; the whole answer, or empty when nothing answers.
std::string HttpGet(int port, const std::string& path) {
  int fd = ConnectLoopback(port);
  if (fd < 0) return std::string();
  std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  std::string answer;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0) answer.append(buffer, n);
  }
  close(fd);
  return answer;
}

// The server runs on this process's main loop, so the request is made from
// another thread while the loop runs.
std::string HttpGetWhilePumping(int port, const std::string& path) {
  std::string answer;
  std::atomic<bool> done{false};
  std::thread client([&] {
    answer = HttpGet(port, path);
    done = true;
  });
  harness::PumpUntil([&] { return done.load(); }, 15000);
  client.join();
  return answer;
}

TEST(RemoteInspection, DebugPortOpensTheInspectorOnLoopback) {
  if (PortAnswers(kInspectorPort))
    GTEST_SKIP() << "port " << kInspectorPort << " is already taken by another program";
  harness::DemoServer server;
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(harness::StartBrowserRole(kInspectorPort));
  harness::HostWindow host;
  ASSERT_TRUE(host.WaitForBrowser());
  std::string page = server.base_url() + "/bridge/plain.html";
  ASSERT_TRUE(host.LoadAndWait(page));

  // The inspector's list of targets names the page the control shows. It
  // publishes changes of its list a little later, so ask until it does.
  std::string answer;
  harness::PumpUntil([&] {
    answer = HttpGetWhilePumping(kInspectorPort, "/");
    if (answer.find(page) != std::string::npos) return true;
    harness::PumpFor(100);
    return false;
  });
  EXPECT_EQ(answer.rfind("HTTP/1.", 0), 0u) << answer.substr(0, 200);
  EXPECT_NE(answer.find(" 200 "), std::string::npos) << answer.substr(0, 200);
  EXPECT_NE(answer.find("Inspectable targets"), std::string::npos);
  EXPECT_NE(answer.find(page), std::string::npos);
}

}  // namespace
