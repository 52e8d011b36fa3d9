// Real crashes in child processes: each child runs from a temporary
// "executable folder" with the message box intercepted, and the test reads
// back the minidump, "EXCEP.LOG", the box and the day log.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "crash_test_support.h"
#include "minidump_reader.h"

namespace fs = std::filesystem;
using crashtest::ChildRun;
using qvxtest::ReadFile;
using crashtest::RunChild;

namespace {

// The fields of one record as ParseRecord splits them. Date parts are numbers. Code is the eight
// lowercase hex digits without "0x". Address is parsed from hex, so it compares directly with the
// dump's exception address.
struct ReportParts {
  int year = 0, month = 0, day = 0;
  std::string time;
  std::string code;
  std::uint64_t address = 0;
  std::string message;
  std::string call_stack;
};

// Splits one "EXCEP.LOG" record; fails the test when the format differs.
ReportParts ParseRecord(const std::string& log) {
  // Anchored at both ends, so the whole string must be exactly one record: a bracketed date and
  // time, the code and address line, the message line, the call stack header, then any text up to
  // a final blank CR LF line. The greedy stack group would also take in a second record, so a log
  // holding two records is split before parsing, as TwoCrashesAppendTwoRecords does.
  static const std::regex kRecord(
      R"(^\[(\d+)-(\d+)-(\d+) (\d\d:\d\d:\d\d)\] \[exception\]:code=0x([0-9a-f]{8}),)"
      R"(addr=0x([0-9a-f]{8,16}) \r\n\[err_msg\]:([^\r\n]*) \r\n\[call stack\]:\r\n)"
      R"(([\s\S]*)\r\n\r\n$)");
  std::smatch m;
  ReportParts parts;
  // EXPECT rather than ASSERT lets the function still return. On no match m stays empty and
  // default parts come back, so later comparisons fail with their own messages instead of
  // std::stoi throwing on empty groups.
  EXPECT_TRUE(std::regex_match(log, m, kRecord)) << "EXCEP.LOG:\n" << log;
  if (m.empty()) return parts;
  parts.year = std::stoi(m[1]);
  parts.month = std::stoi(m[2]);
  parts.day = std::stoi(m[3]);
  // The digit groups accept a leading zero, so these two checks are what enforce the unpadded
  // form: "2021-1-5" passes while "2021-01-05" fails here.
  EXPECT_NE(m[2].str()[0], '0') << "month without leading zero";
  EXPECT_NE(m[3].str()[0], '0') << "day without leading zero";
  parts.time = m[4];
  parts.code = m[5];
  // Eight to sixteen hex digits parsed in base 16, e.g. "00401a2b" becomes 0x401a2b.
  parts.address = std::stoull(m[6], nullptr, 16);
  parts.message = m[7];
  parts.call_stack = m[8];
  return parts;
}

// Every line feed of the file is part of one CR LF, never CR CR LF.
void ExpectCrLfOnce(const std::string& text) {
  // For each LF, the byte before must be CR and the one before that must not be. So "\r\n" passes,
  // "\n" reports a bare LF and "\r\r\n" reports CR CR LF. An LF at position 0 has no predecessor,
  // and the ASSERT leaves the function.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(text[i - 1], '\r') << "bare LF at " << i;
    if (i >= 2) {
      EXPECT_NE(text[i - 2], '\r') << "CR CR LF at " << i;
    }
  }
}

// One parsed call stack entry. File and line stay empty and 0 when the entry has no " ---> "
// source part.
struct StackEntry {
  int number = 0;
  std::string symbol;
  std::string file;
  int line = 0;
};

