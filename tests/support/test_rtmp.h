// An RTMP server for tests: nginx with its RTMP module on 127.0.0.1, on a
// free port, with its own prefix folder and configuration (the script
// rtmp-server beside this file, which the demo uses too). Streams pushed to
// rtmp://127.0.0.1:<port>/live/<name> can be played back from the same URL.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <string>

#include "test_files.h"

namespace qvxtest {

class RtmpServer {
 public:
  RtmpServer();
  // Stops the server.
  ~RtmpServer();
  RtmpServer(const RtmpServer&) = delete;
  RtmpServer& operator=(const RtmpServer&) = delete;

  // Starts nginx and waits until it accepts connections; false when it
  // does not come up. A restart keeps the port.
  bool Start();
  // Ends the server at once (SIGKILL), as a crash would.
  void Kill();
  // Ends it in order (SIGQUIT, then SIGKILL after a while).
  void Stop();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  int port() const { return port_; }
  // "rtmp://127.0.0.1:<port>/live/<name>"
  std::string Url(const std::string& name) const;
  // nginx's error log, for a failing test's output.
  std::string ErrorLog() const;

 private:
  TempDir prefix_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// "rtmp://127.0.0.1:<port>/live/<name>"
std::string RtmpUrl(int port, const std::string& name);
// 127.0.0.1:<port> as a socket address (0: any free port, for bind).
sockaddr_in Loopback(int port);
// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreeLocalPort();
// True when something accepts connections on 127.0.0.1:port.
bool PortAccepts(int port);

}  // namespace qvxtest
