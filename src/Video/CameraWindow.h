// The camera window as the page functions see it: a window of the toolkit
// that carries out the page's media operations. The media module makes it
// (MediaModule::NewCameraWindow); the executable reaches its operations
// only through these virtual functions.
#pragma once

#include <functional>
#include <string>

#include "kit/nim_comp/window_ex.h"

class CameraWindow : public nim_comp::WindowEx {
 public:
  virtual void OpenCamera(const std::string& device_path, unsigned level) = 0;
  // Closes the camera; a running recording and push end with it.
  virtual void CloseCamera() = 0;
  // -2 the service cannot start, 1 already live (or starting), 0 posted
  // (the completion follows with the push result).
  virtual int StartLivePush(const std::function<void(int)>& completion) = 0;
  virtual void StopLivePush() = 0;
  // 1 the push does not run, 2 a recording runs or starts, 0 started; the
  // completion gets 0 once `seconds` have been recorded, or the streaming
  // service's failure.
  virtual int StartRecord(const std::wstring& folder, int seconds, int unused, bool flv,
                          const std::function<void(int)>& completion) = 0;
  // Stops the recording, the push and the camera, in that order, then calls
  // `completion` with 0 on the UI thread.
  virtual void StopAll(const std::function<void(int)>& completion) = 0;
  // 0, or -1 when there is no frame or the file cannot be made private.
  virtual int SaveSnapshot(const std::wstring& path) = 0;
  // The file of the recording whose completion runs (or ran last).
  virtual std::wstring GetRecordPath() const = 0;
  virtual void SetPushUrl(const std::string& url) = 0;
};
