// A peer between an output and the RTMP server that can turn slow: it
// relays one connection at a time from a port of its own on 127.0.0.1 to
// the server, and can hold back the server's answers, or stop taking the
// client's bytes or take them a little at a time (what it takes then goes
// nowhere, so the server never sees a broken stream).
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace nlstest {

class RtmpRelay {
 public:
  explicit RtmpRelay(int server_port);
  ~RtmpRelay();
  RtmpRelay(const RtmpRelay&) = delete;
  RtmpRelay& operator=(const RtmpRelay&) = delete;

  // False when it could not listen.
  bool listening() const { return listener_ >= 0; }
  // "rtmp://127.0.0.1:<relay's port>/live/<name>"
  std::string Url(const std::string& name) const;

  // The server's bytes reach the client `ms` after they arrive.
  void HoldAnswers(int ms);
  // From now on the client's bytes are taken `bytes` every `every_ms` and
  // dropped; 0 bytes: none are taken any more, the connection stays open.
  void Throttle(size_t bytes, int every_ms);
  void Stall() { Throttle(0, 0); }
  // Why each connection it relayed ended ("; " between them), for a
  // failing test's output; empty while the first one lasts.
  std::string Ends() const;

 private:
  void Run();
  // Relays until either side ends or the relay stops; says why it ended.
  std::string Relay(int client, int server);
  void ReadSettings(int* hold_ms, bool* throttled, size_t* bytes, int* every_ms);

  int listener_ = -1;
  int port_ = 0;
  int server_port_;
  mutable std::mutex mutex_;
  std::string ends_;
  int hold_ms_ = 0;
  bool throttled_ = false;
  size_t throttle_bytes_ = 0;
  int throttle_every_ms_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace nlstest