// "\r\n~%3d : %s()" entries, each optionally followed by " ---> %s (%d)".
std::vector<StackEntry> ParseStack(const std::string& call_stack, std::string* module) {
  std::vector<StackEntry> entries;
  // Text before the first "\r\n~" is the module name. With no entry at all, npos makes substr take
  // the whole text and the loop below never runs, giving an empty vector: the shape of the
  // logger-locked report, whose stack is only the module.
  size_t first = call_stack.find("\r\n~");
  *module = call_stack.substr(0, first);
  // The number field is three characters, space-padded as by "%3d", then any further digits, so "
  // 1", " 42" and "1234" all parse, and std::stoi skips the leading spaces. The lazy symbol group
  // stops at the first "()". The optional group takes the file and the line in parentheses.
  static const std::regex kEntry(R"(^~([ \d]{3}\d*) : (.*?)\(\)(?: ---> (.*) \((\d+)\))?$)");
  size_t at = first;
  while (at != std::string::npos) {
    // Each entry runs from its "\r\n~", skipped by the +2, up to the next one. Searching from at +
    // 2 keeps find from matching the current marker again, and the last entry runs to the end of
    // the text.
    size_t next = call_stack.find("\r\n~", at + 2);
    std::string line = call_stack.substr(at + 2, next == std::string::npos ? std::string::npos
                                                                            : next - at - 2);
    std::smatch m;
    // A line that fails to match stops the walk after one failure message. Entries parsed before
    // it are kept.
    if (!std::regex_match(line, m, kEntry)) {
      ADD_FAILURE() << "unexpected call stack line: " << line;
      break;
    }
    StackEntry e;
    e.number = std::stoi(m[1]);
    e.symbol = m[2];
    e.file = m[3];
    e.line = m[4].matched ? std::stoi(m[4]) : 0;
    entries.push_back(e);
    at = next;
  }
  return entries;
}

// Returns the 1-based number of the first line in crash_child.cpp holding "// fault: " plus the
// marker, so expected lines follow the source when it is edited; QUORVEX_SOURCE_DIR must name the
// source tree. A missing marker fails the test and returns -1, which no parsed line equals.
int MarkerLine(const std::string& marker) {
  std::ifstream in(std::string(QUORVEX_SOURCE_DIR) + "/tests/utils/crash_child.cpp");
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.find("// fault: " + marker) != std::string::npos) return n;
  }
  ADD_FAILURE() << "no marker " << marker;
  return -1;
}

// One crash mode with what its report must show: the signal that ends the child, the exception
// code in dump and record, the message line, and the function that must appear in the stack.
struct Scenario {
  const char* mode;
  int signal;
  std::uint32_t code;
  const char* message;
  const char* function;
  const char* marker;  // the line the innermost own frame names, or null
};

// Lets gtest print a scenario by its mode instead of its raw bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.mode; }

class CrashScenario : public ::testing::TestWithParam<Scenario> {};

