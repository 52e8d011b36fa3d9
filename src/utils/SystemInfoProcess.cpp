// Operating-system text and the running-process lists.
#include "utils/SystemInfo.h"

#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "utils/ProcessLauncher.h"
#include "utils/TextConvert.h"
#include "win32/fileapi/fileapi.h"
#include "win32/process/toolhelp.h"
#include "win32/sysinfo/sysinfo.h"

namespace {

constexpr DWORD kPathCapacity = 4096;

// The system's own version command, as "cmd.exe /c ver" is on Windows: it
// prints the system's name, kernel release and build, machine and OS.
const wchar_t kVersionProgram[] = L"/uname";
const wchar_t kVersionCommandLine[] = L"uname -s -r -v -m -o";

std::string ReadWholeFile(const std::wstring& path) {
  std::string content;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return content;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    content.append(buffer, read);
  }
  CloseHandle(file);
  return content;
}

std::string RemoveLineBreaks(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;  // a CR LF pair
      continue;
    }
    if (text[i] == '\n') continue;  // Linux commands end lines with LF alone
    out += text[i];
  }
  return out;
}

std::wstring AsciiLower(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + (L'a' - L'A'));
  }
  return text;
}

}  // namespace

std::string GetOsVersionText() {
  std::string result = "unknown OperatingSystem.";

  // "tmpFile" lives in a private folder of its own below the temporary
  // folder: /tmp is shared by every user, so a fixed name there could be
  // planted or swapped, and concurrent callers would share one file.
  std::vector<wchar_t> tempPath(kPathCapacity, L'\0');
  DWORD length = GetTempPathW(kPathCapacity, tempPath.data());
  if (length == 0 || length >= kPathCapacity) return result;
  std::string folderTemplate = WideToUtf8(tempPath.data()) + "quorvex-os-XXXXXX";
  if (mkdtemp(&folderTemplate[0]) == nullptr) return result;
  const std::wstring folder = Utf8ToWide(folderTemplate);
  const std::wstring tmpFile = folder + L"/tmpFile";

  SECURITY_ATTRIBUTES inheritable;
  inheritable.nLength = sizeof(inheritable);
  inheritable.bInheritHandle = TRUE;
  HANDLE file = CreateFileW(tmpFile.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    wchar_t systemFolder[MAX_PATH] = {};
    GetSystemDirectoryW(systemFolder, MAX_PATH);
    bool started = LaunchProcess(std::wstring(systemFolder) + kVersionProgram, kVersionCommandLine,
                                 false, file, true);
    CloseHandle(file);
    if (started) result = RemoveLineBreaks(ReadWholeFile(tmpFile));
    DeleteFileW(tmpFile.c_str());
  }
  rmdir(folderTemplate.c_str());
  return result;
}

size_t GetProcessNames(std::vector<std::wstring>& names) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    names.push_back(entry.szExeFile);
  }
  CloseHandle(snapshot);
  return names.size();
}

DWORD FindProcessId(const std::wstring& exeName) {
  const std::wstring wanted = AsciiLower(exeName);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  DWORD found = 0;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (AsciiLower(entry.szExeFile) == wanted) {
      found = entry.th32ProcessID;
      break;
    }
  }
  CloseHandle(snapshot);
  return found;
}
