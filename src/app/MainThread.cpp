#include "app/MainThread.h"

#include "Video/RecordFolder.h"
#include "app/MainWnd.h"
#include "app/TempFolder.h"
#include "kit/nbase/thread_registry.h"
#include "kit/ui/global_resources.h"
#include "utils/ExeDir.h"
#include "win32/window/window.h"

void MainThread::StartUi() {
  // First, so that anything the next steps start can post to thread 0.
  nbase::ThreadRegistry::RegisterThread(kUiThreadId);
  ui::GlobalResources::Startup(GetExeDirW() + L"/themes/default", nullptr, L"lang/zh_CN");
  // Recordings of a client that ended without cleaning up (a crash, a
  // kill): no other client holds them.
  RecordFolder::RemoveStale(TempFolder());
  auto* window = new MainWnd();
  HWND hwnd = window->CreateNativeWindow(nullptr, L"MainWnd", 0x06CF0000, 0, false, ui::UiRect());
  if (!hwnd) {
    delete window;
    PostQuitMessage(0);
    return;
  }
  window->MoveToCenter();
  ShowWindow(hwnd, SW_SHOWMAXIMIZED);
}

void MainThread::StopUi() {
  nbase::ThreadRegistry::MarkThreadEnded(kUiThreadId);
  nbase::ThreadRegistry::UnregisterThread(kUiThreadId);
}
