// File functions of the client's code (fileapi.h / winbase.h) over POSIX
// files. Paths are wide texts with "/" separators, stored as UTF-8.
#pragma once

#include <memory>
#include <string>

#include "win32/base/win_types.h"
#include "win32/fileapi/handle.h"
#include "win32/fileapi/last_error.h"

struct FILETIME {
  DWORD dwLowDateTime = 0;
  DWORD dwHighDateTime = 0;
};

struct SECURITY_ATTRIBUTES {
  DWORD nLength = 0;
  LPVOID lpSecurityDescriptor = nullptr;
  BOOL bInheritHandle = FALSE;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;
using LPDWORD = DWORD*;
using PLONG = LONG*;

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes = 0;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
  DWORD dwReserved0 = 0;
  DWORD dwReserved1 = 0;
  WCHAR cFileName[MAX_PATH] = {};
  WCHAR cAlternateFileName[14] = {};
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

// Attributes of a file or folder (symbolic links followed), or
// INVALID_FILE_ATTRIBUTES with the last error set.
DWORD GetFileAttributesW(LPCWSTR path);

// Creates one folder (its parent must exist). Fails with
// ERROR_ALREADY_EXISTS or ERROR_PATH_NOT_FOUND as Windows does.
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes);

// Copies a file's content and permission bits; with `fail_if_exists` an
// existing target is left alone (ERROR_FILE_EXISTS). Copying a file onto
// itself fails (ERROR_SHARING_VIOLATION) instead of emptying it.
BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL fail_if_exists);

// Deletes a file (not a folder).
BOOL DeleteFileW(LPCWSTR path);

// Lists the entries of a folder that match the last part of `pattern`
// ("<dir>/*.dmp", "<dir>/*.*") with Windows wildcard rules, case ignored:
// "*" any run of characters, "?" one character, "*.*" every name, a
// trailing ".*" also matches names without an extension. "." and ".." come
// first when they match (as the file system gives them), then the other
// names in case-insensitive order.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);

// TMPDIR when it names a folder, else "/tmp"; always ends in "/". Returns the
// length without the NUL, or the needed size with the NUL when `size` is too
// small.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);

// Opens or creates a file. The share mode is accepted and not enforced.
// Every descriptor is close-on-exec: a child process gets a handle only as a
// standard handle (STARTF_USESTDHANDLES), whatever bInheritHandle says.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share_mode,
                   LPSECURITY_ATTRIBUTES attributes, DWORD disposition, DWORD flags,
                   HANDLE template_file);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD to_write, LPDWORD written,
               LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD size_high);

namespace win32 {

// An open file descriptor behind a handle.
class FileObject : public KernelObject {
 public:
  FileObject(int fd, bool owned, bool inheritable) : fd_(fd), owned_(owned), inheritable_(inheritable) {}
  ~FileObject() override;
  bool Closable() const override { return owned_; }
  int fd() const { return fd_; }
  bool inheritable() const { return inheritable_; }

 private:
  int fd_;
  bool owned_;
  bool inheritable_;
};

// The descriptor of a file handle, or -1 (for code that hands a file to a
// POSIX writer, such as the crash dump writer).
int FileDescriptorOf(HANDLE file);

// Windows wildcard match of one file name, case ignored.
bool MatchesWildcard(const std::wstring& pattern, const std::wstring& name);

// 100-nanosecond intervals since 1601-01-01 UTC.
FILETIME FileTimeFromUnix(long long seconds, long nanoseconds);

}  // namespace win32
