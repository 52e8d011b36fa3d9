// Child processes, the launcher, process snapshots and the named mutex.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"
#include "test_process.h"
#include "utils/ProcessLauncher.h"
#include "utils/SystemInfo.h"
#include "utils/TextConvert.h"
#include "win32/fileapi/fileapi.h"
#include "win32/process/mutex.h"
#include "win32/process/process.h"
#include "win32/process/toolhelp.h"

using qvxtest::ReadFile;
using qvxtest::RunProgram;
using qvxtest::TempDir;

namespace {

const std::wstring kHelper = Utf8ToWide(IDENTITY_HELPER);

HANDLE CreateOutput(const std::wstring& path) {
  SECURITY_ATTRIBUTES sa;
  sa.nLength = sizeof(sa);
  sa.bInheritHandle = TRUE;
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
}

// Runs the helper through LaunchProcess with its output in a file.
std::string LaunchHelper(const std::wstring& commandLine, bool show, bool* started = nullptr) {
  TempDir dir;
  std::wstring out = dir.wpath() + L"/out";
  HANDLE file = CreateOutput(out);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  bool ok = LaunchProcess(kHelper, commandLine, show, file, true);
  CloseHandle(file);
  if (started) *started = ok;
  return ReadFile(WideToUtf8(out));
}

struct Child {
  PROCESS_INFORMATION info;
  bool started = false;
  Child(const std::wstring& app, const std::wstring& commandLine) {
    STARTUPINFOW si;
    si.cb = sizeof(si);
    std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
    cmd.push_back(L'\0');
    started = CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &info);
  }
  ~Child() {
    if (!started) return;
    kill(static_cast<pid_t>(info.dwProcessId), SIGKILL);
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }
};

}  // namespace

