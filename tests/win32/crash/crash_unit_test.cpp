// The crash handler's pieces in the test process (or a forked copy of it
// where a real fault or a changed signal disposition is involved).
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "crash_test_support.h"
#include "minidump_reader.h"
#include "utils/AppConfig.h"
#include "utils/MyException.h"
#include "win32/base/local_time.h"
#include "win32/base/module.h"
#include "win32/crash/crash_internal.h"
#include "win32/crash/crash_step.h"
#include "win32/crash/dbghelp.h"
#include "win32/crash/exception.h"
#include "win32/crash/memory.h"
#include "win32/crash/minidump.h"
#include "win32/guard/guard.h"

namespace fs = std::filesystem;

volatile int g_sink = 0;

// Walks the stack from inside itself, while all frames still live.
__attribute__((noinline)) void WalkFromHere(std::vector<std::string>* names,
                                            std::vector<int>* lines) {
  // getcontext captures the registers inside this function, so the walk starts at WalkFromHere
  // itself; ContextFromUcontext turns them into the CONTEXT the walker reads and advances frame by
  // frame.
  ucontext_t uc;
  getcontext(&uc);
  CONTEXT context;
  crash::ContextFromUcontext(&uc, &context);
  HANDLE process = GetCurrentProcess();
  // ASSERT_TRUE in a void function returns early on failure, so SymCleanup below is only reached
  // after a successful SymInitialize.
  ASSERT_TRUE(SymInitialize(process, nullptr, TRUE));
  STACKFRAME frame;
  std::memset(&frame, 0, sizeof(frame));
  // The buffer holds the symbol struct plus 512 name characters and is aligned for the struct, so
  // the cast below is usable; MaxNameLength is set to the same 512.
  alignas(IMAGEHLP_SYMBOL) char buffer[sizeof(IMAGEHLP_SYMBOL) + 512];
  auto* symbol = reinterpret_cast<IMAGEHLP_SYMBOL*>(buffer);
  // The loop ends when the walker finds no further frame or after 8 names. Each pass pushes
  // exactly one entry into names and one into lines, so index i in both vectors describes the same
  // frame.
  while (StackWalk(IMAGE_FILE_MACHINE_AMD64, process, GetCurrentThread(), &frame, &context,
                   nullptr, SymFunctionTableAccess, SymGetModuleBase, nullptr) &&
         names->size() < 8) {
    EXPECT_NE(frame.AddrFrame.Offset, 0u);
    // The buffer is cleared every frame so a shorter name cannot keep the tail of the previous
    // one; SizeOfStruct and MaxNameLength must then be set again.
    std::memset(buffer, 0, sizeof(buffer));
    symbol->SizeOfStruct = sizeof(IMAGEHLP_SYMBOL);
    symbol->MaxNameLength = 512;
    DWORD64 displacement = 0;
    // A failed lookup still pushes an empty name, which keeps names and lines the same length.
    names->push_back(SymGetSymFromAddr(process, frame.AddrPC.Offset, &displacement, symbol)
                         ? symbol->Name
                         : "");
    IMAGEHLP_LINE line;
    std::memset(&line, 0, sizeof(line));
    line.SizeOfStruct = sizeof(line);
    DWORD line_displacement = 0;
    // Frames without line information record 0 rather than being skipped.
    lines->push_back(SymGetLineFromAddr(process, frame.AddrPC.Offset, &line_displacement, &line)
                         ? static_cast<int>(line.LineNumber)
                         : 0);
    EXPECT_NE(SymGetModuleBase(process, frame.AddrPC.Offset), 0u);
  }
  EXPECT_TRUE(SymCleanup(process));
}

// OuterFrame is noinline so it shows up as its own frame (names[1]). The statement after the call
// writes to a volatile, so the call cannot become a tail jump that would drop this frame. Its
// marker comment is what LineOf searches for.
__attribute__((noinline)) void OuterFrame(std::vector<std::string>* names,
                                          std::vector<int>* lines) {
  WalkFromHere(names, lines);  // walk: call
  g_sink = g_sink + 1;
}

