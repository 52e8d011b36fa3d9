// A short message in a small window of its own, centred over its parent
// (or the screen). It closes itself after its duration, or stays until
// closed when the duration is 0 (its close button, Esc, CloseWithCode).
#pragma once

#include <functional>
#include <string>

#include "kit/nim_comp/window_ex.h"

namespace nim_comp {

class Toast : public WindowEx {
 public:
  // Shows `content`; `duration` in milliseconds, 0 = until closed. Returns
  // the toast window; the toolkit deletes it once it has closed (hold its
  // weak flag, GetWeakFlag(), to know whether it still exists).
  static Toast* Popup(const std::wstring& content, int duration = 0, HWND parent = nullptr);

  std::wstring WindowClassName() const override { return L"Toast"; }
  std::wstring SkinFolderName() const override { return L""; }
  std::wstring SkinFileName() const override { return L""; }
  std::string SkinXmlText() const override;
  void OnSkinLoaded() override;

  std::wstring Content() const { return content_; }
  // Runs once when the toast window is gone, however it closed (its time,
  // its close button, Esc, CloseWithCode).
  void SetClosedCallback(std::function<void()> callback) { closed_callback_ = std::move(callback); }
  void OnFinalMessage(HWND hwnd) override;

 private:
  std::wstring content_;
  int duration_ = 0;
  std::function<void()> closed_callback_;
};

}  // namespace nim_comp