// For one scenario, checks the dump's header, its exception and the faulting thread's registers
// and stack, then the record and its call stack, the intercepted box and the day log.
TEST_P(CrashScenario, WritesDumpRecordAndBox) {
  const Scenario& s = GetParam();
  ChildRun run = RunChild({s.mode});
  ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status << "\n" << run.stderr_text;
  EXPECT_EQ(WTERMSIG(run.status), s.signal);

  // The minidump, named by the crash's local time.
  std::vector<fs::path> dumps = crashtest::Dumps(run.dir);
  // One crash writes exactly one dump, named by local date and time as yyyymmdd_hhmmss, e.g.
  // "20210105_090703.dmp".
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_TRUE(std::regex_match(dumps[0].filename().string(), std::regex(R"(\d{8}_\d{6}\.dmp)")));
  dumpread::Dump dump(dumps[0].string());
  // Header values and the listed stream types are compared as fixed numbers. For the version, only
  // its low 16 bits are checked.
  EXPECT_EQ(dump.signature, 0x504D444Du);
  EXPECT_EQ(dump.version & 0xFFFF, 42899u);
  EXPECT_EQ(dump.flags, 0x50u);
  for (std::uint32_t type : {3u, 4u, 5u, 6u, 7u}) EXPECT_TRUE(dump.HasStream(type)) << type;
  ASSERT_TRUE(dump.has_exception);
  EXPECT_EQ(dump.exception.code, s.code);
  EXPECT_EQ(dump.architecture, 9);
  EXPECT_EQ(dump.platform, 0x8201u);

  // The exception's saved context must put the instruction pointer at the reported exception
  // address.
  dumpread::Registers regs = dump.ReadContext(dump.exception.context);
  EXPECT_EQ(regs.rip, dump.exception.address);
  const dumpread::Thread* crashed = nullptr;
  // Picks the dumped thread whose id equals the exception's thread id. For the main thread that id
  // equals the process id, which the next check uses.
  for (const dumpread::Thread& t : dump.threads) {
    if (t.id == dump.exception.thread_id) crashed = &t;
  }
  ASSERT_NE(crashed, nullptr) << "the faulting thread is listed";
  EXPECT_EQ(static_cast<pid_t>(crashed->id), run.pid) << "main thread crashed";
  EXPECT_GT(crashed->stack.data.size, 0u);
  // The saved stack region may start at most 4096 bytes above the saved stack pointer. The dump
  // must hold its bytes and 16 bytes at the faulting instruction.
  EXPECT_LE(crashed->stack.start, regs.rsp + 4096);
  EXPECT_FALSE(dump.MemoryAt(crashed->stack.start, crashed->stack.data.size).empty());
  EXPECT_FALSE(dump.MemoryAt(dump.exception.address, 16).empty()) << "instruction window";
  // The module that contains the faulting address. Its name must later head the call stack text.
  const dumpread::Module* faulting = dump.ModuleAt(dump.exception.address);
  ASSERT_NE(faulting, nullptr);
  bool lists_child = false;
  // One module of the list must carry the child's executable path.
  for (const dumpread::Module& m : dump.modules) lists_child |= m.name == run.exe;
  EXPECT_TRUE(lists_child) << "module list names " << run.exe;

  // "EXCEP.LOG".
  std::string log = ReadFile(run.dir / "EXCEP.LOG");
  ExpectCrLfOnce(log);
  ReportParts parts = ParseRecord(log);
  char code[16];
  // The scenario's code as eight lowercase hex digits, e.g. 0xC0000094 becomes "c0000094", the
  // record's form.
  std::snprintf(code, sizeof(code), "%08x", s.code);
  EXPECT_EQ(parts.code, code);
  EXPECT_EQ(parts.address, dump.exception.address);
  EXPECT_EQ(parts.message, s.message);
  std::string module;
  std::vector<StackEntry> stack = ParseStack(parts.call_stack, &module);
  EXPECT_EQ(module, faulting->name) << "the call stack starts with the faulting module";
  bool named = false;
  // Entries must be numbered 1, 2, 3 in order. Only the first entry naming the scenario's function
  // is checked for file and marker line; later repeats of it, as in the recursion, are skipped.
  for (size_t i = 0; i < stack.size(); ++i) {
    EXPECT_EQ(stack[i].number, static_cast<int>(i + 1));
    if (stack[i].symbol != s.function || named) continue;
    named = true;
    if (s.marker != nullptr) {
      EXPECT_EQ(fs::path(stack[i].file).filename(), "crash_child.cpp") << stack[i].file;
      EXPECT_EQ(stack[i].line, MarkerLine(s.marker));
    }
  }
  EXPECT_TRUE(named) << s.function << " in\n" << parts.call_stack;
  // main, or the cold part GCC splits off it for calls that never return;
  // a stack overflow's walk ends at the length limit long before.
  if (parts.call_stack.size() <= 9216) {
    // " *" allows the space padding of the entry number before main.
    EXPECT_TRUE(std::regex_search(parts.call_stack, std::regex(R"(~ *\d+ : main(\.cold)?\(\))")))
        << parts.call_stack;
  } else {
    EXPECT_EQ(s.code, 0xC00000FDu);
  }

  // The closing box, intercepted.
  std::vector<Json::Value> boxes = crashtest::Boxes(run.dir);
  // Exactly one box per crash, with the fixed caption and text, flags 0, no owner window, and
  // raised from the crashed process itself.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["caption"].asString(), "内部错误");
  EXPECT_EQ(boxes[0]["text"].asString(), "系统发生内部错误，程序即将关闭，请重新进入!");
  EXPECT_EQ(boxes[0]["flags"].asInt(), 0);
  EXPECT_EQ(boxes[0]["owner"].asUInt64(), 0u);
  EXPECT_EQ(boxes[0]["pid"].asInt(), run.pid);

  // The day log.
  std::string day = crashtest::DayLog(run.dir);
  // The day log must name the handler's entry and the dump's full path.
  EXPECT_NE(day.find("on_exception"), std::string::npos) << day;
  EXPECT_NE(day.find("dmp path:" + dumps[0].string()), std::string::npos) << day;
}

// Each case runs under its mode's name, given by the lambda below. The overflow case has no
// marker, as CrashRecurse carries none; only its name is checked in the stack.
INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashScenario,
    ::testing::Values(
        Scenario{"null", SIGSEGV, 0xC0000005, "(0xc0000005)非法内存操作", "CrashNullWrite",
                 "null write"},
        Scenario{"divide", SIGFPE, 0xC0000094, "(0xc0000094)除数为0", "CrashDivide", "divide"},
        Scenario{"overflow", SIGSEGV, 0xC00000FD, "(0xc00000fd)堆栈溢出", "CrashRecurse",
                 nullptr},
        Scenario{"abort", SIGABRT, 0x40000015, "(0x40000015)其它异常", "CrashAbort", "abort"},
        Scenario{"breakpoint", SIGTRAP, 0x80000003, "(0x80000003)调试时中断(INT 3)",
                 "CrashBreakpoint", "breakpoint"}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.mode); });

