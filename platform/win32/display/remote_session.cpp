/*
 * Decides whether the user works through a remote desktop, in two steps. CollectRemoteSessionFacts
 * gathers the environment, the extension names of the X server and the argument vector of every
 * process in /proc into a RemoteSessionFacts. IsRemoteSession then applies its ordered checks to
 * those facts alone, so it can be given hand-made facts. SplitDisplay pulls out the display number
 * that ties a server process to our $DISPLAY, and ServesDisplay looks for that number among a
 * server's arguments.
 */
#include "win32/display/remote_session.h"

#include <X11/Xlib.h>
#include <dirent.h>

#include <cstdlib>

#include "win32/base/posix_io.h"

namespace {

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0';
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "host:N.S" -> host and N; false when the text names no display.
bool SplitDisplay(const std::string& text, std::string* host, std::string* number) {
  // The number follows the last colon, so a host part that itself holds colons still parses. For
  // example "localhost:10.0" gives host "localhost" and number "10", and ":0" gives an empty host
  // and "0".
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string rest = text.substr(colon + 1);
  std::size_t dot = rest.find('.');
  // With no dot, find gives npos and substr keeps the whole rest, so ":1" yields "1".
  std::string n = rest.substr(0, dot);
  if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) return false;
  if (host) *host = text.substr(0, colon);
  if (number) *number = n;
  return true;
}

// A display given as ":N" among a server's arguments, or after -display.
bool ServesDisplay(const std::vector<std::string>& argv, const std::string& number,
                   bool mirror) {
  // Records whether any argument named a display at all, even one that failed to match, so a
  // mirror that names some other display is not counted.
  bool named_any = false;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    std::string arg = argv[i];
    std::string value;
    // A display flag at the very end has no value; it falls through the other tests and is
    // skipped.
    if ((arg == "-display" || arg == "--display" || arg == "-rfbdisplay") && i + 1 < argv.size()) {
      value = argv[++i];
    } else if (arg.rfind("-display=", 0) == 0 || arg.rfind("--display=", 0) == 0) {
      value = arg.substr(arg.find('=') + 1);
    } else if (!arg.empty() && arg[0] == ':') {
      value = arg;
    } else {
      continue;
    }
    std::string n;
    if (!SplitDisplay(value, nullptr, &n)) continue;
    named_any = true;
    if (n == number) return true;
  }
  // A mirroring server started without a display shows the one it inherited,
  // which on a desktop machine is the local one; count it.
  return mirror && !named_any;
}

// A process may end while it is read (ESRCH): what was read is kept, and
// nothing throws.
std::string ReadProcFile(const std::string& path) {
  std::string content;
  win32::ReadWholeFile(path, &content);
  return content;
}

}  // namespace

bool IsRemoteSession(const RemoteSessionFacts& facts) {
  std::string host, number;
  if (!SplitDisplay(facts.display, &host, &number)) return false;
  if (facts.xrdp_session) return true;
  for (const std::string& ext : facts.server_extensions) {
    if (ext == "VNC-EXTENSION") return true;
  }
  // An empty host or "unix" means a local socket. So with SSH set, ":0" stays local while
  // "localhost:10.0" counts as forwarded.
  if (facts.ssh && !host.empty() && host != "unix") return true;
  for (const auto& argv : facts.processes) {
    if (argv.empty()) continue;
    const std::string name = BaseName(argv[0]);
    if (name == "Xvnc" || name == "Xtigervnc" || name == "Xtightvnc" || name == "Xvnc4") {
      if (ServesDisplay(argv, number, false)) return true;
    } else if (name == "Xorg" || name == "X") {
      bool xrdp = false;
      // Every argument is searched, argv[0] included, so an xrdp path in the program name also
      // counts.
      for (const std::string& arg : argv) xrdp = xrdp || arg.find("xrdp") != std::string::npos;
      if (xrdp && ServesDisplay(argv, number, false)) return true;
    } else if (name == "x11vnc" || name == "x0vncserver") {
      if (ServesDisplay(argv, number, true)) return true;
    }
  }
  return false;
}

RemoteSessionFacts CollectRemoteSessionFacts() {
  RemoteSessionFacts facts;
  const char* display = std::getenv("DISPLAY");
  facts.display = display ? display : "";
  facts.ssh = EnvSet("SSH_CONNECTION") || EnvSet("SSH_CLIENT");
  facts.xrdp_session = EnvSet("XRDP_SESSION");
  // Without a display IsRemoteSession answers false anyway, so the X server and /proc are not
  // queried.
  if (facts.display.empty()) return facts;
  if (::Display* x = XOpenDisplay(nullptr)) {
    int count = 0;
    if (char** names = XListExtensions(x, &count)) {
      for (int i = 0; i < count; ++i) facts.server_extensions.push_back(names[i]);
      XFreeExtensionList(names);
    }
    XCloseDisplay(x);
  }
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      std::string pid = entry->d_name;
      // Only the all-digit entries of /proc are processes; "self" and the other files are skipped.
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string raw = ReadProcFile("/proc/" + pid + "/cmdline");
      std::vector<std::string> argv;
      std::size_t start = 0;
      // Splits at each NUL. The final NUL sets start to the size and ends the loop without adding
      // an empty argument, so "Xvnc\0:1\0" becomes {"Xvnc", ":1"}. An empty cmdline, as kernel
      // threads have, yields nothing and is dropped below.
      while (start < raw.size()) {
        std::size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        argv.push_back(raw.substr(start, end - start));
        start = end + 1;
      }
      if (!argv.empty()) facts.processes.push_back(std::move(argv));
    }
    closedir(proc);
  }
  return facts;
}
