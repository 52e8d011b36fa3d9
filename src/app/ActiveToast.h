// The toast of the login, logout and version-check flows: at most one is
// remembered, and the slot is emptied as soon as that toast closes, so it
// never names a toast that is gone.
#pragma once

#include <string>

#include "kit/nim_comp/toast.h"
#include "win32/base/win_types.h"

// The toast the flows opened last; null when none or when it has closed.
// UI thread only.
extern nim_comp::Toast* g_activeToast;

// Shows a toast (`duration` ms, 0 = until closed) and remembers it.
nim_comp::Toast* ShowActiveToast(const std::wstring& text, int duration, HWND parent = nullptr);
// Closes the remembered toast, if any, and empties the slot.
void CloseActiveToast();

// How long failure toasts stay.
constexpr int kFailureToastMs = 3000;
