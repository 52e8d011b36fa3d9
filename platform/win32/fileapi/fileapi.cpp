/*
 * Implements Win32 file calls over POSIX. Wide paths become UTF-8, errno becomes the last error,
 * and open files and directory searches become kernel objects in the handle table: FileObject
 * wraps a descriptor and FindObject a list of entries prepared in advance. FindFirstFileW reads,
 * filters and sorts the whole folder at once, so FindNextFileW only walks that list and FindClose
 * releases it through CloseHandle. ReadFile, WriteFile, SetFilePointer and GetFileSize look the
 * handle up as a FileObject and act on its descriptor.
 */
#include "win32/fileapi/fileapi.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "win32/base/codepage.h"
#include "win32/base/posix_io.h"
#include "win32/fileapi/wide_text.h"

namespace win32 {

FileObject::~FileObject() {
  // Only a descriptor this object owns is closed; borrowed ones stay open.
  if (owned_ && fd_ >= 0) ::close(fd_);
}

int FileDescriptorOf(HANDLE file) {
  std::shared_ptr<FileObject> object = LookupHandleAs<FileObject>(file);
  // Gives -1 when the handle is unknown or is not a FileObject.
  return object ? object->fd() : -1;
}

FILETIME FileTimeFromUnix(long long seconds, long nanoseconds) {
  constexpr long long kEpochDifference = 11644473600LL;  // 1601-01-01 to 1970-01-01
  // FILETIME counts 100 ns ticks from 1601. The Unix epoch (0 s, 0 ns) gives 11644473600 × 10^7 =
  // 116444736000000000 ticks. Times before 1601 are clamped to 0.
  long long ticks = (seconds + kEpochDifference) * 10000000LL + nanoseconds / 100;
  if (ticks < 0) ticks = 0;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(static_cast<unsigned long long>(ticks) & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(ticks) >> 32);
  return time;
}

namespace {

// "*" any run, "?" one character, case ignored; backtracks over the last star.
bool Glob(const std::wstring& pattern, const std::wstring& name) {
  // star is the position of the last '*' seen; mark is how far into the name that star currently
  // reaches.
  size_t p = 0, s = 0, star = std::wstring::npos, mark = 0;
  while (s < name.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      mark = s;
    } else if (p < pattern.size() &&
               (pattern[p] == L'?' || FoldCase(pattern[p]) == FoldCase(name[s]))) {
      ++p;
      ++s;
    } else if (star != std::wstring::npos) {
      // On a mismatch the last star takes one more character. Tracing "a*c" against "abc": 'a'
      // matches, the star is set with mark 1, 'c' fails against 'b', then p=2 and s=2, and 'c'
      // matches, so the result is true.
      p = star + 1;
      s = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesWildcard(const std::wstring& pattern, const std::wstring& name) {
  if (pattern.empty() || name.empty()) return false;
  if (pattern == L"*" || pattern == L"*.*") return true;
  if (Glob(pattern, name)) return true;
  bool has_dot = name.find(L'.') != std::wstring::npos;
  size_t n = pattern.size();
  // "name.*" also finds "name"; "*." finds names without an extension.
  if (n >= 2 && pattern.compare(n - 2, 2, L".*") == 0 && !has_dot) {
    return Glob(pattern.substr(0, n - 2), name);
  }
  // "*." against "Makefile": the stripped pattern is "*", which matches. A pattern made only of
  // dots, such as "...", leaves nothing to match and fails.
  if (pattern.back() == L'.' && pattern != L"." && pattern != L".." && !has_dot) {
    size_t end = pattern.find_last_not_of(L'.');
    return end != std::wstring::npos && Glob(pattern.substr(0, end + 1), name);
  }
  return false;
}

namespace {

DWORD AttributesOf(const struct stat& st, const std::string& name) {
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  // Read-only when no write bit is set for owner, group or others. Hidden for dot names other than
  // "." and "..". FILE_ATTRIBUTE_NORMAL is given only when no other bit applies.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") {
    attributes |= FILE_ATTRIBUTE_HIDDEN;
  }
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  return attributes;
}

std::string BaseName(const std::string& path) {
  size_t at = path.find_last_of('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

// Holds the matched entries in order; next is the index FindNextFileW returns.
class FindObject : public KernelObject {
 public:
  std::vector<WIN32_FIND_DATAW> entries;
  size_t next = 0;
};

void FillFindData(const std::string& folder, const std::string& name, WIN32_FIND_DATAW* data) {
  *data = WIN32_FIND_DATAW();
  std::string full = folder + "/" + name;
  struct stat st;
  // stat follows symlinks. The lstat fallback describes a dangling link itself instead of failing.
  // st_ctim, the status change time, fills the creation time.
  if (::stat(full.c_str(), &st) == 0 || ::lstat(full.c_str(), &st) == 0) {
    data->dwFileAttributes = AttributesOf(st, name);
    data->ftCreationTime = FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    data->ftLastAccessTime = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    data->ftLastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    // Folders keep a size of 0.
    if (!S_ISDIR(st.st_mode)) {
      unsigned long long size = static_cast<unsigned long long>(st.st_size);
      data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
      data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    }
  } else {
    data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  }
  std::wstring wide = Utf8ToWide(name);
  // The name is cut to MAX_PATH - 1 characters so the terminator always fits.
  size_t n = std::min<size_t>(wide.size(), MAX_PATH - 1);
  std::wmemcpy(data->cFileName, wide.data(), n);
  data->cFileName[n] = L'\0';
}

}  // namespace

}  // namespace win32

using win32::FileObject;
using win32::WideToUtf8;

DWORD GetFileAttributesW(LPCWSTR path) {
  std::string p = WideToUtf8(path);
  if (p.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) {
    win32::SetLastErrorFromErrno(errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  // Hidden is judged from the last path component, so "/home/u/.cache" is hidden.
  return win32::AttributesOf(st, win32::BaseName(p));
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
  std::string p = WideToUtf8(path);
  if (p.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // ENOENT means a missing parent folder, hence the path error.
  if (::mkdir(p.c_str(), 0777) != 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : win32::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL fail_if_exists) {
  std::string from = WideToUtf8(existing);
  std::string to = WideToUtf8(target);
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    win32::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  struct stat in_st;
  if (::fstat(in, &in_st) != 0 || S_ISDIR(in_st.st_mode)) {
    ::close(in);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  struct stat out_st;
  bool existed = ::stat(to.c_str(), &out_st) == 0;
  // Compares device and inode, so the check holds even when two different paths name the same
  // file.
  if (existed && out_st.st_dev == in_st.st_dev && out_st.st_ino == in_st.st_ino) {
    // Truncating the target would empty the source.
    ::close(in);
    SetLastError(fail_if_exists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  // fail_if_exists makes an existing target fail through O_EXCL; otherwise the target is
  // truncated.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : O_TRUNC);
  int out = ::open(to.c_str(), flags, in_st.st_mode & 0777);
  if (out < 0) {
    int err = errno;
    ::close(in);
    SetLastError(err == EEXIST ? ERROR_FILE_EXISTS : win32::ErrorFromErrno(err));
    return FALSE;
  }
  char buffer[65536];
  bool ok = true;
  int err = 0;
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      err = errno;
      break;
    }
    if (n == 0) break;
    if (!win32::WriteAll(out, buffer, static_cast<size_t>(n))) {
      ok = false;
      err = errno;
      break;
    }
  }
  ::fchmod(out, in_st.st_mode & 0777);
  // A failing close can report a write that was delayed, so it counts as an error if every write
  // had succeeded.
  if (::close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  ::close(in);
  if (!ok) {
    ::unlink(to.c_str());  // no half copy left behind
    win32::SetLastErrorFromErrno(err);
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
  std::string p = WideToUtf8(path);
  struct stat st;
  // lstat, so a symlink is removed itself. Folders are refused with access denied.
  if (::lstat(p.c_str(), &st) != 0) {
    win32::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::unlink(p.c_str()) != 0) {
    win32::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (pattern == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::wstring full = pattern;
  // The pattern is split at the last '/': with no slash the folder is ".", and "/x*" searches "/".
  size_t slash = full.rfind(L'/');
  std::wstring name_pattern = slash == std::wstring::npos ? full : full.substr(slash + 1);
  std::string folder;
  if (slash == std::wstring::npos) {
    folder = ".";
  } else if (slash == 0) {
    folder = "/";
  } else {
    folder = WideToUtf8(full.substr(0, slash));
  }
  if (name_pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    int err = errno;
    SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                 : win32::ErrorFromErrno(err));
    return INVALID_HANDLE_VALUE;
  }
  // Sorted by case-folded name, then by the raw name, so entries come in case-insensitive order
  // and ties have a fixed order.
  std::vector<std::pair<std::wstring, std::string>> names;  // folded, raw
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::wstring wide = win32::Utf8ToWide(name);
    if (win32::MatchesWildcard(name_pattern, wide)) {
      names.emplace_back(win32::FoldCase(wide), name);
    }
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  // For the root folder the prefix is empty, so FillFindData builds "/name" rather than "//name".
  std::string prefix = folder == "/" ? std::string() : folder;
  auto object = std::make_shared<win32::FindObject>();
  // "." and ".." come first and only when the pattern matches them; "*" matches both.
  for (const char* dots : {".", ".."}) {
    if (win32::MatchesWildcard(name_pattern, win32::Utf8ToWide(dots))) {
      object->entries.emplace_back();
      win32::FillFindData(prefix, dots, &object->entries.back());
    }
  }
  for (const auto& name : names) {
    object->entries.emplace_back();
    win32::FillFindData(prefix, name.second, &object->entries.back());
  }
  if (object->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = object->entries[0];
  object->next = 1;
  SetLastError(ERROR_SUCCESS);
  return win32::RegisterHandle(object);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
  std::shared_ptr<win32::FindObject> object = win32::LookupHandleAs<win32::FindObject>(find);
  if (!object || data == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (object->next >= object->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = object->entries[object->next++];
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  // The type is checked first so FindClose never closes a file or other handle.
  if (!win32::LookupHandleAs<win32::FindObject>(find)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(find);
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
  std::string path = "/tmp";
  const char* tmpdir = std::getenv("TMPDIR");
  struct stat st;
  // TMPDIR is used only when it is absolute and names an existing folder; otherwise "/tmp" is
  // used.
  if (tmpdir != nullptr && tmpdir[0] == '/' && ::stat(tmpdir, &st) == 0 && S_ISDIR(st.st_mode)) {
    path = tmpdir;
  }
  if (path.back() != '/') path += '/';
  std::wstring wide = win32::Utf8ToWide(path);
  // When the buffer is too small, the needed size including the NUL is returned. With "/tmp/",
  // size 5 returns 6, while size 6 copies the text and returns 5.
  if (buffer == nullptr || size <= wide.size()) return static_cast<DWORD>(wide.size() + 1);
  std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
  return static_cast<DWORD>(wide.size());
}

// The share mode, flags and template handle are unnamed and not used.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES attributes,
                   DWORD disposition, DWORD, HANDLE) {
  std::string p = WideToUtf8(path);
  if (p.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  bool want_read = (access & GENERIC_READ) != 0;
  bool want_write = (access & GENERIC_WRITE) != 0;
  int base = O_CLOEXEC | (want_write ? (want_read ? O_RDWR : O_WRONLY) : O_RDONLY);
  bool existed = false;
  int fd = -1;
  switch (disposition) {
    case CREATE_NEW:
      fd = ::open(p.c_str(), base | O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno == EEXIST) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: {
      if ((disposition == CREATE_ALWAYS) && !want_write) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
      }
      // O_EXCL is tried first to learn whether the file already existed. That fact sets
      // ERROR_ALREADY_EXISTS at the end; only CREATE_ALWAYS then truncates.
      fd = ::open(p.c_str(), base | O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno == EEXIST) {
        existed = true;
        int more = disposition == CREATE_ALWAYS ? (O_CREAT | O_TRUNC) : O_CREAT;
        fd = ::open(p.c_str(), base | more, 0666);
      }
      break;
    }
    case OPEN_EXISTING:
      fd = ::open(p.c_str(), base);
      break;
    case TRUNCATE_EXISTING:
      if (!want_write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      fd = ::open(p.c_str(), base | O_TRUNC);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) {
      // A missing folder on the way is a path error, a missing file a file error.
      std::string parent = p.substr(0, p.find_last_of('/') == std::string::npos
                                           ? 0
                                           : p.find_last_of('/'));
      struct stat st;
      bool parent_ok = parent.empty() || ::stat(parent.c_str(), &st) == 0;
      SetLastError(parent_ok ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    } else {
      win32::SetLastErrorFromErrno(err);
    }
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  // open can succeed on a folder for reading, so folders are refused here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  bool inheritable = attributes != nullptr && attributes->bInheritHandle;
  // The FileObject owns the descriptor, so it is closed when the last reference to the object
  // goes.
  HANDLE handle = win32::RegisterHandle(std::make_shared<FileObject>(fd, true, inheritable));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

namespace {

// The file of a ReadFile or WriteFile call, or null with the last error set.
std::shared_ptr<FileObject> FileForTransfer(HANDLE file, const void* buffer, DWORD size) {
  std::shared_ptr<FileObject> object = win32::LookupHandleAs<FileObject>(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A null buffer is accepted only for a transfer of zero bytes.
  if (size > 0 && buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return object;
}

}  // namespace

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read, LPOVERLAPPED) {
  // Cleared first so every failure reports 0 bytes.
  if (read != nullptr) *read = 0;
  std::shared_ptr<FileObject> object = FileForTransfer(file, buffer, to_read);
  if (!object) return FALSE;
  ssize_t n;
  do {
    // One read call: a short count is returned as it is, and 0 means end of file.
    n = ::read(object->fd(), buffer, to_read);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EPIPE) return TRUE;  // writer gone: end of data
    win32::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (read != nullptr) *read = static_cast<DWORD>(n);
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD to_write, LPDWORD written, LPOVERLAPPED) {
  if (written != nullptr) *written = 0;
  std::shared_ptr<FileObject> object = FileForTransfer(file, buffer, to_write);
  if (!object) return FALSE;
  if (!win32::WriteAll(object->fd(), static_cast<const char*>(buffer), to_write)) {
    win32::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  // WriteAll either writes everything or fails, so success always reports the full count.
  if (written != nullptr) *written = to_write;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD method) {
  std::shared_ptr<FileObject> object = win32::LookupHandleAs<FileObject>(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  long long offset = distance;
  if (distance_high != nullptr) {
    // With a high part, the two halves form one 64-bit offset: high 1 and low 0 give 4294967296.
    // Without it, the signed 32-bit distance is used.
    offset = static_cast<long long>((static_cast<unsigned long long>(static_cast<DWORD>(*distance_high)) << 32) |
                                    static_cast<DWORD>(distance));
  }
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR
               : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  off_t position = ::lseek(object->fd(), static_cast<off_t>(offset), whence);
  if (position < 0) {
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : win32::ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  unsigned long long value = static_cast<unsigned long long>(position);
  if (distance_high != nullptr) *distance_high = static_cast<LONG>(value >> 32);
  // The low part of a real position can equal INVALID_SET_FILE_POINTER, so callers tell the two
  // apart by this cleared error.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(value & 0xFFFFFFFFu);
}

DWORD GetFileSize(HANDLE file, LPDWORD size_high) {
  std::shared_ptr<FileObject> object = win32::LookupHandleAs<FileObject>(file);
  struct stat st;
  if (!object || ::fstat(object->fd(), &st) != 0) {
    // Any fstat failure is reported as an invalid handle.
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  unsigned long long size = static_cast<unsigned long long>(st.st_size);
  if (size_high != nullptr) *size_high = static_cast<DWORD>(size >> 32);
  // Cleared for the same reason: a size whose low part equals INVALID_FILE_SIZE is valid.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}
