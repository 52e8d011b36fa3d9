// The camera window itself: skin, messages, repaint and frames.
#include "Video/VideoWnd.h"

#include "Video/BitmapControl.h"
#include "kit/nbase/file_util.h"
#include "kit/nbase/thread_registry.h"
#include "utils/UiThreadId.h"
#include "win32/base/codepage.h"

namespace {

constexpr int64_t kRepaintIntervalMs = 55;

}  // namespace

VideoWnd::VideoWnd() {
  std::string folder = win32::WideToUtf8(nbase::ModuleFolder());
  media_ = std::make_shared<NlsInstance>(folder, folder);
  media_->SetStatusCallback(ToWeakCallback(
      [this](enum_NLSS_STATUS status, enum_NLSS_ERRCODE error) { OnStatus(status, error); }));
  media_->SetRecordFailedCallback(ToWeakCallback([this] { OnRecordFailed(); }));
  // Frames come on capture threads, so this is no weak callback (those run
  // on their owner's thread only): the instance, which goes before the frame
  // store, stops them under its lock when it goes.
  media_->SetFrameCallback(
      [this](int width, int height, int bytes, const uint8_t* pixels) { OnVideoFrame(width, height, bytes, pixels); });
}

VideoWnd::~VideoWnd() {
  repaint_flag_.Cancel();
  // The window's recording files go with it, also while a task that is
  // still queued holds on to a recording.
  if (recording_) recording_->folder.reset();
  for (const RecordingPtr& recording : answered_) recording->folder.reset();
}

ui::Control* VideoWnd::CreateControl(const std::wstring& class_name) {
  if (class_name == L"BitmapControl") return new CBitmapControl(&frame_store_);
  return nullptr;
}

void VideoWnd::OnSkinLoaded() {
  frame_control_ = dynamic_cast<CBitmapControl*>(ControlByName(L"self_frame"));
  nbase::ThreadRegistry::PostRepeatedTo(kUiThreadId, repaint_flag_.ToWeakCallback([this] { OnRepaintTick(); }),
                                        kRepaintIntervalMs);
}

LRESULT VideoWnd::OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_TIMER && wparam == kRecordStopTimerId) {
    KillTimer(GetHWND(), kRecordStopTimerId);
    StopRecord();
  }
  return nim_comp::WindowEx::OnWindowMessage(msg, wparam, lparam);
}

LRESULT VideoWnd::OnCloseMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The window lives as long as its page window.
  handled = TRUE;
  return 0;
}

void VideoWnd::OnRepaintTick() {
  if (!frame_control_) return;
  if (media_->IsPreviewing()) {
    frame_control_->UpdateFrame(this);
  } else if (!media_->IsInitialised()) {
    frame_control_->ResetFrame();
  }
}

void VideoWnd::OnVideoFrame(int width, int height, int byte_count, const uint8_t* pixels) {
  if (byte_count <= 0) return;
  // A frame shorter than its size says would be read past its end.
  if (width <= 0 || height <= 0 || static_cast<int64_t>(byte_count) < static_cast<int64_t>(width) * height * 4) {
    return;
  }
  frame_store_.PutFrame(pixels, width, height);
}

void VideoWnd::GetPushResolution(int index, int* width, int* height) {
  static const int kPresets[][2] = {{1920, 1080}, {1280, 720}, {640, 480}, {320, 240}};
  if (index >= 0 && index < 4) {
    *width = kPresets[index][0];
    *height = kPresets[index][1];
  } else {
    *width = 0;
    *height = 0;
  }
}
