/*
 * Builds process snapshots from /proc. CreateToolhelp32Snapshot lists the numeric /proc entries,
 * sorts the ids, reads each process once through ReadProcess into a SnapshotObject and registers
 * that object as a handle. Process32FirstW and Process32NextW both go through CopyEntry, which
 * walks the stored entries with the snapshot's own cursor. The list therefore reflects the moment
 * of the snapshot, and a process that ended while it was being read is left out.
 */
#include "win32/process/toolhelp.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "win32/base/codepage.h"
#include "win32/base/posix_io.h"
#include "win32/fileapi/last_error.h"

namespace win32 {

namespace {

// Holds the entries in ascending pid order; next is the index of the entry the next Process32NextW
// call returns.
class SnapshotObject : public KernelObject {
 public:
  std::vector<PROCESSENTRY32W> entries;
  size_t next = 0;
};

// Fills one entry from /proc/<pid>; false when the process is gone.
bool ReadProcess(const std::string& pid_text, PROCESSENTRY32W* entry) {
  std::string base = "/proc/" + pid_text;
  std::string stat;
  if (!ReadWholeFile(base + "/stat", &stat) || stat.empty()) return false;
  // "pid (comm) state ppid ... num_threads(20th) ..."; comm may hold ") ".
  size_t open = stat.find('(');
  // Uses rfind, not find, for the closing parenthesis, because a comm such as "a) b" would
  // otherwise cut the name short and shift every later field.
  size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::string comm = stat.substr(open + 1, close - open - 1);
  std::istringstream fields(stat.substr(close + 1));
  std::vector<std::string> rest{std::istream_iterator<std::string>(fields),
                                std::istream_iterator<std::string>()};
  // rest[0] is field 3 (state).
  DWORD ppid = rest.size() > 1 ? static_cast<DWORD>(std::strtoul(rest[1].c_str(), nullptr, 10)) : 0;
  // rest starts at field 3, so rest[17] is field 20, num_threads. A short line falls back to ppid
  // 0 and one thread.
  DWORD threads = rest.size() > 17 ? static_cast<DWORD>(std::strtoul(rest[17].c_str(), nullptr, 10)) : 1;

  std::string name;
  std::string cmdline;
  if (ReadWholeFile(base + "/cmdline", &cmdline) && !cmdline.empty()) {
    // cmdline holds NUL-separated arguments, so argv0 ends at the first NUL; "/usr/bin/foo" gives
    // "foo".
    std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    size_t at = argv0.find_last_of("/\\");
    name = at == std::string::npos ? argv0 : argv0.substr(at + 1);
  }
  if (name.empty()) name = comm;

  *entry = PROCESSENTRY32W();
  entry->dwSize = sizeof(PROCESSENTRY32W);
  entry->th32ProcessID = static_cast<DWORD>(std::strtoul(pid_text.c_str(), nullptr, 10));
  entry->th32ParentProcessID = ppid;
  entry->cntThreads = threads;
  entry->pcPriClassBase = 8;
  std::wstring wide = Utf8ToWide(name);
  // A name longer than MAX_PATH - 1 characters is cut so that the terminating NUL always fits.
  size_t n = std::min<size_t>(wide.size(), MAX_PATH - 1);
  std::wmemcpy(entry->szExeFile, wide.data(), n);
  entry->szExeFile[n] = L'\0';
  return true;
}

BOOL CopyEntry(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first) {
  std::shared_ptr<SnapshotObject> object = LookupHandleAs<SnapshotObject>(snapshot);
  if (!object || entry == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (entry->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  if (first) object->next = 0;
  if (object->next >= object->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  // The whole stored entry is copied and then the caller's dwSize is put back, so a caller that
  // passes a larger size sees it unchanged.
  DWORD size = entry->dwSize;
  *entry = object->entries[object->next++];
  entry->dwSize = size;
  return TRUE;
}

}  // namespace

}  // namespace win32

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  if ((flags & TH32CS_SNAPPROCESS) == 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<unsigned long> pids;
  while (struct dirent* entry = ::readdir(proc)) {
    const char* name = entry->d_name;
    if (name[0] < '0' || name[0] > '9') continue;
    char* end = nullptr;
    unsigned long pid = std::strtoul(name, &end, 10);
    // Only names made entirely of digits count; "self" or "123abc" are skipped.
    if (end != nullptr && *end == '\0') pids.push_back(pid);
  }
  ::closedir(proc);
  std::sort(pids.begin(), pids.end());
  auto snapshot = std::make_shared<win32::SnapshotObject>();
  for (unsigned long pid : pids) {
    PROCESSENTRY32W entry;
    if (win32::ReadProcess(std::to_string(pid), &entry)) snapshot->entries.push_back(entry);
  }
  SetLastError(ERROR_SUCCESS);
  return win32::RegisterHandle(snapshot);
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
  return win32::CopyEntry(snapshot, entry, true);
}

BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
  return win32::CopyEntry(snapshot, entry, false);
}