TEST(CommandLine, SplitsWithWindowsRules) {
  struct Case {
    const wchar_t* line;
    std::vector<std::wstring> args;
  } cases[] = {
      {L"/c ver", {L"/c", L"ver"}},
      {L" -i \"in file.flv\" -y \"out.mp4\"", {L"", L"-i", L"in file.flv", L"-y", L"out.mp4"}},
      {L"\"C:\\Program Files\\a.exe\" x", {L"C:\\Program Files\\a.exe", L"x"}},
      {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},        // 3 backslashes + quote: \ and "
      {L"p \"a\\\\\" b", {L"p", L"a\\", L"b"}},     // 2 backslashes + quote: \ and end quote
      {L"p a\\b\\c", {L"p", L"a\\b\\c"}},           // backslashes alone are literal
      {L"p \"\" x", {L"p", L"", L"x"}},             // an empty quoted argument
      {L"p \"say \"\"hi\"\"\"", {L"p", L"say \"hi\""}},
      {L"p \t a   b ", {L"p", L"a", L"b"}},
      {L"p a\"b c\"d", {L"p", L"ab cd"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win32::SplitCommandLine(c.line), c.args) << WideToUtf8(c.line);
  }
}

TEST(LaunchProcess, RedirectsOutputAndWaits) {
  bool started = false;
  std::string out = LaunchHelper(L"helper echo \"two words\" plain", false, &started);
  EXPECT_TRUE(started);
  EXPECT_EQ(out, "two words|plain\n");
}

TEST(LaunchProcess, CommandLineWithoutProgramName) {
  // A command line that begins with a blank names no program (the
  // converter's form): the arguments still arrive in order.
  EXPECT_EQ(LaunchHelper(L" echo -i \"in file.flv\" -y", false), "-i|in file.flv|-y\n");
}

TEST(LaunchProcess, HiddenOrShownReachesTheChild) {
  EXPECT_EQ(LaunchHelper(L"helper show", false), "0\n");
  EXPECT_EQ(LaunchHelper(L"helper show", true), "5\n");
}

TEST(LaunchProcess, ChildGetsNoOtherDescriptors) {
  TempDir dir;
  // Open files of the parent, inheritable or not, stay out of the child.
  HANDLE extra = CreateOutput(dir.wpath() + L"/extra");
  EXPECT_EQ(LaunchHelper(L"helper fds", false), "\n");
  CloseHandle(extra);
}

TEST(LaunchProcess, MissingProgramReturnsFalse) {
  TempDir dir;
  EXPECT_FALSE(LaunchProcess(dir.wpath() + L"/no-such-program", L"x", false, nullptr, true));
  HANDLE file = CreateOutput(dir.wpath() + L"/out");
  EXPECT_FALSE(LaunchProcess(dir.wpath() + L"/no-such-program", L"x", false, file, true));
  CloseHandle(file);
}

TEST(CreateProcess, WithoutCommandLineRunsTheApplicationAndReportsExitCode) {
  TempDir dir;
  STARTUPINFOW si;
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION pi;
  ASSERT_TRUE(CreateProcessW(kHelper.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 2u);  // the helper without a mode
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
}

TEST(CreateProcess, WaitTimesOutWhileRunning) {
  Child sleeper(L"/bin/sleep", L"sleep 30");
  ASSERT_TRUE(sleeper.started);
  EXPECT_EQ(WaitForSingleObject(sleeper.info.hProcess, 50), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(sleeper.info.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
}

TEST(ProcessSnapshot, FindsProgramsByTheNameTheyWereStartedWith) {
  Child notepad(L"/bin/sleep", L"NOTEPAD.EXE 30");
  ASSERT_TRUE(notepad.started);
  Child wine(L"/bin/sleep", L"\"C:\\windows\\system32\\TeamViewer.exe\" 30");
  ASSERT_TRUE(wine.started);
  // A spawn returns while the kernel is still setting up the new program:
  // for a moment its /proc entry has neither argument list nor final name.
  qvxtest::WaitUntil([] { return FindProcessId(L"notepad.exe") != 0 && FindProcessId(L"teamviewer.exe") != 0; },
                     std::chrono::seconds(20), std::chrono::milliseconds(5));

  EXPECT_EQ(FindProcessId(L"notepad.exe"), notepad.info.dwProcessId);
  EXPECT_EQ(FindProcessId(L"NotePad.Exe"), notepad.info.dwProcessId);
  EXPECT_EQ(FindProcessId(L"teamviewer.exe"), wine.info.dwProcessId);
  EXPECT_EQ(FindProcessId(L"notepad"), 0u);  // whole names only
  EXPECT_EQ(FindProcessId(L"no-such-process.exe"), 0u);

  std::vector<std::wstring> names{L"kept"};
  size_t count = GetProcessNames(names);
  EXPECT_EQ(count, names.size());
  EXPECT_EQ(names.front(), L"kept");  // the list is extended, not replaced
  EXPECT_NE(std::find(names.begin(), names.end(), L"NOTEPAD.EXE"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), L"TeamViewer.exe"), names.end());
}

TEST(ProcessSnapshot, EntriesNeedTheirSize) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W entry;
  entry.dwSize = 8;
  EXPECT_FALSE(Process32FirstW(snapshot, &entry));
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
  entry.dwSize = sizeof(entry);
  ASSERT_TRUE(Process32FirstW(snapshot, &entry));
  bool found_self = false;
  do {
    if (entry.th32ProcessID == static_cast<DWORD>(getpid())) {
      found_self = true;
      EXPECT_EQ(entry.th32ParentProcessID, static_cast<DWORD>(getppid()));
      EXPECT_GE(entry.cntThreads, 1u);
    }
  } while (Process32NextW(snapshot, &entry));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(found_self);
  CloseHandle(snapshot);
}

// A session of its own for each test: a private runtime folder and a
// display, put back afterwards.
class NamedMutexSession : public ::testing::Test {
 protected:
  void SetUp() override {
    Save("XDG_RUNTIME_DIR");
    Save("DISPLAY");
    Save("XDG_STATE_HOME");
    ASSERT_EQ(chmod(runtime_.path().c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    setenv("DISPLAY", ":7", 1);
  }
  void TearDown() override {
    for (const auto& entry : saved_) {
      if (entry.second.first)
        setenv(entry.first.c_str(), entry.second.second.c_str(), 1);
      else
        unsetenv(entry.first.c_str());
    }
  }
  void Save(const char* name) {
    const char* value = std::getenv(name);
    saved_[name] = {value != nullptr, value ? value : ""};
  }
  std::string Name(const std::string& tag) { return "~~!exam~~" + tag + "-" + std::to_string(getpid()); }

  TempDir runtime_{"mutex-runtime"};
  std::map<std::string, std::pair<bool, std::string>> saved_;
};

TEST_F(NamedMutexSession, EachXDisplayHasItsOwn) {
  std::string name = Name("display");
  HANDLE mine = CreateMutexW(nullptr, FALSE, Utf8ToWide(name).c_str());
  ASSERT_NE(mine, nullptr);
  ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
  struct Case {
    const char* display;
    const char* seen;
  };
  // The screen number names the same display.
  for (const Case& c : {Case{":7", "exists\n"}, Case{":7.0", "exists\n"}, Case{":7.1", "exists\n"},
                        Case{":8", "created\n"}, Case{":70", "created\n"}, Case{"otherhost:7", "created\n"}}) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(RunProgram({IDENTITY_HELPER, "mutex", name}, {{"DISPLAY", c.display}}), c.seen);
  }
  CloseHandle(mine);
}

TEST_F(NamedMutexSession, AnotherUserCanNeitherHoldNorBlockIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  std::string name = Name("squat");
  // What a squatter of another user can try from outside: the name as an
  // abstract socket, a plain lock file in the shared temporary folder, and
  // the client's own way, once with this user's environment (whose folder
  // it cannot enter) and once in a session folder of its own.
  TempDir theirs("mutex-squatter");
  ASSERT_EQ(chown(theirs.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(theirs.path().c_str(), 0700), 0);
  // The helper where the other user can run it: the build tree may lie in a
  // folder only this user can enter.
  TempDir bin("mutex-squatter-bin");
  const std::string helper = bin.Sub("identity-helper");
  std::filesystem::copy_file(IDENTITY_HELPER, helper);
  ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(helper.c_str(), 0755), 0);
  struct Squatter {
    std::map<std::string, std::string> env;
    const char* says;
  };
  std::vector<pid_t> squatters;
  std::vector<int> inputs;
  for (const Squatter& s : {Squatter{{}, "failed\n"},
                            Squatter{{{"XDG_RUNTIME_DIR", theirs.path()}}, "created\n"}}) {
    int to_child[2], from_child[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(from_child), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[1]);
      for (int fd : inputs) close(fd);
      for (const auto& e : s.env) setenv(e.first.c_str(), e.second.c_str(), 1);
      // The name as an abstract socket, held by the squatter.
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path + 1, name.data(), name.size());
      bind(fd, reinterpret_cast<sockaddr*>(&address),
           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size()));
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
      execl(helper.c_str(), helper.c_str(), "hold-mutex", name.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    char line[16] = {};
    ssize_t n = read(from_child[0], line, sizeof(line) - 1);
    close(from_child[0]);
    EXPECT_EQ(std::string(line, n > 0 ? static_cast<size_t>(n) : 0), s.says);
    squatters.push_back(pid);
    inputs.push_back(to_child[1]);
  }

  HANDLE mine = CreateMutexW(nullptr, FALSE, Utf8ToWide(name).c_str());
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(RunProgram({IDENTITY_HELPER, "mutex", name}), "exists\n");
  CloseHandle(mine);
  for (int fd : inputs) close(fd);
  for (pid_t pid : squatters) qvxtest::WaitProcess(pid);
}

// A runtime folder that others can write is not used; the state folder is.
TEST_F(NamedMutexSession, RuntimeFolderOpenToOthersIsPassedOver) {
  ASSERT_EQ(chmod(runtime_.path().c_str(), 0777), 0);
  TempDir state("mutex-state");
  setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  std::string name = Name("open");
  HANDLE mine = CreateMutexW(nullptr, FALSE, Utf8ToWide(name).c_str());
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  struct stat st;
  EXPECT_NE(stat((runtime_.path() + "/quorvex").c_str(), &st), 0);
  ASSERT_EQ(stat((state.path() + "/quorvex/mutex").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  CloseHandle(mine);
}

TEST(NamedMutex, SecondProcessSeesItAsExisting) {
  std::string name = "~~!exam~~test-" + std::to_string(getpid());
  HANDLE mine = CreateMutexW(nullptr, FALSE, Utf8ToWide(name).c_str());
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(RunProgram({IDENTITY_HELPER, "mutex", name}), "exists\n");

  // A second handle in this process sees it too.
  HANDLE again = CreateMutexW(nullptr, FALSE, Utf8ToWide(name).c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(again);

  // Once the owner lets go, the next creator makes it anew.
  CloseHandle(mine);
  EXPECT_EQ(RunProgram({IDENTITY_HELPER, "mutex", name}), "created\n");
}

TEST(NamedMutex, HeldByAnotherProcessUntilItEnds) {
  std::string name = "~~!exam~~hold-" + std::to_string(getpid());
  // The helper holds the mutex until its standard input closes.
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    close(to_child[1]);
    close(from_child[0]);
    execl(IDENTITY_HELPER, IDENTITY_HELPER, "hold-mutex", name.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  char line[16] = {};
  ssize_t n = read(from_child[0], line, sizeof(line) - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(line, static_cast<size_t>(n)), "created\n");

  HANDLE second = CreateMutexW(nullptr, FALSE, Utf8ToWide(name).c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(second);

  close(to_child[1]);  // the helper ends
  int status = 0;
  waitpid(pid, &status, 0);
  close(from_child[0]);
  HANDLE third = CreateMutexW(nullptr, FALSE, Utf8ToWide(name).c_str());
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(third);
}
