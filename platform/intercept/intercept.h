// Keyboard interception while the screen is locked: Start makes every key
// press go to this client only (an X11 keyboard grab: other programs, the
// window manager's key bindings included, get no keys); End releases it.
//
// Between Start and End the keyboard stays held whatever happens to the
// windows: when the window that holds it is hidden, minimised, unmapped by
// another client or closed, the root window takes it over at once and
// another shown window of this client from there, once the window manager
// has given that window the focus; while none is shown the root keeps it,
// and a window shown again takes it back.
#pragma once

namespace intercept {

// 0 when the keyboard is now held by this client, -1 otherwise (no display,
// or another client holds a grab). Every call grabs again, so a grab that
// ended behind this library's back is taken anew.
int Start();
// Releases the grab; 0, or -1 when none was held.
int End();
// Whether Start holds the keyboard now.
bool IsStarted();

}  // namespace intercept
