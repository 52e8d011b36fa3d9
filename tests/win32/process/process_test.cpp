// Child processes, the launcher, process snapshots and the named mutex.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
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
