// Starting a child process (CreateProcessW), optionally hidden, with its
// standard output sent to a file handle, optionally waiting for its end.
#pragma once

#include <string>

#include "win32/base/win_types.h"

// `application` is the program's path; `commandLine` is the child's whole
// command line, split into its arguments with Windows' quoting rules (the
// first token becomes argv[0]). `show` false starts it hidden. `output`, when
// not null, becomes the child's standard output (its standard input and
// error stay the caller's). `wait` waits without time-out for it to end.
// Returns true when the process was created.
bool LaunchProcess(const std::wstring& application, const std::wstring& commandLine, bool show,
                   HANDLE output, bool wait);
