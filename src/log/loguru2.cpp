#include "log/loguru2.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>

#include "kit/nbase/string_util.h"
#include "win32/base/codepage.h"
#include "win32/base/local_time.h"
#include "win32/base/posix_io.h"

namespace {

const char* const kLevelNames[] = {"", "ERROR", "WARNING", "INFO"};
constexpr int kFileVerbosity = 3;
const char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kMarkRoom = sizeof(kByteOrderMark) - 1;

// How deep this thread is in page calls' scopes.
thread_local int t_page_call_depth = 0;

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

// Each line feed is stored as CR LF once: a CR LF already in the text stays
// as it is instead of becoming CR CR LF. `prev` is the last byte appended
// before, so that a record can be converted piece by piece.
void AppendCrLf(std::string* out, const char* text, size_t size, char* prev) {
  const char* end = text + size;
  while (text < end) {
    const char* nl = static_cast<const char*>(std::memchr(text, '\n', static_cast<size_t>(end - text)));
    const char* stop = nl ? nl : end;
    if (stop > text) {
      out->append(text, static_cast<size_t>(stop - text));
      *prev = stop[-1];
    }
    if (!nl) break;
    if (*prev != '\r') out->push_back('\r');
    out->push_back('\n');
    *prev = '\n';
    text = nl + 1;
  }
}

// Owner only, when this user owns the file and it allows more.
void MakePrivate(int fd, mode_t mode) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 07777) != mode) {
    ::fchmod(fd, mode);
  }
}

}  // namespace

bool CreateLogFolder(const std::wstring& folder) {
  const std::string path = win32::WideToUtf8(folder.c_str());
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // An existing folder (of an earlier version) becomes private too; a link
  // in its place is not followed.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  MakePrivate(fd, 0700);
  ::close(fd);
  return true;
}

loguru2* loguru2::instance() {
  static loguru2* logger = new loguru2();
  return logger;
}

void loguru2::init(const std::wstring& app_path, const std::wstring& log_folder) {
  app_path_ = app_path;
  {
    std::lock_guard<std::mutex> guard(write_mutex_);
    closeDayFile();
    file_prefix_ = log_folder;
    if (file_prefix_.empty() || (file_prefix_.back() != L'\\' && file_prefix_.back() != L'/')) {
      file_prefix_ += L"/";
    }
    file_prefix_ += L"exam";
  }
  verbosity_ = kFileVerbosity;

  TIME_ZONE_INFORMATION zone;
  GetTimeZoneInformation(&zone);
  logW(0, "log/loguru2.cpp", 41, L"loguru2::init\nzone:%ls\nFile verbosity level:%s\napp_path:%ls\n",
       zone.StandardName, kLevelNames[kFileVerbosity], app_path_.c_str());
}

void loguru2::logA(int level, const char* file, int line, const char* format, ...) {
  if (level > verbosity_) return;
  va_list args;
  va_start(args, format);
  std::string message = nbase::FormatToStringV(format, args);
  va_end(args);
  logUtf8(level, file, line, message.data(), message.size());
}

void loguru2::logW(int level, const char* file, int line, const wchar_t* format, ...) {
  if (level > verbosity_) return;
  va_list args;
  va_start(args, format);
  std::wstring message = nbase::FormatToWideStringV(format, args);
  va_end(args);
  std::string text = win32::WideToUtf8(message.c_str());
  logUtf8(level, file, line, text.data(), text.size());
}

loguru2::PageCallScope::PageCallScope() { ++t_page_call_depth; }
loguru2::PageCallScope::~PageCallScope() { --t_page_call_depth; }

void loguru2::logUtf8(int level, const char* file, int line, const char* message, size_t size) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::string bytes = formatRecord(now, level, file, line, message, size);
  if (t_page_call_depth > 0 && !admitPageRecord(now, bytes.size() - kMarkRoom)) return;
  writeRecord(now, &bytes);
}

bool loguru2::admitPageRecord(const SYSTEMTIME& time, size_t size) {
  uint64_t records = 0, bytes = 0;
  {
    std::lock_guard<std::mutex> guard(page_mutex_);
    if (!page_budget_.Take(size, SteadyMs())) {
      ++page_records_left_out_;
      page_bytes_left_out_ += size;
      return false;
    }
    records = page_records_left_out_;
    bytes = page_bytes_left_out_;
    page_records_left_out_ = page_bytes_left_out_ = 0;
  }
  if (records > 0) {
    char text[160];
    int n = std::snprintf(text, sizeof(text),
                          "%" PRIu64 " records of page calls (%" PRIu64 " bytes) left out of the log", records,
                          bytes);
    std::string record = formatRecord(time, LOG_LEVEL_WARNING, __FILE__, __LINE__, text, static_cast<size_t>(n));
    writeRecord(time, &record);
  }
  return true;
}

