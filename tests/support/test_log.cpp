/*
 * Starts the client's logger once per process in a process-lifetime temporary folder, and reads
 * back the day file it writes.
 */
#include "test_log.h"

#include "log/loguru2.h"
#include "test_files.h"
#include "win32/base/codepage.h"
#include "win32/base/local_time.h"

namespace qvxtest {

void StartLog() {
  // The flag makes later calls no-ops, so each test can call StartLog first without moving the
  // logger to a new folder.
  static bool started = false;
  if (started) return;
  started = true;
  std::string dir = ProcessTempDir("log");
  std::string folder = dir + "/log";
  MakeDirs(folder);
  loguru2::instance()->init(win32::Utf8ToWide(dir), win32::Utf8ToWide(folder));
}

std::string ReadLog() {
  SYSTEMTIME now;
  // The day file is picked by today's local date, so a run crossing midnight reads a different
  // file than the one written before.
  GetLocalTime(&now);
  return ReadFile(loguru2::instance()->dayFilePath(now));
}

}  // namespace qvxtest
