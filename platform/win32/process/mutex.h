// Named mutexes (CreateMutexW). A name lives in the caller's session, as an
// unprefixed name does on Windows: here the user and the X display. The
// first creator holds a lock on a file of that name in a folder that only
// the user can write, until its handle is closed or the process ends; any
// later creator of the same session, in this or another process, gets a
// handle and GetLastError() == ERROR_ALREADY_EXISTS. Another user's
// processes can neither see nor hold it.
#pragma once

#include "win32/base/win_types.h"
#include "win32/fileapi/fileapi.h"

// Ownership (initial_owner, waiting, ReleaseMutex) is not modelled: the
// client uses the name only to detect a running copy. A name too long for a
// file name fails with ERROR_FILENAME_EXCED_RANGE; a session folder that is
// missing or not the user's own fails with ERROR_ACCESS_DENIED.
//
// The folder: $XDG_RUNTIME_DIR/quorvex/mutex when the runtime folder is the
// user's own and closed to others, else $XDG_STATE_HOME (~/.local/state)
// followed by quorvex/mutex.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCWSTR name);
