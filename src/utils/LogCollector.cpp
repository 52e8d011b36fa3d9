#include "utils/LogCollector.h"

#include <sys/stat.h>

#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "api/LoginAPI.h"
#include "utils/ExeDir.h"
#include "utils/TextConvert.h"
#include "win32/base/local_time.h"
#include "win32/dialog/message_box.h"
#include "win32/fileapi/fileapi.h"
#include "win32/process/process.h"
#include "zip/ZipFileUtil.h"

namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsDotEntry(const wchar_t* name) {
  return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

// Calls `visit` for every entry of the listing except "." and "..".
void ForEachEntry(const std::wstring& pattern,
                  const std::function<void(const WIN32_FIND_DATAW&)>& visit) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!IsDotEntry(entry.cFileName)) visit(entry);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

void CopyEntries(const std::wstring& pattern, const std::wstring& from, const std::wstring& to) {
  ForEachEntry(pattern, [&](const WIN32_FIND_DATAW& entry) {
    std::wstring source = from + L"/" + entry.cFileName;
    std::wstring target = to + L"/" + entry.cFileName;
    CopyFileW(source.c_str(), target.c_str(), FALSE);  // a failed copy is skipped
  });
}

}  // namespace

// File names are bytes here, and the client's own are UTF-8 whatever the
// locale: the locale's character set (ASCII in the C locale) cannot name a
// folder in Chinese.
bool ZipFolder(const std::wstring& folder, const std::wstring& archive) {
  // Every file of the folder goes in with one rewrite of the archive: adding
  // them one by one rewrote it per file, a cost that grew with the square of
  // the number of day logs.
  std::vector<std::string> files;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((folder + L"/*.*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      // "." and ".." are folders too, so this also passes over them.
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      files.push_back(WideToUtf8(folder + L"/" + entry.cFileName));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  if (!files.empty()) {
    try {
      ZipFileUtil::AddFiles(WideToUtf8(archive), files, DeflateMethod::Create());
    } catch (...) {
      return false;
    }
  }
  return Exists(archive);
}

CrashLogUploadDone PackCrashLogs() {
  const std::wstring exe = GetExeDirW();
  const std::wstring report = exe + L"/EXCEP.LOG";
  if (!Exists(report)) return {};

  // A fresh installation has no "data" folder; without it nothing could be
  // staged and a crash would never be reported.
  const std::wstring data_folder = exe + L"/data";
  const std::wstring staging = data_folder + L"/tmp";
  CreateDirectoryW(data_folder.c_str(), nullptr);
  CreateDirectoryW(staging.c_str(), nullptr);

  CopyFileW(report.c_str(), (staging + L"/EXCEP.LOG").c_str(), FALSE);
  CopyEntries(exe + L"/*.dmp", exe, staging);
  CopyEntries(exe + L"/log/*.log", exe + L"/log", staging);

  const std::wstring archive = data_folder + L"/log.zip";
  DeleteFileW(archive.c_str());
  if (!ZipFolder(staging, archive)) return {};
  // It packs the dumps and the day logs: it is as private as they are.
  ::chmod(WideToUtf8(archive).c_str(), 0600);
  return CrashLogUploadDone{archive, staging, report, exe};
}

void SendCrashLogs(const CrashLogUploadDone& upload) {
  if (upload.archive.empty()) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t date[32];
  std::swprintf(date, 32, L"%04d-%02d-%02d", now.wYear, now.wMonth, now.wDay);

  LoginAPI* client = GetApiClient();
  client->UploadLog(client->sessionData->userInfo.userId, 2, date, upload.archive, upload);
}

void UploadCrashLogs() { SendCrashLogs(PackCrashLogs()); }

void CrashLogUploadDone::operator()(bool ok, BaseAPI* api) const {
  if (!ok || api == nullptr || api->msgCode != 200) return;
  DeleteFileW(report.c_str());
  DeleteFileW(archive.c_str());
  ForEachEntry(exeFolder + L"/*.dmp", [&](const WIN32_FIND_DATAW& entry) {
    DeleteFileW((exeFolder + L"/" + entry.cFileName).c_str());
  });
  ForEachEntry(stagingFolder + L"/*.*", [&](const WIN32_FIND_DATAW& entry) {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return;
    DeleteFileW((stagingFolder + L"/" + entry.cFileName).c_str());
  });
}

void LaunchUpdater(HWND owner) {
  const std::wstring exe = GetExeDirW();
  std::wstring path = exe + L"/update1";
  if (!Exists(path)) path = exe + L"/update";

  STARTUPINFOW startup;
  startup.cb = sizeof(startup);
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process;
  if (CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    // The client does not wait for the updater.
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return;
  }
  MessageBoxW(owner, L"启动升级程序失败", L"错误", MB_OK);
}
