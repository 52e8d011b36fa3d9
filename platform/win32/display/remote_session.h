// Whether the user sits at a remote desktop (SM_REMOTESESSION): an XRDP
// session, a VNC server serving or mirroring the display, or X forwarded
// over SSH.
#pragma once

#include <string>
#include <vector>

struct RemoteSessionFacts {
  std::string display;       // $DISPLAY
  bool ssh = false;          // SSH_CONNECTION or SSH_CLIENT is set
  bool xrdp_session = false; // XRDP_SESSION is set (xrdp's session manager sets it)
  std::vector<std::string> server_extensions;     // X extensions of the display
  std::vector<std::vector<std::string>> processes; // argument vectors of running processes
};

// The rule, first match wins:
// 1. no display: not remote;
// 2. XRDP_SESSION set: remote;
// 3. the display's X server has the VNC extension ("VNC-EXTENSION", TigerVNC's
//    Xvnc and Xorg module): remote;
// 4. SSH_CONNECTION/SSH_CLIENT set and $DISPLAY names a host ("localhost:10.0"):
//    remote (X forwarded over SSH);
// 5. a process runs that serves our display number remotely: a VNC X server
//    (Xvnc, Xtigervnc, Xtightvnc, Xvnc4) with that display number as
//    argument, xrdp's Xorg (an argument mentioning "xrdp") with that number,
//    or a VNC mirror (x11vnc, x0vncserver) given that display or none;
// otherwise not remote.
bool IsRemoteSession(const RemoteSessionFacts& facts);

// The facts of this process: its environment, the X server of $DISPLAY and
// /proc.
RemoteSessionFacts CollectRemoteSessionFacts();
