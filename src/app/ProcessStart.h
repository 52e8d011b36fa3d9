// The start sequence that every process of the client runs: the log, the
// settings and the browser's start, which in a web process sets up the
// renderer and in the browser process starts the browser.
#pragma once

#include <functional>

#include "browser/CefManager.h"

// Runs the start sequence with `check` as the browser start's process check;
// in the browser process, once the browser runs, `browser_process` goes on.
// Returns 0, the program's one exit code.
int RunProcessStart(std::function<bool(nim_cef::ProcessType)> check,
                    const std::function<void()>& browser_process);