// Reads only the dump's exception parameters, which must be exactly two for the null write.
TEST(CrashReport, AccessViolationParametersNameWriteAndAddress) {
  ChildRun run = RunChild({"null"});
  std::vector<fs::path> dumps = crashtest::Dumps(run.dir);
  ASSERT_EQ(dumps.size(), 1u);
  dumpread::Dump dump(dumps[0].string());
  ASSERT_EQ(dump.exception.parameters.size(), 2u);
  EXPECT_EQ(dump.exception.parameters[0], 1u) << "a write";
  EXPECT_EQ(dump.exception.parameters[1], 0u) << "at address 0";
}

// The preloaded fake-time library stops the clock, and TZ=UTC removes any offset, so both names
// are known. The dump is zero-padded as "20210105_090703", while the record's date reads
// "2021-1-5" and its time keeps "09:07:03".
TEST(CrashReport, DateHasNoLeadingZerosAndDumpIsNamedByLocalTime) {
  // 5 January 2021, 09:07:03, clock stopped.
  ChildRun run = RunChild({"null"}, {{"LD_PRELOAD", crashtest::FaketimeLibrary()},
                                     {"FAKETIME", "2021-01-05 09:07:03"},
                                     {"TZ", "UTC"}});
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.stderr_text;
  EXPECT_TRUE(fs::exists(run.dir / "20210105_090703.dmp"));
  std::string log = ReadFile(run.dir / "EXCEP.LOG");
  EXPECT_EQ(log.rfind("[2021-1-5 09:07:03] [exception]:code=0xc0000005,addr=0x", 0), 0u) << log;
}

// A dump holds the process's memory (the session's token with it): the crash
// files are the user's alone, also where a file of the same name was left
// readable before.
TEST(CrashReport, DumpAndRecordArePrivateToTheUser) {
  // Both files are made first, world-readable, under the names the fixed clock will produce. The
  // crash must still write into them and leave them at mode 0600.
  fs::path dir = qvxtest::ProcessTempDir("crash");
  for (const char* name : {"EXCEP.LOG", "20210105_090703.dmp"}) {
    qvxtest::WriteFile((dir / name).string(), "");
    fs::permissions(dir / name, fs::perms(0644));
  }
  ChildRun run = RunChild({"null"}, {{"LD_PRELOAD", crashtest::FaketimeLibrary()},
                                     {"FAKETIME", "2021-01-05 09:07:03"},
                                     {"TZ", "UTC"}}, dir);
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.stderr_text;
  // A second crash in a fresh folder covers files that did not exist before.
  ChildRun fresh = RunChild({"divide"});
  for (const fs::path& file : {dir / "EXCEP.LOG", dir / "20210105_090703.dmp", fresh.dir / "EXCEP.LOG",
                               crashtest::Dumps(fresh.dir).at(0)}) {
    // A nonzero size shows the crash really wrote into the files made in advance.
    ASSERT_GT(fs::file_size(file), 0u) << file;
    // Only the permission bits are compared: owner read and write, nothing for group or others.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, fs::perms(0600)) << file;
  }
}

// The second child reuses the first one's folder, so the log holds two records and two boxes were
// raised there.
TEST(CrashReport, TwoCrashesAppendTwoRecords) {
  ChildRun first = RunChild({"divide"});
  ChildRun second = RunChild({"null"}, {}, first.dir);
  std::string log = ReadFile(first.dir / "EXCEP.LOG");
  // A record ends with a blank CR LF line and the next begins with "[". Splitting after those four
  // characters leaves each part one whole record for ParseRecord.
  size_t split = log.find("\r\n\r\n[");
  ASSERT_NE(split, std::string::npos) << log;
  split += 4;
  EXPECT_EQ(ParseRecord(log.substr(0, split)).code, "c0000094");
  EXPECT_EQ(ParseRecord(log.substr(split)).code, "c0000005");
  ExpectCrLfOnce(log);
  EXPECT_EQ(crashtest::Boxes(first.dir).size(), 2u);
}