namespace {

// Returns the 1-based number of the first line of this source file that contains marker, or -1 if
// there is none or the file cannot be read. Lines that also contain "LineOf" are skipped, so the
// test's own LineOf("// walk: call") is not matched; only the call site in OuterFrame is.
int LineOf(const std::string& marker) {
  std::ifstream in(std::string(QUORVEX_SOURCE_DIR) + "/tests/win32/crash/crash_unit_test.cpp");
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.find(marker) != std::string::npos && line.find("LineOf") == std::string::npos) {
      return n;
    }
  }
  return -1;
}

// Runs `body` in a forked copy of this process and returns its exit status.
template <class F>
int InChild(F body) {
  // If body returns, the child leaves through _exit(0), which skips exit handlers and gtest's
  // teardown. Tests report a failing step from inside the child by calling _exit with a distinct
  // code instead.
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Only passes the exception on. Tests use its address as a recognisable filter, checked through
// the previous filter that SetUnhandledExceptionFilter returns.
LONG WINAPI DummyFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

// --- exception names -------------------------------------------------------------

TEST(ExceptionNames, EachCodeHasItsText) {
  const struct {
    DWORD code;
    const char* text;
  } kCases[] = {
      {0x80000001, "(0x80000001)由Virtual Alloc建立起来的属性页冲突"},
      {0x80000003, "(0x80000003)调试时中断(INT 3)"},
      {0x80000004, "(0x80000004)单步调试状态(INT 1)"},
      {0xC0000005, "(0xc0000005)非法内存操作"},
      {0xC0000025, "(0xc0000025)不可持续异常"},
      {0xC0000026, "(0xc0000026)在异常处理过程中系统使用的代码"},
      {0xC0000094, "(0xc0000094)除数为0"},
      {0xC00000FD, "(0xc00000fd)堆栈溢出"},
      {0xE06D7363, "(0xe06d7363)其它异常"},
      {0x40000015, "(0x40000015)其它异常"},
      {0x00000000, "(0x00000000)其它异常"},
  };
  // Each message starts with the code as eight lowercase hex digits in parentheses. Codes the
  // table does not know, such as 0xE06D7363, 0x40000015 and 0, all get the same fallback text.
  for (const auto& c : kCases) {
    char message[1024];
    GetExceptionMessage(c.code, message, sizeof(message));
    EXPECT_STREQ(message, c.text);
  }
}

// --- the dump filter callback ----------------------------------------------------

TEST(MiniDumpCallback, KeepsOnlyModulesReferencedByMemory) {
  // Zeroing the input leaves every field except CallbackType at zero for the calls below.
  MINIDUMP_CALLBACK_INPUT input;
  std::memset(&input, 0, sizeof(input));
  MINIDUMP_CALLBACK_OUTPUT output;

  // For a module callback, ModuleWriteModule is cleared unless ModuleReferencedByMemory is set;
  // other bits stay. Module|CvRecord becomes CvRecord, while Module|ReferencedByMemory comes back
  // unchanged.
  input.CallbackType = ModuleCallback;
  output.ModuleWriteFlags = ModuleWriteModule | ModuleWriteCvRecord;
  EXPECT_TRUE(MiniDumpCallback(nullptr, &input, &output));
  EXPECT_EQ(output.ModuleWriteFlags, static_cast<ULONG>(ModuleWriteCvRecord));

  output.ModuleWriteFlags = ModuleWriteModule | ModuleReferencedByMemory;
  EXPECT_TRUE(MiniDumpCallback(nullptr, &input, &output));
  EXPECT_EQ(output.ModuleWriteFlags,
            static_cast<ULONG>(ModuleWriteModule | ModuleReferencedByMemory));

  // These callback types return TRUE and leave ThreadWriteFlags exactly as they were given.
  for (ULONG type : {ULONG{ThreadCallback}, ULONG{ThreadExCallback}, ULONG{IncludeThreadCallback},
                     ULONG{IncludeModuleCallback}}) {
    input.CallbackType = type;
    output.ThreadWriteFlags = ThreadWriteThread | ThreadWriteStack;
    EXPECT_TRUE(MiniDumpCallback(nullptr, &input, &output)) << type;
    EXPECT_EQ(output.ThreadWriteFlags, static_cast<ULONG>(ThreadWriteThread | ThreadWriteStack));
  }
  // Memory and cancel callbacks, unknown types such as 7 and 20, and a null input or output all
  // return FALSE.
  for (ULONG type : {ULONG{MemoryCallback}, ULONG{CancelCallback}, ULONG{7}, ULONG{20}}) {
    input.CallbackType = type;
    EXPECT_FALSE(MiniDumpCallback(nullptr, &input, &output)) << type;
  }
  EXPECT_FALSE(MiniDumpCallback(nullptr, nullptr, &output));
  EXPECT_FALSE(MiniDumpCallback(nullptr, &input, nullptr));
}

// --- installation ------------------------------------------------------------------

bool SameDisposition(const struct sigaction& a, const struct sigaction& b) {
  // Compares only whether SA_SIGINFO is set and the handler pointer used in that mode; sa_mask and
  // the other flags are not compared.
  if ((a.sa_flags & SA_SIGINFO) != (b.sa_flags & SA_SIGINFO)) return false;
  return (a.sa_flags & SA_SIGINFO) ? a.sa_sigaction == b.sa_sigaction
                                   : a.sa_handler == b.sa_handler;
}

// Runs in a child because installing changes process-wide state: the filter, the error mode and
// six signal dispositions. The exit codes 10 to 25 tell which step failed.
TEST(CrashHandler, InstallTwiceReturnsMinusOneAndUninstallRestoresThePreviousFilter) {
  int status = InChild([] {
    const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
    struct sigaction before[6];
    // The dispositions are saved before any filter exists, to be compared after everything is
    // undone.
    for (int i = 0; i < 6; ++i) sigaction(kSignals[i], nullptr, &before[i]);

    // SetUnhandledExceptionFilter returns the filter it replaces; in a fresh child that is
    // nullptr. DummyFilter is then the earlier filter the crash handler finds.
    if (SetUnhandledExceptionFilter(DummyFilter) != nullptr) _exit(10);
    if (InstallCrashHandler() != 0) _exit(11);
    if (GetErrorMode() != SEM_NOGPFAULTERRORBOX) _exit(12);
    // With an earlier filter present, a second install is refused with -1 and leaves the first
    // installation in place.
    if (InstallCrashHandler() != -1) _exit(13);
    if (UninstallCrashHandler() != 0) _exit(14);
    if (GetErrorMode() != 0) _exit(15);
    // The dummy filter is back on top.
    if (SetUnhandledExceptionFilter(DummyFilter) != DummyFilter) _exit(16);
    // Uninstalling again does nothing.
    if (UninstallCrashHandler() != 0) _exit(17);
    // Clearing the filter returns DummyFilter, which proves the second uninstall did not disturb
    // it.
    if (SetUnhandledExceptionFilter(nullptr) != DummyFilter) _exit(18);
    // No filter: the signals have their earlier dispositions again.
    for (int i = 0; i < 6; ++i) {
      struct sigaction now;
      sigaction(kSignals[i], nullptr, &now);
      // The exit code 20 + i names the signal whose disposition differs, e.g. 23 for SIGILL.
      if (!SameDisposition(now, before[i])) _exit(20 + i);
    }
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(CrashHandler, WithoutAnEarlierFilterTheHandlerNeverCountsAsInstalled) {
  int status = InChild([] {
    // The tail shows what the second install did. After one uninstall, the filter left on top is
    // UnhandledExceptionHandler itself.
    if (InstallCrashHandler() != 0) _exit(10);
    // The previous filter was null: a second installation installs again,
    // keeping our own handler as the "previous" one.
    if (InstallCrashHandler() != 0) _exit(11);
    if (UninstallCrashHandler() != 0) _exit(12);
    if (SetUnhandledExceptionFilter(nullptr) != UnhandledExceptionHandler) _exit(13);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --- filters and the exception records ------------------------------------------------

int g_report_fd = -1;

// Exits with 30 to 33 unless the record describes ud2 (the two bytes 0F 0B at the faulting Rip)
// with a full context. It then moves Rip past the two bytes and sets Rbx to a value the asm reads
// back. That shows EXCEPTION_CONTINUE_EXECUTION resumes with the edited context.
LONG WINAPI ResumeAfterUd2(EXCEPTION_POINTERS* pointers) {
  const auto* ip = reinterpret_cast<const unsigned char*>(pointers->ContextRecord->Rip);
  if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_ILLEGAL_INSTRUCTION) _exit(30);
  if (pointers->ExceptionRecord->ExceptionAddress != ip) _exit(31);
  if (ip[0] != 0x0F || ip[1] != 0x0B) _exit(32);
  if ((pointers->ContextRecord->ContextFlags & CONTEXT_FULL) != CONTEXT_FULL) _exit(33);
  pointers->ContextRecord->Rip += 2;  // step over ud2
  pointers->ContextRecord->Rbx = 0x5157;
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(ExceptionFilter, ContinueExecutionResumesWithTheChangedContext) {
  int status = InChild([] {
    SetUnhandledExceptionFilter(ResumeAfterUd2);
    std::uint64_t rbx = 0;
    // ebx is zeroed first, so rbx can only hold 0x5157 if the filter's edit took effect. rbx is
    // listed as clobbered so the compiler keeps nothing in it.
    __asm__ volatile("xor %%ebx, %%ebx\n\tud2\n\tmov %%rbx, %0" : "=r"(rbx) : : "rbx");
    _exit(rbx == 0x5157 ? 0 : 40);
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Sends four words down the pipe: the code, the parameter count and the first two
// ExceptionInformation entries. It then lets EXCEPTION_EXECUTE_HANDLER end the process.
LONG WINAPI ReportAndEnd(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* r = pointers->ExceptionRecord;
  std::uint64_t data[4] = {r->ExceptionCode, r->NumberParameters, r->ExceptionInformation[0],
                           r->ExceptionInformation[1]};
  (void)!write(g_report_fd, data, sizeof(data));
  return EXCEPTION_EXECUTE_HANDLER;
}

// no_sanitize keeps the sanitizers from intercepting these accesses, so the fault comes from the
// hardware. kind 0 reads, 1 writes and 8 calls the address; these are the values the test expects
// back in ExceptionInformation[0].
__attribute__((noinline, no_sanitize("address", "undefined"))) void Touch(int kind,
                                                                     std::uintptr_t where) {
  if (kind == 0) g_sink = *reinterpret_cast<volatile int*>(where);
  if (kind == 1) *reinterpret_cast<volatile int*>(where) = 1;
  if (kind == 8) reinterpret_cast<void (*)()>(where)();
}

TEST(ExceptionFilter, AccessViolationRecordsReadWriteAndExecute) {
  // Address 0x10 lies in the unmapped first page. The expected record is code 0xC0000005 with two
  // parameters, kind and 0x10, and the exit status is 0x05, the code's low byte.
  for (int kind : {0, 1, 8}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int status = InChild([&] {
      g_report_fd = fds[1];
      SetUnhandledExceptionFilter(ReportAndEnd);
      Touch(kind, 0x10);
      _exit(50);
    });
    // The parent closes its copy of the write end; the child has already exited, and the read
    // below takes exactly one record.
    close(fds[1]);
    std::uint64_t data[4] = {};
    ASSERT_EQ(read(fds[0], data, sizeof(data)), static_cast<ssize_t>(sizeof(data))) << kind;
    close(fds[0]);
    // EXCEPTION_EXECUTE_HANDLER ends the process with the code's low byte.
    ASSERT_TRUE(WIFEXITED(status)) << kind;
    EXPECT_EQ(WEXITSTATUS(status), 0x05);
    EXPECT_EQ(data[0], 0xC0000005u);
    EXPECT_EQ(data[1], 2u);
    EXPECT_EQ(data[2], static_cast<std::uint64_t>(kind));
    EXPECT_EQ(data[3], 0x10u);
  }
}

// Counts how many times CountAndPass ran in the child; the count is sent along with each report.
int g_filter_runs = 0;

// Reports the code and run count, then returns EXCEPTION_CONTINUE_SEARCH so the fault goes on to
// the handler found before this one.
LONG WINAPI CountAndPass(EXCEPTION_POINTERS* pointers) {
  ++g_filter_runs;
  std::uint64_t data[4] = {pointers->ExceptionRecord->ExceptionCode,
                           static_cast<std::uint64_t>(g_filter_runs), 0, 0};
  (void)!write(g_report_fd, data, sizeof(data));
  return EXCEPTION_CONTINUE_SEARCH;
}

// An empty body, so RunGuarded only puts its guard up and takes it down again.
void NothingToGuard(void*) {}

// The probes' fault guards put their handler over ours only while a probe
// runs; reinstalling the filter (as each window does) around them must leave
// one chain. A fault must reach the filter once and then end the process
// through the handler found before ours (the default action; AddressSanitizer's
// report in a sanitized build), not go round between the handlers.
TEST(ExceptionFilter, ChainsWithTheFaultGuardsOfTheProbes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int status = InChild([&] {
    g_report_fd = fds[1];
    SetUnhandledExceptionFilter(CountAndPass);
    RunGuarded(NothingToGuard, nullptr, nullptr, nullptr);
    // Clearing and setting the filter again around a guarded run repeats what each window does.
    SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(CountAndPass);
    RunGuarded(NothingToGuard, nullptr, nullptr, nullptr);
    Touch(1, 0x30);
    _exit(50);
  });
  // The write end must be closed here, or the read loop would never see end-of-file after the
  // child exits.
  close(fds[1]);
  std::vector<std::uint64_t> reports;
  std::uint64_t data[4];
  while (read(fds[0], data, sizeof(data)) == static_cast<ssize_t>(sizeof(data))) {
    reports.push_back(data[0]);
  }
  close(fds[0]);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's report ends it: an abort, or its error exit code.
  EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGABRT
                                  : WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 50)
      << status;
#else
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
#endif
  // Exactly one report means the filter ran once and the fault did not travel between handlers.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], 0xC0000005u);
}

// --- crash steps --------------------------------------------------------------------

TEST(CrashStep, FaultAndTimeoutAbandonAStepAndABrokenHeapSkipsTheRest) {
  int status = InChild([] {
    SetUnhandledExceptionFilter(DummyFilter);
    bool ran = false;
    // As the checks below show, RunCrashStep returns true only when the body finished. Its first
    // argument marks a step that needs the heap, and the second is its time limit.
    if (!RunCrashStep(false, 5, [&ran] { ran = true; }) || !ran) _exit(10);
    // A fault inside a step that needs no heap leaves the heap trusted.
    if (RunCrashStep(false, 5, [] { Touch(1, 0x20); })) _exit(11);
    if (!CrashHeapTrusted()) _exit(12);
    // A hang is cut off by the timer.
    if (RunCrashStep(true, 1, [] {
          // pause() in a loop never ends by itself; only the step's one-unit timer stops it, and
          // that leaves the heap untrusted.
          for (;;) pause();
        })) {
      _exit(13);
    }
    if (CrashHeapTrusted()) _exit(14);
    // Heap steps are now skipped without running.
    ran = false;
    // Once the heap is untrusted, heap steps return false without running the body, while steps
    // that need no heap still run.
    if (RunCrashStep(true, 5, [&ran] { ran = true; }) || ran) _exit(15);
    if (!RunCrashStep(false, 5, [&ran] { ran = true; }) || !ran) _exit(16);
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --- memory queries -------------------------------------------------------------------

TEST(VirtualQuery, ExecutableCodeIsCommittedImageNamedAfterTheExe) {
  MEMORY_BASIC_INFORMATION info;
  // VirtualQuery returns the number of bytes it filled in; a full structure means the query
  // succeeded.
  ASSERT_EQ(VirtualQuery(reinterpret_cast<const void*>(&OuterFrame), &info, sizeof(info)),
            sizeof(info));
  EXPECT_EQ(info.State, MEM_COMMIT);
  EXPECT_EQ(info.Type, MEM_IMAGE);
  EXPECT_EQ(info.Protect, PAGE_EXECUTE_READ);
  char path[1024];
  ASSERT_GT(GetModuleFileNameExA(GetCurrentProcess(), static_cast<HMODULE>(info.AllocationBase),
                                 path, sizeof(path)),
            0u);
  // The module holding this test's code is named by the same path that /proc/self/exe links to. A
  // null module below gives the same name.
  EXPECT_EQ(fs::path(path), fs::read_symlink("/proc/self/exe"));
  char exe[1024];
  ASSERT_GT(GetModuleFileNameExA(GetCurrentProcess(), nullptr, exe, sizeof(exe)), 0u);
  EXPECT_STREQ(exe, path);
}

TEST(VirtualQuery, LibraryCodeNamesItsLibrary) {
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(VirtualQuery(reinterpret_cast<const void*>(&gnu_get_libc_version), &info,
                         sizeof(info)),
            sizeof(info));
  char path[1024];
  ASSERT_GT(GetModuleFileNameExA(GetCurrentProcess(), static_cast<HMODULE>(info.AllocationBase),
                                 path, sizeof(path)),
            0u);
  EXPECT_NE(std::string(path).find("libc.so"), std::string::npos) << path;
}

TEST(VirtualQuery, StackIsCommittedPrivateReadWrite) {
  MEMORY_BASIC_INFORMATION info;
  int local = 0;
  ASSERT_EQ(VirtualQuery(&local, &info, sizeof(info)), sizeof(info));
  EXPECT_EQ(info.State, MEM_COMMIT);
  EXPECT_EQ(info.Type, MEM_PRIVATE);
  EXPECT_EQ(info.Protect, PAGE_READWRITE);
}

TEST(VirtualQuery, UnmappedPageIsFreeWithoutAllocationBase) {
  MEMORY_BASIC_INFORMATION info;
  // The page at 0x1000 is expected to be unmapped, so it reports MEM_FREE with no allocation base.
  ASSERT_EQ(VirtualQuery(reinterpret_cast<const void*>(0x1000), &info, sizeof(info)),
            sizeof(info));
  EXPECT_EQ(info.State, MEM_FREE);
  EXPECT_EQ(info.AllocationBase, nullptr);
}

TEST(VirtualQuery, ShortBuffersAndUnknownModulesAreHandled) {
  char truncated[8];
  // An 8-byte buffer gets 7 characters plus the terminator, and the return value counts the 7
  // copied characters.
  EXPECT_EQ(GetModuleFileNameExA(GetCurrentProcess(), nullptr, truncated, sizeof(truncated)), 7u);
  char path[1024];
  EXPECT_EQ(GetModuleFileNameExA(GetCurrentProcess(), reinterpret_cast<HMODULE>(0x1000), path,
                                 sizeof(path)),
            0u);
  MEMORY_BASIC_INFORMATION info;
  int local = 0;
  // A buffer one byte short of the structure gives 0 instead of a partial result.
  EXPECT_EQ(VirtualQuery(&local, &info, sizeof(info) - 1), 0u);
}

// --- stack walk and symbols -----------------------------------------------------------

TEST(StackWalk, NamesEachFrameWithCallLines) {
  std::vector<std::string> names;
  std::vector<int> lines;
  OuterFrame(&names, &lines);
  // names[0] is WalkFromHere because the context was captured inside it. lines[1] must be the line
  // of OuterFrame's call, and names[2] is gtest's TestBody for this test.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "WalkFromHere");
  EXPECT_EQ(names[1], "OuterFrame");
  EXPECT_EQ(lines[1], LineOf("// walk: call"));
  EXPECT_NE(names[2].find("TestBody"), std::string::npos) << names[2];
}

TEST(StackWalk, OnlyWalksAmd64) {
  CONTEXT context;
  std::memset(&context, 0, sizeof(context));
  STACKFRAME frame;
  std::memset(&frame, 0, sizeof(frame));
  // A machine type other than AMD64 is refused before any frame is touched.
  EXPECT_FALSE(StackWalk(IMAGE_FILE_MACHINE_I386, GetCurrentProcess(), GetCurrentThread(), &frame,
                         &context, nullptr, nullptr, nullptr, nullptr));
}

// --- minidumps written without an exception ------------------------------------------------

struct DumpFile {
  // The file sits in this process's temporary crash folder. O_TRUNC makes each Write replace the
  // previous dump, and the descriptor is closed whether or not the dump succeeded.
  fs::path path = fs::path(qvxtest::ProcessTempDir("crash")) / "now.dmp";
  BOOL Write(MINIDUMP_TYPE type, PMINIDUMP_CALLBACK_INFORMATION callback,
             DWORD pid = GetCurrentProcessId()) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    BOOL ok = MiniDumpWriteDump(GetCurrentProcess(), pid, MiniDumpFileHandle(fd), type, nullptr,
                                nullptr, callback);
    close(fd);
    return ok;
  }
};

// Returning FALSE for IncludeModuleCallback leaves every module out. Clearing ThreadWriteStack
// keeps each thread's context but drops its stack.
BOOL CALLBACK NoModulesNoStacks(PVOID, PMINIDUMP_CALLBACK_INPUT input,
                                PMINIDUMP_CALLBACK_OUTPUT output) {
  if (input->CallbackType == IncludeModuleCallback) return FALSE;
  if (input->CallbackType == ThreadCallback) output->ThreadWriteFlags &= ~ThreadWriteStack;
  return TRUE;
}

TEST(MiniDumpWriteDump, DumpsEveryThreadAndWhatTheStackPointsTo) {
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  std::atomic<pid_t> other{0};
  // The waiter publishes its kernel thread id, then blocks on the condition variable until done.
  // That keeps it alive during the dump, and the spin below ensures the id is known before the
  // dump starts.
  std::thread waiter([&] {
    other = static_cast<pid_t>(syscall(SYS_gettid));
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait(lock, [&] { return done; });
  });
  while (other.load() == 0) std::this_thread::yield();

  // A heap block starts with an 18-byte marker. The volatile pointer is kept in the stack frame,
  // so a dump that scans referenced memory has to include the bytes it points to.
  std::vector<char> heap(64, 'x');
  std::memcpy(heap.data(), "QUORVEX-REFERENCED", 18);
  char* volatile referenced = heap.data();

  DumpFile file;
  ASSERT_TRUE(file.Write(static_cast<MINIDUMP_TYPE>(MiniDumpScanMemory |
                                                    MiniDumpWithIndirectlyReferencedMemory),
                         nullptr));
  {
    // done is set under the mutex before notify, so the waiter's predicate sees it and the join
    // below returns.
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  wake.notify_one();
  waiter.join();

  dumpread::Dump dump(file.path.string());
  EXPECT_EQ(dump.signature, 0x504D444Du);
  EXPECT_FALSE(dump.has_exception);
  EXPECT_EQ(dump.stream_types.size(), 5u);
  EXPECT_GE(dump.processors, 1);
  EXPECT_NE(dump.os_text.find("Linux"), std::string::npos) << dump.os_text;
  bool self = false, waiting = false;
  for (const dumpread::Thread& t : dump.threads) {
    // Thread ids in the dump are compared with kernel thread ids from gettid, both for this thread
    // and for the waiter.
    self |= static_cast<pid_t>(t.id) == static_cast<pid_t>(syscall(SYS_gettid));
    waiting |= static_cast<pid_t>(t.id) == other.load();
    EXPECT_EQ(t.context.size, 1232u);
    EXPECT_GT(t.stack.data.size, 0u);
  }
  EXPECT_TRUE(self);
  EXPECT_TRUE(waiting);
  // MemoryAt returns the marker bytes read from the dump's memory ranges, which proves the
  // indirectly referenced heap was written.
  EXPECT_EQ(dump.MemoryAt(reinterpret_cast<std::uintptr_t>(referenced), 18),
            "QUORVEX-REFERENCED");
  EXPECT_NE(dump.ModuleAt(reinterpret_cast<std::uintptr_t>(&OuterFrame)), nullptr);
}

TEST(MiniDumpWriteDump, CallbackLeavesOutModulesAndStacks) {
  MINIDUMP_CALLBACK_INFORMATION callback{NoModulesNoStacks, nullptr};
  DumpFile file;
  ASSERT_TRUE(file.Write(MiniDumpScanMemory, &callback));
  dumpread::Dump dump(file.path.string());
  EXPECT_TRUE(dump.modules.empty());
  ASSERT_FALSE(dump.threads.empty());
  EXPECT_EQ(dump.threads[0].stack.data.size, 0u);
  EXPECT_EQ(dump.threads[0].context.size, 1232u);
}

TEST(MiniDumpWriteDump, RefusesOtherProcesses) {
  DumpFile file;
  // A process id other than this process's own makes the write fail.
  EXPECT_FALSE(file.Write(MiniDumpNormal, nullptr, GetCurrentProcessId() + 1));
}

// --- the report's outputs ------------------------------------------------------------------

class ReportOutput : public ::testing::Test {
 protected:
  // The module file name points into the temporary folder, which is why EXCEP.LOG appears there.
  // Boxes are recorded to boxes.jsonl through the helper.
  void SetUp() override {
    dir_ = fs::path(qvxtest::ProcessTempDir("crash"));
    SetModuleFileNameOverride((dir_ / "quorvex").string());
    setenv("QUORVEX_MSGBOX_LOG", (dir_ / "boxes.jsonl").c_str(), 1);
    setenv("QUORVEX_MSGBOX_PATH", MSGBOX_PATH, 1);
    setenv("QUORVEX_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
  }
  void TearDown() override {
    SetModuleFileNameOverride("");
    unsetenv("QUORVEX_MSGBOX_LOG");
  }
  // The report is zeroed and then given fixed values, with a call stack already using CRLF line
  // ends.
  CrashReport Report() {
    CrashReport report;
    std::memset(&report, 0, sizeof(report));
    report.code = 0xC0000094;
    report.address = 0x401a2b;
    GetExceptionMessage(report.code, report.message, sizeof(report.message));
    std::snprintf(report.callStack, sizeof(report.callStack),
                  "/opt/quorvex/quorvex\r\n~  1 : Divide() ---> /src/a.cpp (12)\r\n~  2 : main()");
    return report;
  }
  fs::path dir_;
};

TEST_F(ReportOutput, WriteCrashLogAppendsTheRecordWithCrLfOnceAndShowsTheBox) {
  // The date is read before writing, and the log must start with "[year-month-day " without zero
  // padding.
  SYSTEMTIME before;
  GetLocalTime(&before);
  EXPECT_EQ(WriteCrashLog(Report()), 0);
  std::string log = qvxtest::ReadFile(dir_ / "EXCEP.LOG");
  char head[64];
  std::snprintf(head, sizeof(head), "[%d-%d-%d ", before.wYear, before.wMonth, before.wDay);
  EXPECT_EQ(log.rfind(head, 0), 0u) << log;
  // Everything after the first ']' must match exactly, including the code in eight hex digits and
  // the trailing blank line.
  std::string rest = log.substr(log.find(']') + 1);
  EXPECT_EQ(rest,
            " [exception]:code=0xc0000094,addr=0x00401a2b \r\n[err_msg]:(0xc0000094)除数为0 \r\n"
            "[call stack]:\r\n/opt/quorvex/quorvex\r\n~  1 : Divide() ---> /src/a.cpp (12)\r\n"
            "~  2 : main()\r\n\r\n");
  std::vector<Json::Value> boxes = crashtest::Boxes(dir_);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["caption"].asString(), "内部错误");
  EXPECT_EQ(boxes[0]["text"].asString(), "系统发生内部错误，程序即将关闭，请重新进入!");
  EXPECT_EQ(boxes[0]["flags"].asInt(), 0);
}

TEST_F(ReportOutput, BareLineFeedsInTheReportBecomeCrLf) {
  CrashReport report = Report();
  std::snprintf(report.callStack, sizeof(report.callStack), "one\ntwo\r\nthree");
  WriteCrashLog(report);
  std::string log = qvxtest::ReadFile(dir_ / "EXCEP.LOG");
  // A bare \n becomes \r\n, and an existing \r\n is not doubled.
  EXPECT_NE(log.find("[call stack]:\r\none\r\ntwo\r\nthree\r\n\r\n"), std::string::npos) << log;
}

TEST_F(ReportOutput, ShowCrashDetailsShowsTheWholeReport) {
  EXPECT_EQ(ShowCrashDetails(Report()), 0);
  std::vector<Json::Value> boxes = crashtest::Boxes(dir_);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["caption"].asString(), "exception");
  EXPECT_EQ(boxes[0]["text"].asString(),
            "code=0xc0000094,addr=0x00401a2b \r\n\r\n(0xc0000094)除数为0 \r\n\r\n"
            "/opt/quorvex/quorvex\r\n~  1 : Divide() ---> /src/a.cpp (12)\r\n~  2 : main()");
  // Showing the details writes a box only, with no log file.
  EXPECT_FALSE(fs::exists(dir_ / "EXCEP.LOG"));
}

}  // namespace
