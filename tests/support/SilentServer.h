// A loopback server that takes every connection and never answers: the peer
// of a request to a server that hangs. Counts the connections it took and
// keeps them open until it goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

class SilentServer {
 public:
  SilentServer() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(listen_fd_, SOMAXCONN) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    base_ = "http://127.0.0.1:" + std::to_string(port_);
    acceptor_ = std::thread([this] { Accept(); });
  }

  ~SilentServer() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (int fd : taken_) close(fd);
    if (listen_fd_ >= 0) close(listen_fd_);
  }

  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  bool ok() const { return !base_.empty(); }
  const std::string& base() const { return base_; }
  int port() const { return port_; }
  int Accepted() const { return accepted_.load(); }

 private:
  void Accept() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      taken_.push_back(fd);
      ++accepted_;
    }
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::string base_;
  std::thread acceptor_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<int> taken_;  // the acceptor's until it is joined
};

}  // namespace nettest
