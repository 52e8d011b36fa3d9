/*
 * Provides the helpers declared in the header: unique temporary folders, environment variables
 * restored on scope exit, processes run under a chosen file name, and the logger's day file.
 * TempDir makes a folder with mkdtemp and removes it recursively when destroyed. NamedProcess
 * builds on TempDir: it copies a program into its own folder under the chosen name and spawns it
 * from there. StartLog points the shared logger at a process-wide temporary folder once. ReadLog,
 * which needs StartLog to have run first, reads the file the logger names for the current local
 * time through FileText.
 */
#include "check_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "log/loguru2.h"
#include "utils/TextConvert.h"
#include "win32/base/local_time.h"

extern char** environ;

namespace checks_test {

TempDir::TempDir() {
  // mkdtemp fills in the trailing six X characters in place, so the string's own buffer is passed
  // writable and afterwards holds the created path.
  std::string pattern = (std::filesystem::temp_directory_path() / "qvx-checks-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // had_ lets the destructor choose between restoring the old value and unsetting; a variable set
  // to an empty value still counts as present.
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

NamedProcess::NamedProcess(const std::string& program, const std::string& name,
                           const std::vector<std::string>& args) {
  // dir_ is a member, so its folder already exists when the body runs; the copy carries `name` as
  // its file name, so the process runs under that name.
  std::string copy = dir_.path() + "/" + name;
  std::filesystem::copy_file(program, copy);
  chmod(copy.c_str(), 0755);
  std::vector<std::string> argv_text = {copy};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of argv_text, which must stay alive until posix_spawn returns.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, copy.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("posix_spawn " + copy);
  }
  // The parent of a spawn resumes before the kernel has set up the new
  // program's arguments; wait until /proc shows them.
  const std::string cmdline = "/proc/" + std::to_string(pid_) + "/cmdline";
  // Polls at most 2000 times at 1 ms, about two seconds, and then carries on silently even if
  // cmdline is still empty.
  for (int i = 0; i < 2000 && FileText(cmdline).empty(); ++i) usleep(1000);
}

NamedProcess::~NamedProcess() {
  if (pid_ > 0) {
    // SIGKILL cannot be caught or ignored; waitpid then reaps the child so no zombie is left
    // behind.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

namespace {
TempDir* g_log_dir = nullptr;
}

void StartLog() {
  // Later calls return at once, so the logger is initialised only once per process.
  if (g_log_dir) return;
  g_log_dir = new TempDir();  // kept until the process ends
  std::string folder = g_log_dir->path() + "/log";
  std::filesystem::create_directories(folder);
  loguru2::instance()->init(Utf8ToWide(g_log_dir->path()), Utf8ToWide(folder));
}

std::string ReadLog() {
  SYSTEMTIME now;
  // The day file is chosen from the local time of this call, not from when the lines were written.
  GetLocalTime(&now);
  return FileText(loguru2::instance()->dayFilePath(now));
}

std::string FileText(const std::string& path) {
  // A missing or unreadable file gives an empty string, because inserting the buffer of a stream
  // that failed to open adds nothing.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  // Missing parent folders are created first, and the file is then overwritten whole.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace checks_test
