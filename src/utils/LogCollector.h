// Crash diagnostics for the exam server, and the updater launch.
#pragma once

#include <string>

#include "api/BaseAPI.h"
#include "win32/base/win_types.h"

// A packed crash archive (an empty archive: nothing to send) and the
// completion of its upload: after the server's msgCode 200 the report, the
// dumps, the archive and the staged copies go; the day logs stay.
struct CrashLogUploadDone {
  std::wstring archive;
  std::wstring stagingFolder;
  std::wstring report;
  std::wstring exeFolder;
  void operator()(bool ok, BaseAPI* api) const;
};

// When "EXCEP.LOG" lies beside the executable: stages it, the minidumps and
// the day logs in "data/tmp" and packs them into "data/log.zip". Blocks
// while copying and zipping; touches no session field, so it may run on any
// thread.
CrashLogUploadDone PackCrashLogs();
// Uploads a packed archive (logType 2) for the session's user; on the UI
// thread, as it reads the session.
void SendCrashLogs(const CrashLogUploadDone& upload);
// Both in a row, on the UI thread.
void UploadCrashLogs();

// Adds every file of `folder` to `archive`; true when the archive exists
// afterwards.
bool ZipFolder(const std::wstring& folder, const std::wstring& archive);

// Starts "update1" beside the executable, else "update"; a failure is told
// with a message box owned by `owner`.
void LaunchUpdater(HWND owner);
