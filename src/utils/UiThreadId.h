// The UI thread's number in the toolkit's thread registry: the main thread,
// which runs the UI loop, every window and every completion. Other threads
// hand it work with nbase::ThreadRegistry::PostTo(kUiThreadId, ...).
#pragma once

constexpr int kUiThreadId = 0;
