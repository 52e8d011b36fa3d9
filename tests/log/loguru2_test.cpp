/*
 * Tests the loguru2 logger by reading its day files back. init points the shared instance at a
 * folder and writes its own first record; each later record goes to a file named by the local
 * date, after a single UTF-8 byte-order mark. Records is used to split that file into head lines
 * and messages. Most tests call init again with their own folder because the instance outlives
 * each test. Checks that need a fresh process, several processes, a fake clock or a small disk run
 * the log_writer program found at LOG_WRITER_PATH.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/loguru2.h"
#include "test_files.h"
#include "win32/base/local_time.h"

namespace fs = std::filesystem;
using qvxtest::ReadFile;

namespace {

// These are the bytes of the UTF-8 byte-order mark.
const std::string kBom = "\xEF\xBB\xBF";
// The stamp matches the form [YYYY-MM-DD hh:mm:ss.mmm].
const std::string kStamp = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\])";

class LogFolder {
 public:
  const std::string& path() const { return dir_.path(); }

  // The name is taken from the local date at the moment of the call, in the form the logger uses.
  // An example is /exam_2021_01_05.log.
  std::string TodayFile() const {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char name[64];
    std::snprintf(name, sizeof(name), "/exam_%04d_%02d_%02d.log", now.wYear, now.wMonth, now.wDay);
    return path() + name;
  }

 private:
  qvxtest::TempDir dir_{"log"};
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search restarts one byte after each hit, so overlapping hits count. For example, "aa"
  // occurs in "aaaa" 3 times.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

int RunWriter(const std::vector<std::string>& args, const std::string& prefix = "") {
  // The prefix comes before the program path so that environment settings and wrappers such as
  // faketime apply to it. Each argument is single-quoted for the shell.
  std::string command = prefix + " " LOG_WRITER_PATH;
  for (const auto& arg : args) command += " '" + arg + "'";
  int status = std::system(command.c_str());
  // A writer killed by a signal gives -1, which never equals a real exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Splits a day file (after its byte-order mark) into records: each record is
// a head line "[stamp]LEVEL\tfile:line" and the message lines up to the next
// head line.
std::vector<std::string> Records(const std::string& body) {
  // A head is a stamp at the file's start or right after a CRLF.
  std::regex head("(^|\r\n)" + kStamp);
  std::vector<size_t> starts;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), head); it != std::sregex_iterator();
       ++it) {
    size_t at = static_cast<size_t>(it->position());
    // Skipping the CRLF makes each record begin at its '['. The previous record ends at that
    // point, so it keeps its own trailing CRLF.
    if (at != 0) at += 2;
    starts.push_back(at);
  }
  std::vector<std::string> records;
  for (size_t i = 0; i < starts.size(); ++i) {
    size_t end = i + 1 < starts.size() ? starts[i + 1] : body.size();
    records.push_back(body.substr(starts[i], end - starts[i]));
  }
  return records;
}

// init writes a head with nothing between the stamp and the tab, followed by lines that name the
// zone, the verbosity and the app path, and then an empty line.
TEST(Loguru2, InitWritesTheFirstRecordWithEmptyLevelAfterOneByteOrderMark) {
  LogFolder folder;
  loguru2::instance()->init(L"/opt/quorvex", std::wstring(folder.path().begin(), folder.path().end()));
  std::string file = ReadFile(folder.TodayFile());
  ASSERT_EQ(file.compare(0, 3, kBom), 0);
  std::regex first("^" + kStamp +
                   "\tloguru2\\.cpp:41\r\nloguru2::init\r\nzone:[^\r\n]+\r\n"
                   "File verbosity level:INFO\r\napp_path:/opt/quorvex\r\n\r\n$");
  // The byte-order mark is skipped before matching, since the regex starts at the stamp.
  EXPECT_TRUE(std::regex_match(file.substr(3), first)) << file;
}

TEST(Loguru2, RecordsCarryLevelNameAndSourceBaseName) {
  struct Case {
    int level;
    const char* source;
    const char* head;
  };
  const Case cases[] = {
      {LOG_LEVEL_ERROR, "utils\\HttpSocketLayer.cpp", "ERROR\tHttpSocketLayer.cpp:7"},
      {LOG_LEVEL_INFO, "src/app/BrowseFun.cpp", "INFO\tBrowseFun.cpp:7"},
      {LOG_LEVEL_INFO, "a/b\\c/d.cpp", "INFO\td.cpp:7"},
      {LOG_LEVEL_INFO, "a\\b/c\\Exam.cpp", "INFO\tExam.cpp:7"},
      {LOG_LEVEL_INFO, "Detector.cpp", "INFO\tDetector.cpp:7"},
      {LOG_LEVEL_WARNING, "w.cpp", "WARNING\tw.cpp:7"},
  };
  LogFolder folder;
  loguru2::instance()->init(L"/app", std::wstring(folder.path().begin(), folder.path().end()));
  // The base name is cut after the last separator of either kind. For example, "a/b\\c/d.cpp"
  // gives d.cpp.
  for (const Case& c : cases) loguru2::instance()->logA(c.level, c.source, 7, "m%d", c.level);
  std::vector<std::string> records = Records(ReadFile(folder.TodayFile()).substr(3));
  // records[0] is init's own record, so case i sits at i + 1.
  ASSERT_EQ(records.size(), 1 + std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::regex expected("^" + kStamp + cases[i].head + "\r\nm" + std::to_string(cases[i].level) +
                        "\r\n$");
    EXPECT_TRUE(std::regex_match(records[i + 1], expected)) << records[i + 1];
  }
}

TEST(Loguru2, LevelsAboveVerbosityAreNotWritten) {
  LogFolder folder;
  loguru2::instance()->init(L"/app", std::wstring(folder.path().begin(), folder.path().end()));
  // Level 4 is more verbose than the INFO level that init reports.
  loguru2::instance()->logA(4, "x.cpp", 1, "too verbose");
  loguru2::instance()->logA(LOG_LEVEL_INFO, "x.cpp", 2, "kept");
  std::string file = ReadFile(folder.TodayFile());
  EXPECT_EQ(file.find("too verbose"), std::string::npos);
  EXPECT_NE(file.find("kept"), std::string::npos);
}

// Every record ends with one CRLF after its message, so a message ending in a line feed shows an
// empty line. A trailing lone CR, as in "ends\r", merges with that ending instead of adding
// another.
TEST(Loguru2, EveryLineFeedIsStoredAsOneCrLf) {
  struct Case {
    std::string message;
    std::string stored;
  };
  const std::string a(1500, 'a'), b(3000, 'b');
  const Case cases[] = {
      {"a\nb", "a\r\nb\r\n"},
      {"a\r\nb", "a\r\nb\r\n"},  // no CR CR LF
      {"ends\n", "ends\r\n\r\n"},
      {"\r\n\n", "\r\n\r\n\r\n"},
      {"\nstarts", "\r\nstarts\r\n"},
      {"ends\r", "ends\r\n"},
      {a + "\n" + b + "\r\n" + a, a + "\r\n" + b + "\r\n" + a + "\r\n"},  // longer than a page
      {"", "\r\n"},
  };
  for (const Case& c : cases) {
    LogFolder folder;
    loguru2::instance()->init(L"/app", std::wstring(folder.path().begin(), folder.path().end()));
    loguru2::instance()->logA(LOG_LEVEL_INFO, "x.cpp", 1, "%s", c.message.c_str());
    std::vector<std::string> records = Records(ReadFile(folder.TodayFile()).substr(3));
    // A fresh folder is used for each case, so the file holds only init's record and this one.
    ASSERT_EQ(records.size(), 2u);
    // The body starts after the head line's CRLF.
    std::string body = records[1].substr(records[1].find("\r\n") + 2);
    EXPECT_EQ(body, c.stored) << c.message.substr(0, 40);
    // A CR before an existing CRLF would show up as CR CR, so none may appear.
    EXPECT_EQ(Count(records[1], "\r\r"), 0u);
  }
}

TEST(Loguru2, WideMessagesAreStoredAsUtf8) {
  LogFolder folder;
  loguru2::instance()->init(L"/app", std::wstring(folder.path().begin(), folder.path().end()));
  loguru2::instance()->logW(LOG_LEVEL_INFO, "x.cpp", 1, L"dmp path:%ls %d", L"/考试/20201226.dmp", 5);
  EXPECT_NE(ReadFile(folder.TodayFile()).find("dmp path:/考试/20201226.dmp 5\r\n"), std::string::npos);
}

// Narrow text in a wide format is UTF-8 whatever the locale; text that is
// not UTF-8 keeps what came before it, and the formatter grows only with the
// text.
TEST(Loguru2, NarrowArgumentsOfAWideFormatInTheCLocale) {
  // The record's text must come out the same whatever the process locale. This test runs under the
  // C locale and restores the saved one afterwards.
  LogFolder folder;
  loguru2::instance()->init(L"/app", std::wstring(folder.path().begin(), folder.path().end()));
  std::string saved = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C");
  // ru_maxrss is in kilobytes on Linux, so the limit below is 64 MB of growth in peak memory
  // across the two calls.
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  loguru2::instance()->logW(LOG_LEVEL_INFO, "x.cpp", 1, L"考生:%s 路径:%ls 级别:%s", "张三",
                            L"/考试/a.dmp", "信息");
  // The literal is split so that the hex escape \xFE ends there; otherwise the following 'b' would
  // be read as part of it.
  loguru2::instance()->logW(LOG_LEVEL_INFO, "x.cpp", 2, L"before %d %s after", 7, "bad\xFF\xFE" "byte");
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  std::setlocale(LC_ALL, saved.c_str());

  std::string file = ReadFile(folder.TodayFile());
  EXPECT_NE(file.find("考生:张三 路径:/考试/a.dmp 级别:信息\r\n"), std::string::npos) << file;
  // The stored text is "before 7 " followed by the UTF-8 replacement character U+FFFD and then the
  // line end. Both "byte" and "after" are gone.
  EXPECT_NE(file.find("x.cpp:2\r\nbefore 7 \xEF\xBF\xBD\r\n"), std::string::npos) << file;
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes";
}

// The narrow message is 100000 bytes. The wide one is 70000 characters of 3 UTF-8 bytes each,
// which is 210000 bytes, and both must arrive whole.
TEST(Loguru2, LongMessagesAreWrittenWhole) {
  LogFolder folder;
  loguru2::instance()->init(L"/app", std::wstring(folder.path().begin(), folder.path().end()));
  std::string narrow(100000, 'n');
  std::wstring wide(70000, L'宽');
  loguru2::instance()->logA(LOG_LEVEL_INFO, "x.cpp", 1, "%s|", narrow.c_str());
  loguru2::instance()->logW(LOG_LEVEL_INFO, "x.cpp", 1, L"%ls|", wide.c_str());
  std::string file = ReadFile(folder.TodayFile());
  EXPECT_NE(file.find(narrow + "|\r\n"), std::string::npos);
  std::string wide_utf8;
  for (int i = 0; i < 70000; ++i) wide_utf8 += "宽";
  EXPECT_NE(file.find(wide_utf8 + "|\r\n"), std::string::npos);
}

// A page can make calls as fast as it likes: the records of its calls take
// a share of the log (a burst, then a rate); the rest are counted, and the
// count is written before the next one that fits. Records of the program's
// own are never left out.
TEST(Loguru2, PageCallRecordsTakeTheirShareAndTheRestIsCounted) {
  // Records made inside a PageCallScope count as page calls and are limited; records made outside
  // one are written every time.
  LogFolder folder;
  loguru2* log = loguru2::instance();
  log->init(L"/app", std::wstring(folder.path().begin(), folder.path().end()));
  const std::string argument(4000, 'p');
  // 2000 calls of 4000-byte arguments make 8,000,000 bytes, far beyond the page burst.
  const int kCalls = 2000;  // 8 MB, far beyond the burst
  {
    loguru2::PageCallScope page_call;
    for (int i = 0; i < kCalls; ++i) {
      log->logA(LOG_LEVEL_INFO, "js_handler.cpp", 95, "js call:call, arg:%d,%s", i, argument.c_str());
      if (i % 100 == 0) {
        // A scope inside a page call's is still the page's; the program's
        // own records in between are all written.
        loguru2::PageCallScope nested;
        // i % 100 == 0 holds 20 times for i from 0 to 1999, so 20 nested records are made.
        log->logA(LOG_LEVEL_INFO, "BrowseFun.cpp", 1, "nested %d", i);
      }
    }
  }
  for (int i = 0; i < 20; ++i) log->logA(LOG_LEVEL_INFO, "Exam.cpp", 1, "own %d %s", i, argument.c_str());
  const std::string flooded = ReadFile(folder.TodayFile());
  // Flooding leaves the file within the page burst plus a 256 KiB margin for the program's own
  // records and the counts.
  EXPECT_LT(flooded.size(), loguru2::kPageBurstBytes + 256 * 1024);
  EXPECT_EQ(Count(flooded, "own "), 20u);

  // A pause lets a small record in again, right after the count of those
  // left out before it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    loguru2::PageCallScope page_call;
    log->logA(LOG_LEVEL_INFO, "js_handler.cpp", 95, "js call:call, arg:after the pause");
  }
  const std::vector<std::string> records = Records(ReadFile(folder.TodayFile()).substr(3));
  const std::regex counted(R"(^[^\r]*WARNING\tloguru2\.cpp:\d+\r\n(\d+) records of page calls )"
                           R"(\((\d+) bytes\) left out of the log\r\n$)");
  int written = 0, left_out = 0;
  uint64_t left_out_bytes = 0;
  std::smatch m;
  for (const std::string& record : records) {
    if (std::regex_match(record, m, counted)) {
      left_out += std::stoi(m[1]);
      left_out_bytes += std::stoull(m[2]);
    } else if (record.find("js call:call") != std::string::npos || record.find("nested ") != std::string::npos) {
      ++written;
    }
  }
  // Every page record, 2000 calls plus 20 nested plus 1 after the pause, is either written or
  // counted in a left-out total, which makes 2021.
  EXPECT_EQ(written + left_out, kCalls + kCalls / 100 + 1);
  // More than 1000 × 4000 bytes must have been left out, that is more than half of the calls'
  // arguments.
  EXPECT_GT(left_out_bytes, static_cast<uint64_t>(kCalls / 2) * argument.size());
  ASSERT_GE(records.size(), 2u);
  // The count of those left out is the second-to-last record, written right before the record that
  // fit after the pause.
  EXPECT_TRUE(std::regex_match(records[records.size() - 2], counted)) << records[records.size() - 2];
  EXPECT_NE(records.back().find("after the pause"), std::string::npos);
}

TEST(Loguru2, ADeletedDayFileStartsAgainWithAByteOrderMark) {
  LogFolder folder;
  loguru2::instance()->init(L"/app", std::wstring(folder.path().begin(), folder.path().end()));
  // After the file is removed, the next record must create it again and start it with a byte-order
  // mark.
  fs::remove(folder.TodayFile());
  loguru2::instance()->logA(LOG_LEVEL_INFO, "x.cpp", 1, "again");
  std::string file = ReadFile(folder.TodayFile());
  EXPECT_EQ(file.compare(0, 3, kBom), 0);
  EXPECT_EQ(Count(file, kBom), 1u);
  EXPECT_NE(file.find("again"), std::string::npos);
}

TEST(Loguru2, AMissingFolderDropsRecordsSilently) {
  LogFolder folder;
  std::string missing = folder.path() + "/nope";
  // A folder that does not exist is not created, and the record is lost without an error.
  loguru2::instance()->init(L"/app", std::wstring(missing.begin(), missing.end()));
  loguru2::instance()->logA(LOG_LEVEL_ERROR, "x.cpp", 1, "lost");
  EXPECT_FALSE(fs::exists(missing));
}

// Months and days below ten are written with two digits, years with four.
TEST(Loguru2, DayFileNamesPadTheDate) {
  // The path comes from dayFilePath for the given date and does not use the clock. The year 987
  // shows four-digit padding as 0987.
  struct Case {
    WORD year, month, day;
    const char* name;
  };
  const Case cases[] = {
      {2021, 1, 5, "exam_2021_01_05.log"},   {2021, 3, 14, "exam_2021_03_14.log"},
      {2024, 11, 2, "exam_2024_11_02.log"},  {2020, 12, 26, "exam_2020_12_26.log"},
      {987, 6, 7, "exam_0987_06_07.log"},
  };
  LogFolder folder;
  loguru2::instance()->init(L"/app", std::wstring(folder.path().begin(), folder.path().end()));
  for (const Case& c : cases) {
    SYSTEMTIME time{};
    time.wYear = c.year;
    time.wMonth = c.month;
    time.wDay = c.day;
    EXPECT_EQ(loguru2::instance()->dayFilePath(time), folder.path() + "/" + c.name);
  }
}

// Writers in several threads create a fresh day file at the same moment,
// round after round: each round's file starts with exactly one byte-order
// mark and holds every record.
TEST(Loguru2, RacingCreatorsOfAFreshDayFileWriteOneByteOrderMark) {
  // init runs once before the loop. Each round removes the file afterwards, so the file holds only
  // the writers' records and no init record.
  LogFolder folder;
  loguru2::instance()->init(L"/app", std::wstring(folder.path().begin(), folder.path().end()));
  const int kRounds = 100;
  const int kThreads = 8;
  for (int round = 0; round < kRounds; ++round) {
    std::string file = folder.TodayFile();
    fs::remove(file);
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&waiting, t] {
        waiting.fetch_sub(1);
        // Each thread spins until all have arrived, so the logA calls start together.
        while (waiting.load() > 0) {
        }
        loguru2::instance()->logA(LOG_LEVEL_INFO, "race.cpp", t, "writer %d", t);
      });
    }
    for (std::thread& writer : writers) writer.join();
    std::string text = ReadFile(file);
    // ASSERT stops at the first failing round and names it.
    ASSERT_EQ(text.compare(0, 3, kBom), 0) << "round " << round;
    ASSERT_EQ(Count(text, kBom), 1u) << "round " << round;
    ASSERT_EQ(Records(text.substr(3)).size(), static_cast<size_t>(kThreads)) << "round " << round;
  }
}

// The same race between processes, released together: only the file lock
// keeps the byte-order mark single across them.
TEST(Loguru2, RacingProcessesCreatingAFreshDayFileWriteOneByteOrderMark) {
  // Two pipes are used. ready tells the parent that each child has run init, and the parent closes
  // go to release them all at once.
  LogFolder folder;
  const int kRounds = 60;
  const int kProcesses = 8;
  for (int round = 0; round < kRounds; ++round) {
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // The child closes its copy of go's write end. Otherwise its own blocking read on go would
        // never see end of file.
        close(ready[0]);
        close(go[1]);
        execl(LOG_WRITER_PATH, LOG_WRITER_PATH, folder.path().c_str(), "race",
              std::to_string(ready[1]).c_str(), std::to_string(go[0]).c_str(), static_cast<char*>(nullptr));
        // _exit skips the test process's exit handlers in the child if execl fails.
        _exit(127);
      }
      children.push_back(pid);
    }
    // The parent closes ready's write end, so a child that dies before writing ends the read loop
    // with fewer than kProcesses bytes instead of blocking.
    close(ready[1]);
    close(go[0]);
    char byte;
    int started = 0;
    while (started < kProcesses && read(ready[0], &byte, 1) == 1) ++started;
    close(ready[0]);
    ASSERT_EQ(started, kProcesses);
    std::string file = folder.TodayFile();
    // The file that init created is removed only after every child is ready. The released writers
    // then race to create it again.
    fs::remove(file);
    close(go[1]);  // every writer wakes at once
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string text = ReadFile(file);
    ASSERT_EQ(text.compare(0, 3, kBom), 0) << "round " << round;
    ASSERT_EQ(Count(text, kBom), 1u) << "round " << round;
    // Each process's race record must be present, and no init record remains.
    ASSERT_EQ(Records(text.substr(3)).size(), static_cast<size_t>(kProcesses)) << "round " << round;
  }
}

TEST(Loguru2, RecordsBeforeInitAreDropped) {
  LogFolder folder;
  // A separate process is used because this test process's logger was already initialized by
  // earlier tests.
  ASSERT_EQ(RunWriter({folder.path(), "early"}), 0);
  std::string file = ReadFile(folder.TodayFile());
  EXPECT_EQ(file.find("before init"), std::string::npos);
  // Only init's record is in the file, so the earlier record was dropped rather than written after
  // init.
  EXPECT_EQ(Records(file.substr(3)).size(), 1u);
}

// Four processes of four threads each append to one day file: every record
// stands whole and the file has exactly one byte-order mark.
TEST(Loguru2, ConcurrentProcessesAndThreadsKeepEveryRecordWhole) {
  // 4 processes × 4 threads × 250 records make 4000 records, 1000 per process.
  LogFolder folder;
  const int kProcesses = 4;
  const int kThreads = 4;
  const int kRecords = 250;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(LOG_WRITER_PATH, LOG_WRITER_PATH, folder.path().c_str(), "load",
            std::to_string(kThreads).c_str(), std::to_string(kRecords).c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string file = ReadFile(folder.TodayFile());
  ASSERT_EQ(file.compare(0, 3, kBom), 0);
  EXPECT_EQ(Count(file, kBom), 1u);

  std::regex record("^" + kStamp + "INFO\tlog_writer\\.cpp:\\d+\r\npid=(\\d+) thread=(\\d) n=(\\d+) x{300}\r\n$");
  std::map<std::string, std::set<std::string>> seen;  // pid -> "thread/n"
  size_t init_records = 0;
  for (const std::string& r : Records(file.substr(3))) {
    std::smatch m;
    if (r.find("loguru2::init") != std::string::npos) {
      ++init_records;
      continue;
    }
    ASSERT_TRUE(std::regex_match(r, m, record)) << r.substr(0, 200);
    // insert().second is false for a thread/n pair seen twice, so duplicate records fail the test
    // here.
    EXPECT_TRUE(seen[m[1]].insert(m[2].str() + "/" + m[3].str()).second);
  }
  // Each process's init adds one record of its own.
  EXPECT_EQ(init_records, static_cast<size_t>(kProcesses));
  ASSERT_EQ(seen.size(), static_cast<size_t>(kProcesses));
  for (const auto& entry : seen) EXPECT_EQ(entry.second.size(), static_cast<size_t>(kThreads * kRecords));
}

// Each record picks its file by its own time stamp: a clock started just
// before midnight puts the first record in one day's file and the second in
// the next, each file starting with a byte-order mark. The dates have one-
// and two-digit months and days.
TEST(Loguru2, RecordsRollOverToTheNextDayFileAtLocalMidnight) {
  // Each case starts the clock at 23:59:59. The writer waits 1.5 seconds, so its second record
  // lands after midnight at 00:00:00 or 00:00:01, hence the "00:00:0" stamp prefix.
  struct Case {
    const char* clock;
    const char* first_file;
    const char* first_stamp;
    const char* second_file;
    const char* second_stamp;
  };
  const Case cases[] = {
      {"2020-12-26 23:59:59", "exam_2020_12_26.log", "[2020-12-26 23:59:59.", "exam_2020_12_27.log",
       "[2020-12-27 00:00:0"},
      {"2021-02-28 23:59:59", "exam_2021_02_28.log", "[2021-02-28 23:59:59.", "exam_2021_03_01.log",
       "[2021-03-01 00:00:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    LogFolder folder;
    // faketime starts the clock at the given moment and lets it run on. TZ fixes which instant is
    // local midnight, and the ASAN option lets the sanitized writer run under faketime's preload.
    std::string prefix = std::string("ASAN_OPTIONS=verify_asan_link_order=0 TZ=Asia/Shanghai faketime -f '@") +
                         c.clock + "'";
    ASSERT_EQ(RunWriter({folder.path(), "midnight"}, prefix), 0);
    std::string before = ReadFile(folder.path() + "/" + c.first_file);
    std::string after = ReadFile(folder.path() + "/" + c.second_file);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(before.compare(0, 3, kBom), 0);
    EXPECT_EQ(after.compare(0, 3, kBom), 0);
    EXPECT_NE(before.find(c.first_stamp), std::string::npos);
    EXPECT_NE(before.find("first"), std::string::npos);
    EXPECT_NE(after.find(c.second_stamp), std::string::npos);
    EXPECT_NE(after.find("second"), std::string::npos);
    EXPECT_EQ(after.find("first"), std::string::npos);
  }
}

}  // namespace

namespace {

// The mask keeps the permission and special bits. A failed stat gives 0, which matches none of the
// expected modes.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The day file is the user's alone, a new one and one an earlier version
// left readable to everybody alike.
TEST(Loguru2, DayFilesArePrivateToTheUser) {
  LogFolder folder;
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing file" : "new file");
    std::string file = folder.TodayFile();
    fs::remove(file);
    if (existing) {
      // The existing file already starts with a byte-order mark and is readable by everyone.
      qvxtest::WriteFile(file, kBom);
      ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    }
    loguru2::instance()->init(L"/app", std::wstring(folder.path().begin(), folder.path().end()));
    loguru2::instance()->logA(LOG_LEVEL_INFO, "x.cpp", 1, "private");
    EXPECT_NE(ReadFile(file).find("private"), std::string::npos);
    // Both a new file and one that was made 0644 must end up with mode 0600.
    EXPECT_EQ(ModeOf(file), 0600u) << std::oct << ModeOf(file);
  }
}

TEST(Loguru2, TheLogFolderIsMadePrivate) {
  LogFolder parent;
  std::string fresh = parent.path() + "/log";
  // A new folder gets mode 0700, and an existing 0755 folder is narrowed to 0700.
  EXPECT_TRUE(CreateLogFolder(std::wstring(fresh.begin(), fresh.end())));
  EXPECT_EQ(ModeOf(fresh), 0700u);

  std::string earlier = parent.path() + "/earlier";
  ASSERT_EQ(::mkdir(earlier.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(earlier.c_str(), 0755), 0);
  EXPECT_TRUE(CreateLogFolder(std::wstring(earlier.begin(), earlier.end())));
  EXPECT_EQ(ModeOf(earlier), 0700u);

  // A link in the folder's place is not followed: its target keeps its mode.
  std::string target = parent.path() + "/elsewhere";
  std::string link = parent.path() + "/linked";
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // CreateLogFolder returns false for a symbolic link and leaves the link's target at 0755.
  EXPECT_FALSE(CreateLogFolder(std::wstring(link.begin(), link.end())));
  EXPECT_EQ(ModeOf(target), 0755u);
}

// The writer fills a small file system of its own (a tmpfs in a mount
// namespace of its own), gets room again half way and writes on: every
// record in the file stands whole, and records from both halves are there.
TEST(Loguru2, AFullDiskTakesARecordWholeOrNotAtAll) {
  // The test is skipped where the user may not create a mount namespace.
  if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace for a small disk";
  LogFolder folder;
  const std::string disk = folder.path() + "/disk";
  const std::string copy = folder.path() + "/copy.log";
  ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
  // The disk is 64 KiB with a 12 KiB filler. Record n pads to 100 + (n × 397 mod 2800) bytes, and
  // removing the filler at n = 200 frees room. The log is copied out before the namespace, and the
  // tmpfs with it, goes away.
  const int kRecords = 400;
  std::string script = "mount -t tmpfs -o size=64k tmpfs '" + disk + "' && " +
                       "head -c 12288 /dev/zero > '" + disk + "/filler' && " +
                       "'" LOG_WRITER_PATH "' '" + disk + "' full '" + disk + "/filler' " +
                       std::to_string(kRecords) + " && cp '" + disk + "'/exam_*.log '" + copy + "'";
  ASSERT_EQ(std::system(("unshare -m --propagation private sh -c \"" + script + "\"").c_str()), 0);
  std::string file = ReadFile(copy);
  ASSERT_EQ(file.compare(0, 3, kBom), 0);
  EXPECT_EQ(Count(file, kBom), 1u);
  std::regex whole("^" + kStamp + "INFO\tlog_writer\\.cpp:\\d+\r\nn=(\\d+) f+\\.\r\n$");
  std::vector<std::string> records = Records(file.substr(3));
  int first_half = 0;
  int second_half = 0;
  for (size_t i = 1; i < records.size(); ++i) {  // the first is init's
    std::smatch m;
    // Each record must match whole, including its final '.'. A record cut short by the full disk
    // would fail here.
    ASSERT_TRUE(std::regex_match(records[i], m, whole)) << records[i].substr(0, 120) << "..."
                                                        << records[i].substr(records[i].size() - 40);
    (std::stoi(m[1]) < kRecords / 2 ? first_half : second_half) += 1;
  }
  EXPECT_GT(first_half, 0);
  EXPECT_GT(second_half, 0);
  // Fewer than 400 records means some were dropped while the disk was full.
  EXPECT_LT(first_half + second_half, kRecords) << "the disk was never full";
}

}  // namespace
