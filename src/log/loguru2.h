// The client's diagnostic log: one UTF-8 file per local day in the "log"
// folder, appended record by record by every process of the client.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "log/LogBudget.h"
#include "win32/base/win_types.h"

class loguru2 {
 public:
  static loguru2* instance();

  // Sets the paths and verbosity 3, then writes the first record (level 0).
  void init(const std::wstring& app_path, const std::wstring& log_folder);

  // Narrow (UTF-8) and wide entry points; `file` is the caller's source path.
  void logA(int level, const char* file, int line, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  void logW(int level, const char* file, int line, const wchar_t* format, ...);

  // The day file that a record stamped `time` goes to.
  std::string dayFilePath(const SYSTEMTIME& time) const;

  // Records written on this thread while a scope lives come from a page's
  // call: together they take at most kPageBurstBytes of the log at once and
  // kPageBytesPerSecond after that. What does not fit is counted, and the
  // count is written before the next of them that fits.
  class PageCallScope {
   public:
    PageCallScope();
    ~PageCallScope();
    PageCallScope(const PageCallScope&) = delete;
    PageCallScope& operator=(const PageCallScope&) = delete;
  };
  static constexpr uint64_t kPageBurstBytes = 1024 * 1024;
  static constexpr uint64_t kPageBytesPerSecond = 4096;

 private:
  loguru2() = default;

  void logUtf8(int level, const char* file, int line, const char* message, size_t size);
  // False when a page's record of `size` bytes does not fit its share;
  // writes the count of those left out before the next one that fits.
  bool admitPageRecord(const SYSTEMTIME& time, size_t size);
  std::string formatRecord(const SYSTEMTIME& time, int level, const char* file, int line, const char* message,
                           size_t size);
  void writeRecord(const SYSTEMTIME& time, std::string* bytes);
  int dayFileFor(const SYSTEMTIME& time, bool reopen);
  void closeDayFile();

  std::wstring app_path_;
  std::wstring file_prefix_;
  int verbosity_ = 0;

  // The open day file, guarded by write_mutex_ (threads share one descriptor,
  // so the file lock alone does not order them).
  std::mutex write_mutex_;
  int day_fd_ = -1;
  std::string day_path_;
  SYSTEMTIME day_{};
  pid_t day_pid_ = 0;

  std::mutex page_mutex_;
  LogBudget page_budget_{kPageBurstBytes, kPageBytesPerSecond};
  uint64_t page_records_left_out_ = 0;
  uint64_t page_bytes_left_out_ = 0;
};

// Creates the log folder private to the user (0700); an existing folder of
// this user is made private. False when it cannot be made or opened.
bool CreateLogFolder(const std::wstring& folder);

enum LogLevel { LOG_LEVEL_FIRST = 0, LOG_LEVEL_ERROR = 1, LOG_LEVEL_WARNING = 2, LOG_LEVEL_INFO = 3 };

// Call form used by the client's code: source path and line of the caller.
#define QLOG_A(level, ...) loguru2::instance()->logA((level), __FILE__, __LINE__, __VA_ARGS__)
#define QLOG_W(level, ...) loguru2::instance()->logW((level), __FILE__, __LINE__, __VA_ARGS__)
