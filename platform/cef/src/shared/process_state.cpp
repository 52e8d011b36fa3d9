// What one process knows about itself: its role, the web process's extension
// (renderer) and the command line it runs with.
#include <fstream>
#include <mutex>

#include "src/internal.h"

namespace cef_internal {

namespace {
// Role and extension are read and written without the lock that guards the command line override.
Role g_role = Role::kNone;
WebKitWebExtension* g_extension = nullptr;
std::mutex g_command_line_mutex;
// Null until SetGlobalCommandLine; after that, ProcessArgv returns a copy of this instead of
// reading /proc.
std::vector<std::string>* g_command_line_override = nullptr;

// Each NUL-terminated entry becomes one argument; the list is empty if the file cannot be opened.
std::vector<std::string> ReadOwnCommandLine() {
  std::vector<std::string> argv;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) argv.push_back(arg);
  return argv;
}
}  // namespace

Role CurrentRole() { return g_role; }
void SetRole(Role role) { g_role = role; }
void SetRendererExtension(WebKitWebExtension* extension) { g_extension = extension; }
WebKitWebExtension* RendererExtension() { return g_extension; }

void SetGlobalCommandLine(int argc, const char* const* argv) {
  std::lock_guard<std::mutex> lock(g_command_line_mutex);
  delete g_command_line_override;
  g_command_line_override = new std::vector<std::string>(argv, argv + argc);
}

// Returns a copy taken under the lock; after SetGlobalCommandLine with argc 0 it returns an empty
// list rather than reading /proc.
std::vector<std::string> ProcessArgv() {
  {
    std::lock_guard<std::mutex> lock(g_command_line_mutex);
    if (g_command_line_override) return *g_command_line_override;
  }
  return ReadOwnCommandLine();
}

}  // namespace cef_internal
