#include "rtmp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <utility>

#include "test_rtmp.h"

namespace nlstest {

namespace {

// What the relay's side of a connection may hold unread: small enough that
// a stalled relay stops the client soon, large enough for a throttled one
// to take its share in one go.
constexpr int kReceiveBuffer = 128 * 1024;
// Poll wait in Relay: it bounds how late a held answer goes out and how soon stop_ is seen.
constexpr int kPollMs = 5;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Loops until every byte is written. MSG_NOSIGNAL makes a closed peer return an error instead of
// raising SIGPIPE; EINTR retries, and any other failure or a 0 return gives false.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

// Why a read of `n` bytes from `side` ends the relay.
std::string ReadEnd(const char* side, ssize_t n) {
  // 0 from recv is an orderly close; a negative result is described from errno.
  return n == 0 ? std::string(side) + " closed its side" : std::string("recv from ") + side + ": " + strerror(errno);
}

}  // namespace

RtmpRelay::RtmpRelay(int server_port) : server_port_(server_port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const int size = kReceiveBuffer;
  // Set on the listener before listen; on Linux the accepted sockets take their receive buffer
  // size from it.
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  // Port 0 lets the kernel pick one; getsockname reads it back into port_.
  sockaddr_in address = qvxtest::Loopback(0);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return;
  }
  listener_ = fd;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread(&RtmpRelay::Run, this);
}

RtmpRelay::~RtmpRelay() {
  // Run notices stop_ within its 20 ms poll and Relay within kPollMs; the listener is closed only
  // after the join, so Run never polls a closed descriptor.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

std::string RtmpRelay::Url(const std::string& name) const { return qvxtest::RtmpUrl(port_, name); }

void RtmpRelay::HoldAnswers(int ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_ms_ = ms;
}

void RtmpRelay::Throttle(size_t bytes, int every_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  throttled_ = true;
  throttle_bytes_ = bytes;
  throttle_every_ms_ = every_ms;
}

std::string RtmpRelay::Ends() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ends_;
}

void RtmpRelay::Run() {
  while (!stop_) {
    pollfd incoming = {listener_, POLLIN, 0};
    // The short wait is what lets the loop check stop_.
    if (poll(&incoming, 1, 20) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = qvxtest::Loopback(server_port_);
    // Kept when the socket or the connect fails; the client is then closed at once.
    std::string end = "cannot reach the server";
    if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      end = Relay(client, server);
    }
    if (server >= 0) close(server);
    close(client);
    std::lock_guard<std::mutex> lock(mutex_);
    ends_ += (ends_.empty() ? "" : "; ") + end;
  }
}

std::string RtmpRelay::Relay(int client, int server) {
  // Each entry is due at its arrival time plus hold_ms. With a 300 ms hold, bytes that arrive at
  // 1000 are sent on the first pass at or after 1300, at most about 5 ms late.
  std::deque<std::pair<int64_t, std::string>> answers;  // when due, bytes
  char buffer[64 * 1024];
  int64_t period_end = 0;
  size_t budget = 0;
  bool throttled = false;
  while (!stop_) {
    int hold_ms;
    size_t bytes;
    int every_ms;
    ReadSettings(&hold_ms, &throttled, &bytes, &every_ms);
    int64_t now = NowMs();
    // Due answers go out in arrival order before the next poll.
    while (!answers.empty() && answers.front().first <= now) {
      if (!SendAll(client, answers.front().second.data(), answers.front().second.size()))
        return std::string("send to the client: ") + strerror(errno);
      answers.pop_front();
    }
    // Each period refills the budget. Throttle(4096, 100) lets 4096 bytes be read and dropped
    // every 100 ms; Stall's 0 leaves the budget at 0 for good.
    if (throttled && now >= period_end) {
      budget = bytes;
      period_end = now + every_ms;
    }
    // With the budget spent, the client is not polled, so its bytes pile up in the kernel buffers
    // until its sends block.
    const bool take = !throttled || budget > 0;
    pollfd fds[2] = {{server, POLLIN, 0}, {client, static_cast<short>(take ? POLLIN : 0), 0}};
    if (poll(fds, 2, kPollMs) < 0) {
      if (errno == EINTR) continue;
      return std::string("poll: ") + strerror(errno);
    }
    if (fds[0].revents != 0) {
      const ssize_t n = recv(server, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return ReadEnd("the server", n);
      // The hold read at the top of this pass applies to these bytes.
      answers.emplace_back(now + hold_ms, std::string(buffer, static_cast<size_t>(n)));
    }
    if (!take || fds[1].revents == 0) continue;
    // The settings and the read under one lock: a throttle set while this
    // poll waited holds for what it found, and bytes sent after Throttle
    // returned never reach the server.
    ssize_t n;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!throttled && throttled_) {
        throttled = true;
        budget = throttle_bytes_;
        period_end = NowMs() + throttle_every_ms_;
      }
      // continue leaves the block, so the lock is released here too.
      if (throttled && budget == 0) continue;
      // MSG_DONTWAIT keeps the recv from blocking while mutex_ is held, and under a throttle the
      // read never takes more than the budget.
      n = recv(client, buffer, throttled ? std::min(budget, sizeof buffer) : sizeof buffer, MSG_DONTWAIT);
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return ReadEnd("the client", n);
    if (throttled) {
      // Throttled bytes count against the budget and are dropped, never forwarded.
      budget -= static_cast<size_t>(n);
    } else if (!SendAll(server, buffer, static_cast<size_t>(n))) {
      return std::string("send to the server: ") + strerror(errno);
    }
  }
  return "stopped";
}

// All four settings are copied under one lock, so a pass never sees half of a Throttle call.
void RtmpRelay::ReadSettings(int* hold_ms, bool* throttled, size_t* bytes, int* every_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  *hold_ms = hold_ms_;
  *throttled = throttled_;
  *bytes = throttle_bytes_;
  *every_ms = throttle_every_ms_;
}

}  // namespace nlstest
