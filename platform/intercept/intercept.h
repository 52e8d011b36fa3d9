// Keyboard interception while the screen is locked: Start makes every key
// press go to this client only (an X11 keyboard grab: other programs, the
// window manager's key bindings included, get no keys); End releases it.
#pragma once

namespace intercept {

// 0 when the keyboard is now held by this client, -1 otherwise (no display,
// or another client holds a grab). Starting twice keeps one grab.
int Start();
// Releases the grab; 0, or -1 when none was held.
int End();
// Whether Start holds the keyboard now.
bool IsStarted();

}  // namespace intercept
