// MessageBoxW boxes as toolkit windows (internal to the toolkit).
#pragma once

namespace ui {

// From now on MessageBoxW called on this thread (the UI thread) shows
// MB_OK and MB_OKCANCEL boxes as modal toolkit windows.
void InstallKitMessageBox();

}  // namespace ui