std::string loguru2::formatRecord(const SYSTEMTIME& now, int level, const char* file, int line,
                                  const char* message, size_t size) {
  const char* level_name = level >= 0 && level <= 3 ? kLevelNames[level] : "";
  char head[128];
  int head_size = std::snprintf(head, sizeof(head), "[%04d-%02d-%02d %02d:%02d:%02d.%03d]%s\t",
                                now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                                now.wSecond, now.wMilliseconds, level_name);
  const char* base = BaseName(file ? file : "");
  char tail[24];
  int tail_size = std::snprintf(tail, sizeof(tail), ":%d\n", line);
  // The bytes as stored, built once, with room in front for the byte-order
  // mark of a new file.
  std::string bytes;
  bytes.reserve(kMarkRoom + static_cast<size_t>(head_size) + std::strlen(base) +
                static_cast<size_t>(tail_size) + size + size / 8 + 8);
  bytes.assign(kMarkRoom, '\0');
  char prev = '\0';
  AppendCrLf(&bytes, head, static_cast<size_t>(head_size), &prev);
  AppendCrLf(&bytes, base, std::strlen(base), &prev);
  AppendCrLf(&bytes, tail, static_cast<size_t>(tail_size), &prev);
  AppendCrLf(&bytes, message, size, &prev);
  AppendCrLf(&bytes, "\n", 1, &prev);
  return bytes;
}

std::string loguru2::dayFilePath(const SYSTEMTIME& time) const {
  wchar_t suffix[32];
  std::swprintf(suffix, 32, L"_%04d_%02d_%02d.log", time.wYear, time.wMonth, time.wDay);
  return win32::WideToUtf8((file_prefix_ + suffix).c_str());
}

void loguru2::closeDayFile() {
  if (day_fd_ >= 0) ::close(day_fd_);
  day_fd_ = -1;
  day_path_.clear();
}

// The day file stays open between records; a new day, a new folder or a
// forked child (whose descriptor would share the parent's lock) opens it anew.
int loguru2::dayFileFor(const SYSTEMTIME& time, bool reopen) {
  const bool same_day = time.wYear == day_.wYear && time.wMonth == day_.wMonth &&
                        time.wDay == day_.wDay;
  const pid_t pid = ::getpid();
  if (!reopen && day_fd_ >= 0 && same_day && day_pid_ == pid) return day_fd_;
  if (day_fd_ >= 0 && day_pid_ != pid) day_fd_ = -1;  // the parent's: leave it open there
  closeDayFile();
  day_path_ = dayFilePath(time);
  // The log holds the candidate's doings: other users of the machine do not
  // read it, and a file an earlier version left readable becomes private.
  day_fd_ = ::open(day_path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (day_fd_ >= 0) MakePrivate(day_fd_, 0600);
  day_ = time;
  day_pid_ = pid;
  return day_fd_;
}

// `bytes` starts with kMarkRoom spare bytes, then the record as stored.
void loguru2::writeRecord(const SYSTEMTIME& time, std::string* bytes) {
  std::lock_guard<std::mutex> guard(write_mutex_);
  bool reopen = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = dayFileFor(time, reopen);
    if (fd < 0) return;  // the record is lost, as the format allows
    // Writers in other processes append to the same file: the lock keeps the
    // byte-order mark single and each record whole.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_nlink == 0) {
      // Removed since it was opened: the record goes to a fresh file.
      ::flock(fd, LOCK_UN);
      reopen = true;
      continue;
    }
    bool written;
    if (info.st_size == 0) {
      bytes->replace(0, kMarkRoom, kByteOrderMark, kMarkRoom);
      written = win32::WriteAll(fd, bytes->data(), bytes->size());
    } else {
      written = win32::WriteAll(fd, bytes->data() + kMarkRoom, bytes->size() - kMarkRoom);
    }
    // A full disk takes part of a record: the part goes again, so that the
    // next record does not start inside this one. Every writer holds the
    // lock, so the file still ends where this record began.
    if (!written && ::ftruncate(fd, info.st_size) != 0) {
      // Nothing more can be done for this record.
    }
    ::flock(fd, LOCK_UN);
    return;
  }
}
