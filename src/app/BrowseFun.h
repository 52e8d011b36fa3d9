// The native bodies of the page functions of one browser window: the
// general functions here, the camera, push, recording and player functions
// in the media code. Each browser window owns one.
#pragma once

#include <json/json.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Video/VideoMgr.h"
#include "app/RecordConverter.h"
#include "browser/CefJSBridge.h"
#include "kit/nbase/weak_callback.h"
#include "win32/base/win_types.h"

class MediaModule;

// Page-callable functions by name, in the order they are registered.
using PageFunctionList = std::vector<std::pair<std::wstring, nim_cef::CppFunction>>;

class BrowseFun : public virtual nbase::SupportWeakCallback {
 public:
  BrowseFun() = default;
  BrowseFun(const BrowseFun&) = delete;
  BrowseFun& operator=(const BrowseFun&) = delete;
  ~BrowseFun() override;

  // The page window: owner of new exam windows and of the media windows,
  // the window LockScreen places.
  void SetOwner(HWND owner) { owner_ = owner; }
  HWND Owner() const { return owner_; }

  // The general functions, each bound weakly to this object: a call that
  // arrives after it is gone does nothing and sends no reply.
  void AddGeneralFunctions(PageFunctionList& list);
  // The camera, push, recording and player functions (the media code
  // registers them here).
  void AddMediaFunctions(PageFunctionList& list);

  // Stops this window's recording, live push and camera, in that order,
  // then calls `done` with 0 on the UI thread.
  void stopAll(std::function<void(int)> done);

  void openNewWindow(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                     nim_cef::BridgeReplyCallback reply);
  void startExam(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                 nim_cef::BridgeReplyCallback reply);
  void endExam(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
               nim_cef::BridgeReplyCallback reply);
  void lockScreen(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                  nim_cef::BridgeReplyCallback reply);
  void checkRCS(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                nim_cef::BridgeReplyCallback reply);
  void checkVCam(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                 nim_cef::BridgeReplyCallback reply);
  void uploadLog(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                 nim_cef::BridgeReplyCallback reply);
  void getToken(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                nim_cef::BridgeReplyCallback reply);

  // The media functions.
  void startPreview(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                    nim_cef::BridgeReplyCallback reply);
  void stopPreview(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                   nim_cef::BridgeReplyCallback reply);
  void moveVideoWindow(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                       nim_cef::BridgeReplyCallback reply);
  void showVideoWindow(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                       nim_cef::BridgeReplyCallback reply);
  void captureImage(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                    nim_cef::BridgeReplyCallback reply);
  void setLivePushUrl(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                      nim_cef::BridgeReplyCallback reply);
  void startLivePush(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                     nim_cef::BridgeReplyCallback reply);
  void endLivePush(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                   nim_cef::BridgeReplyCallback reply);
  void startRecord(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                   nim_cef::BridgeReplyCallback reply);
  void newPlayer(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                 nim_cef::BridgeReplyCallback reply);
  void showPlayer(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                  nim_cef::BridgeReplyCallback reply);
  void movePlayer(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                  nim_cef::BridgeReplyCallback reply);
  void play(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
            nim_cef::BridgeReplyCallback reply);
  void stop(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
            nim_cef::BridgeReplyCallback reply);
  void destoryPlay(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                   nim_cef::BridgeReplyCallback reply);
  void onLivePushResult(int result, nim_cef::BridgeReplyCallback reply);
  void onRecordFinished(int result, int seconds, nim_cef::BridgeReplyCallback reply);

  VideoMgr& videoMgr() { return video_mgr_; }

 private:
  using Method = void (BrowseFun::*)(const std::wstring&, CefRefPtr<CefListValue>, int,
                                     nim_cef::BridgeReplyCallback);
  nim_cef::CppFunction Weak(Method method);

  // Reads the player functions' parameters and runs `call` with them; the
  // shared steps of the six player functions.
  void playerFunction(const char* method, CefRefPtr<CefListValue> params, nim_cef::BridgeReplyCallback reply,
                      const std::function<int(MediaModule&, const Json::Value&)>& call);
  void onConverted(RecordConverter::Outcome outcome, const std::wstring& record, const std::wstring& clip,
                   nim_cef::BridgeReplyCallback reply);

  HWND owner_ = nullptr;
  VideoMgr video_mgr_;
  // Conversions of finished recordings; a window that goes stops them.
  std::list<std::unique_ptr<RecordConverter>> converters_;
};

// UploadLog's failure code for a "date" that is not YYYY-MM-DD.
constexpr int kBadLogDateCode = -2;