// 400 nested DeepFrame calls give a stack text longer than 9216 characters. The walk must stop on
// the append that crosses that length.
TEST(CrashReport, CallStackStopsAfterTheLineThatCrosses9216Characters) {
  ChildRun run = RunChild({"deep", "400"});
  ReportParts parts = ParseRecord(ReadFile(run.dir / "EXCEP.LOG"));
  const std::string& text = parts.call_stack;
  ASSERT_GT(text.size(), 9216u) << text;
  // What came before the last append was within the limit.
  size_t last_symbol = text.rfind("\r\n~");
  size_t last_line = text.rfind(" ---> ");
  size_t last_piece = last_line != std::string::npos && last_line > last_symbol ? last_line
                                                                                 : last_symbol;
  EXPECT_LE(last_piece, 9216u);
  std::string module;
  std::vector<StackEntry> stack = ParseStack(text, &module);
  // The limit, not the end of the 400 frames, ended the walk.
  ASSERT_GT(stack.size(), 20u);
  ASSERT_LT(stack.size(), 400u);
  // The innermost entry is the faulting function. Every entry after it is a DeepFrame, with
  // unbroken numbering.
  EXPECT_EQ(stack[0].symbol, "CrashNullWrite");
  for (size_t i = 1; i < stack.size(); ++i) {
    EXPECT_EQ(stack[i].symbol, "DeepFrame") << i;
    EXPECT_EQ(stack[i].number, static_cast<int>(i + 1));
  }
}

// The stripped mode faults below a library frame that has no symbol. That frame is left out and
// takes no number, so StrippedEntry is entry 2, right after CrashFromCallback.
TEST(CrashReport, FramesWithoutSymbolsAreNotNumbered) {
  ChildRun run = RunChild({"stripped"});
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.stderr_text;
  ReportParts parts = ParseRecord(ReadFile(run.dir / "EXCEP.LOG"));
  std::string module;
  std::vector<StackEntry> stack = ParseStack(parts.call_stack, &module);
  ASSERT_GE(stack.size(), 3u) << parts.call_stack;
  // CrashFromCallback <- HiddenFrame (no symbol) <- StrippedEntry <- main.
  EXPECT_EQ(stack[0].symbol, "CrashFromCallback");
  EXPECT_EQ(stack[1].symbol, "StrippedEntry");
  EXPECT_EQ(stack[1].number, 2);
  // main may appear as its split-off cold part.
  EXPECT_TRUE(stack[2].symbol == "main" || stack[2].symbol == "main.cold") << stack[2].symbol;
  EXPECT_EQ(parts.call_stack.find("HiddenFrame"), std::string::npos);
}

TEST(CrashReport, ReportCompletesWhenTheCrashingThreadHoldsTheLoggersLock) {
  // The logger waits for its file lock forever; the step timer gives up on
  // it and the rest of the report avoids the heap and locks.
  ChildRun run = RunChild({"logger-locked"});
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.stderr_text;
  EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
  ReportParts parts = ParseRecord(ReadFile(run.dir / "EXCEP.LOG"));
  EXPECT_EQ(parts.message, "(0xc0000005)非法内存操作");
  // Once the heap is given up, the call stack part holds only the module name, here the child's
  // path. The day log gets no "on_exception" line.
  EXPECT_EQ(parts.call_stack, run.exe) << "only the module once the heap is given up";
  EXPECT_EQ(crashtest::Dumps(run.dir).size(), 1u);
  ASSERT_EQ(crashtest::Boxes(run.dir).size(), 1u);
  EXPECT_EQ(crashtest::DayLog(run.dir).find("on_exception"), std::string::npos);
}

TEST(CrashReport, CrashInsideTheAllocatorIsReported) {
  // glibc (or AddressSanitizer) finds the block freed twice inside free()
  // and aborts from there.
  ChildRun run = RunChild({"double-free"});
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.stderr_text;
  // The abort raised inside free() ends the child with SIGABRT and is reported with the abort
  // scenario's code and message. The walk must still reach the test's own frame outside the
  // allocator.
  EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
  ReportParts parts = ParseRecord(ReadFile(run.dir / "EXCEP.LOG"));
  EXPECT_EQ(parts.message, "(0x40000015)其它异常");
  EXPECT_NE(parts.call_stack.find("CrashDoubleFree()"), std::string::npos) << parts.call_stack;
  EXPECT_EQ(crashtest::Dumps(run.dir).size(), 1u);
  EXPECT_EQ(crashtest::Boxes(run.dir).size(), 1u);
}

