// Crash diagnostics for the exam server, and the updater launch.
#pragma once

#include <string>

#include "api/BaseAPI.h"
#include "win32/base/win_types.h"

// When "EXCEP.LOG" lies beside the executable: stages it, the minidumps and
// the day logs in "data/tmp", packs them into "data/log.zip" and uploads the
// archive (logType 2). Blocks while copying and zipping.
void UploadCrashLogs();

// Adds every file of `folder` to `archive`; true when the archive exists
// afterwards.
bool ZipFolder(const std::wstring& folder, const std::wstring& archive);

// Completion of the crash upload: after the server's msgCode 200 the report,
// the dumps, the archive and the staged copies go; the day logs stay.
struct CrashLogUploadDone {
  std::wstring archive;
  std::wstring stagingFolder;
  std::wstring report;
  std::wstring exeFolder;
  void operator()(bool ok, BaseAPI* api) const;
};

// Starts "update1" beside the executable, else "update"; a failure is told
// with a message box owned by `owner`.
void LaunchUpdater(HWND owner);
