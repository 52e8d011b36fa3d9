// The UI thread: the toolkit's message loop run on the main thread itself,
// registered as framework thread 0, with the main window.
#pragma once

#include "kit/nbase/framework_thread.h"
#include "utils/UiThreadId.h"

class MainThread : public nbase::FrameworkThread {
 public:
  MainThread() : nbase::FrameworkThread("MainThread") {}

 protected:
  void StartUi() override;
  void StopUi() override;
};
