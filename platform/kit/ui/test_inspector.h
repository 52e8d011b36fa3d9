// For end-to-end tests only (compiled when QUORVEX_TEST_HOOKS is 1): with
// QUORVEX_KIT_INSPECT naming a file, the toolkit keeps in it, as JSON
// lines, every control of every window that is on the screen: its window
// (X id and class), its name, class, text, enabled state, whether it holds its window's keyboard focus,
// whether that window is the active one and its screen rectangle, so that a
// test driving the program from outside can find, read and type into
// controls that it paints itself.
#pragma once

namespace ui {

// Starts the periodic dump on the UI thread once (nothing without the
// variable).
void StartTestInspector();

}  // namespace ui
