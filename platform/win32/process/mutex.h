// Named mutexes (CreateMutexW) as abstract UNIX sockets: the first creator
// binds the socket name and holds it until its handle is closed or the
// process ends; any later creator, in this or another process, gets a
// handle and GetLastError() == ERROR_ALREADY_EXISTS.
#pragma once

#include "win32/base/win_types.h"
#include "win32/fileapi/fileapi.h"

// Ownership (initial_owner, waiting, ReleaseMutex) is not modelled: the
// client uses the name only to detect a running copy. A name too long for a
// socket address fails with ERROR_FILENAME_EXCED_RANGE.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCWSTR name);