// The fault is on a second thread, so the exception's thread id differs from the process id. Both
// threads must be dumped, each with a nonzero instruction pointer and a stack starting at or below
// its stack pointer.
TEST(CrashReport, CrashOnAnotherThreadIsReportedWithBothThreadsInTheDump) {
  ChildRun run = RunChild({"thread"});
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.stderr_text;
  std::vector<fs::path> dumps = crashtest::Dumps(run.dir);
  ASSERT_EQ(dumps.size(), 1u);
  dumpread::Dump dump(dumps[0].string());
  EXPECT_NE(static_cast<pid_t>(dump.exception.thread_id), run.pid);
  ASSERT_EQ(dump.threads.size(), 2u);
  for (const dumpread::Thread& t : dump.threads) {
    dumpread::Registers regs = dump.ReadContext(t.context);
    EXPECT_NE(regs.rip, 0u) << t.id;
    EXPECT_GT(t.stack.data.size, 0u) << t.id;
    EXPECT_LE(t.stack.start, regs.rsp) << t.id;
  }
  ReportParts parts = ParseRecord(ReadFile(run.dir / "EXCEP.LOG"));
  EXPECT_NE(parts.call_stack.find("CrashNullWrite()"), std::string::npos);
}

// A stack overflow on a thread the client starts is reported: a thread that
// prepared itself, a server request's own thread, and the streaming
// service's thread running the camera picture callback.
TEST(CrashReport, StackOverflowOnTheClientsOwnThreadsIsReported) {
  // The three overflows run in separate children in turn, and SCOPED_TRACE names the failing mode.
  // Each must give the overflow message, CrashRecurse in the stack and one dump.
  for (const char* mode : {"thread-overflow", "request-overflow", "camera-overflow"}) {
    SCOPED_TRACE(mode);
    ChildRun run = RunChild({mode});
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.stderr_text;
    ReportParts parts = ParseRecord(ReadFile(run.dir / "EXCEP.LOG"));
    EXPECT_EQ(parts.message, "(0xc00000fd)堆栈溢出");
    EXPECT_NE(parts.call_stack.find("CrashRecurse()"), std::string::npos);
    EXPECT_EQ(crashtest::Dumps(run.dir).size(), 1u);
  }
}

// A folder named in Chinese in the C locale: dump, report and log are
// written there, named in UTF-8.
TEST(CrashReport, ChineseFolderInTheCLocale) {
  fs::path dir = fs::path(qvxtest::ProcessTempDir("crash")) / "考试客户端";
  fs::create_directories(dir);
  // Empty LC_ALL and LC_CTYPE do not override LANG, so the child's setlocale(LC_ALL, "") picks the
  // C locale.
  ChildRun run = RunChild({"null"}, {{"LANG", "C"}, {"LC_ALL", ""}, {"LC_CTYPE", ""}}, dir);
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.stderr_text;
  ReportParts parts = ParseRecord(ReadFile(dir / "EXCEP.LOG"));
  EXPECT_EQ(parts.message, "(0xc0000005)非法内存操作");
  ASSERT_EQ(crashtest::Dumps(dir).size(), 1u);
  // The dump path in the day log must match the UTF-8 path byte for byte.
  EXPECT_NE(crashtest::DayLog(dir).find("dmp path:" + crashtest::Dumps(dir)[0].string()),
            std::string::npos);
}

// In details mode the handler runs without its report callback. No EXCEP.LOG is written, but a
// dump still is, and the box shows the details instead of the fixed text.
TEST(CrashReport, WithoutReportCallbackTheDetailsAreShown) {
  ChildRun run = RunChild({"details"});
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.stderr_text;
  EXPECT_FALSE(fs::exists(run.dir / "EXCEP.LOG"));
  std::vector<Json::Value> boxes = crashtest::Boxes(run.dir);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["caption"].asString(), "exception");
  std::string text = boxes[0]["text"].asString();
  // Anchored with ^, so the text must begin with the code line: an address of at least eight hex
  // digits, a blank line, then the coded message.
  EXPECT_TRUE(std::regex_search(
      text, std::regex(R"(^code=0xc0000005,addr=0x[0-9a-f]{8,} \r\n\r\n\(0xc0000005\))")))
      << text;
  EXPECT_NE(text.find("CrashNullWrite()"), std::string::npos) << text;
  EXPECT_EQ(crashtest::Dumps(run.dir).size(), 1u);
}

}  // namespace
