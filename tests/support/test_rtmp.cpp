/*
 * Runs an nginx RTMP server through the rtmp-server script for tests. Start picks a free loopback
 * port once, spawns the script with the prefix folder and port, then polls until the port accepts
 * or the child exits. Kill and Stop end the child and reap it; pid_ tracks whether it runs and
 * gates every call. Exited reaps in passing, so callers track that case instead of waiting a
 * second time.
 */
#include "test_rtmp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "test_process.h"

namespace qvxtest {

namespace {

// WNOHANG returns at once; when it reports the child, the child is also reaped and its pid may no
// longer be waited for.
bool Exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

std::string RtmpUrl(int port, const std::string& name) {
  return "rtmp://127.0.0.1:" + std::to_string(port) + "/live/" + name;
}

// Port and address go into network byte order; port 0 asks bind for any free port.
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The kernel picks the port on bind; it is free again after close, so another process could take
// it before the server binds.
int FreeLocalPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

bool PortAccepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address = Loopback(port);
  // A completed connect means something is listening; the socket is closed right away.
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

RtmpServer::RtmpServer() : prefix_("rtmp") {}

RtmpServer::~RtmpServer() { Stop(); }

std::string RtmpServer::Url(const std::string& name) const { return RtmpUrl(port_, name); }

std::string RtmpServer::ErrorLog() const { return ReadFile(prefix_.Sub("logs/error.log")); }

bool RtmpServer::Start() {
  // Already running counts as started; port_ is chosen only when still 0, so a restart after Kill
  // or Stop reuses it.
  if (pid_ > 0) return true;
  if (port_ == 0) port_ = FreeLocalPort();
  if (port_ == 0) return false;
  SpawnOptions options;
  options.stderr_path = prefix_.Sub("stderr.log");
  pid_ = Spawn({QUORVEX_RTMP_SERVER_SCRIPT, prefix_.path(),
                std::to_string(port_)},
               options);
  if (pid_ <= 0) return false;
  const pid_t pid = pid_;
  bool exited = false;
  // The exit check comes first because a dead server's port never accepts, and it ends the wait
  // early instead of after ten seconds.
  const bool up = WaitUntil(
      [&] {
        if (Exited(pid)) {
          exited = true;
          return true;
        }
        return PortAccepts(port_);
      },
      std::chrono::seconds(10));
  if (!up || exited) {
    // A child that exited was already reaped by Exited, so only a still-running one is killed and
    // waited for.
    if (!exited) {
      kill(pid_, SIGKILL);
      WaitProcess(pid_);
    }
    pid_ = -1;
    return false;
  }
  return true;
}

void RtmpServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  WaitProcess(pid_);
  pid_ = -1;
}

void RtmpServer::Stop() {
  if (pid_ <= 0) return;
  // SIGQUIT asks nginx to finish and exit; SIGKILL follows if it is still there after three
  // seconds.
  kill(pid_, SIGQUIT);
  const pid_t pid = pid_;
  if (!WaitUntil([&] { return Exited(pid); }, std::chrono::seconds(3))) {
    kill(pid_, SIGKILL);
    WaitProcess(pid_);
  }
  pid_ = -1;
}

}  // namespace qvxtest
