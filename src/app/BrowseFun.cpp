/*
 * Supplies the functions the embedded page may call, registered by name in AddGeneralFunctions.
 * Weak wraps each one so that a call arriving after this object is gone does nothing. The
 * functions read their arguments from the page parameters and act on AppConfig flags, the owner
 * window, the input interceptor or the API client's session. They answer through the reply
 * callback with texts from BridgeReply. A call with bad parameters returns without any answer.
 */
#include "app/BrowseFun.h"

#include <algorithm>

#include "api/LoginAPI.h"
#include "app/BridgeReply.h"
#include "app/Detector.h"
#include "app/ExamWnd.h"
#include "app/PageParams.h"
#include "intercept/intercept.h"
#include "log/LogText.h"
#include "log/loguru2.h"
#include "utils/AppConfig.h"
#include "utils/ExeDir.h"
#include "utils/PlatformPages.h"
#include "utils/TextConvert.h"
#include "win32/window/window.h"

BrowseFun::~BrowseFun() = default;

// The lambda holds a raw `this`, so the weak flag is checked first. The member pointer, for
// example &BrowseFun::startExam, is only invoked as (this->*method)(...) while the object lives.
nim_cef::CppFunction BrowseFun::Weak(Method method) {
  std::weak_ptr<nbase::WeakFlag> alive = GetWeakFlag();
  return [alive, this, method](const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                               nim_cef::BridgeReplyCallback reply) {
    if (alive.expired()) return;
    (this->*method)(name, params, callback_id, reply);
  };
}

void BrowseFun::AddGeneralFunctions(PageFunctionList& list) {
  list.emplace_back(L"OpenNewWindow", Weak(&BrowseFun::openNewWindow));
  list.emplace_back(L"StartExam", Weak(&BrowseFun::startExam));
  list.emplace_back(L"EndExam", Weak(&BrowseFun::endExam));
  list.emplace_back(L"LockScreen", Weak(&BrowseFun::lockScreen));
  list.emplace_back(L"CheckRCS", Weak(&BrowseFun::checkRCS));
  list.emplace_back(L"CheckVCam", Weak(&BrowseFun::checkVCam));
  list.emplace_back(L"UploadLog", Weak(&BrowseFun::uploadLog));
  list.emplace_back(L"GetToken", Weak(&BrowseFun::getToken));
}

void BrowseFun::openNewWindow(const std::wstring&, CefRefPtr<CefListValue> params, int,
                              nim_cef::BridgeReplyCallback) {
  Json::Value args;
  if (!ParsePageParams(params, args)) return;
  std::string url = ParamString(args, "url");
  if (url.empty()) return;
  // Web addresses load as given. Anything else names a page of the
  // client's own folder, and must stay there once links are followed: a
  // page opened here gets every page function.
  if (!IsWebAddress(url)) {
    // LocalPagePath yields "" for any name that does not resolve to a page inside the client's
    // folder, and the request is then refused and logged.
    std::string page = LocalPagePath(url);
    if (page.empty()) {
      char shown[201];
      // At most 200 bytes of the address reach the log, however long the page's text is.
      CopyUtf8Bounded(url, shown, sizeof(shown));
      QLOG_A(LOG_LEVEL_ERROR, "OpenNewWindow refused: \"%s\" is no page in the client's folder", shown);
      return;
    }
    url = page;
  }

  auto* window = new ExamWnd();
  ui::UiRect rc(0, 0, GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN));
  HWND hwnd = window->CreateNativeWindow(owner_, L"ExamWnd", 0x07CF0000, 0, false, rc);
  if (!hwnd) {
    // Deleted here only when the native window could not be created.
    delete window;
    return;
  }
  ShowWindow(hwnd, SW_SHOW);
  window->NavigateTo(url);
  // Runs only once the new window is shown, and its completion is ignored.
  stopAll([](int) {});
}

void BrowseFun::startExam(const std::wstring&, CefRefPtr<CefListValue>, int, nim_cef::BridgeReplyCallback) {
  // Only sets the flag; the page gets no reply.
  AppConfig::Instance()->examRunning = true;
}

void BrowseFun::endExam(const std::wstring&, CefRefPtr<CefListValue>, int, nim_cef::BridgeReplyCallback) {
  AppConfig::Instance()->examRunning = false;
}

void BrowseFun::lockScreen(const std::wstring&, CefRefPtr<CefListValue> params, int,
                           nim_cef::BridgeReplyCallback) {
  Json::Value args;
  if (!ParsePageParams(params, args)) return;
  // Any non-zero "lock" value locks the screen.
  bool lock = ParamInt(args, "lock") != 0;
  AppConfig::Instance()->screenLocked = lock;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(owner_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  // Locked covers the whole monitor, taskbar included. Unlocked returns to the work area.
  RECT rc = lock ? monitor.rcMonitor : monitor.rcWork;
  if (lock) {
    intercept::Start();
  } else {
    intercept::End();
  }
  // The window is topmost only while locked, and in both cases it is moved to the chosen rectangle
  // and shown.
  SetWindowPos(owner_, lock ? HWND_TOPMOST : HWND_NOTOPMOST, rc.left, rc.top, rc.right - rc.left,
               rc.bottom - rc.top, SWP_SHOWWINDOW);
}

void BrowseFun::checkRCS(const std::wstring&, CefRefPtr<CefListValue>, int, nim_cef::BridgeReplyCallback reply) {
  std::wstring found;
  // Checks against the list a previous GetRemoteSoftwareList stored in the session, and returns
  // the findings as one text under "remoteSoftList".
  FindRemoteControlSoftware(GetApiClient()->sessionData->remoteSoftwareList, found);
  if (reply) reply(true, ReplyDataSuccess(ReplyMember("remoteSoftList", WideToUtf8(found))));
  QLOG_W(LOG_LEVEL_INFO, L"BrowseFun::checkRCS:%ls, callback=%d", found.c_str(), reply ? 1 : 0);
}

void BrowseFun::checkVCam(const std::wstring&, CefRefPtr<CefListValue>, int, nim_cef::BridgeReplyCallback reply) {
  std::wstring found;
  // The same check against the session's virtual-camera list, answered under "vCamList".
  FindVirtualCameras(GetApiClient()->sessionData->virtualCameraList, found);
  if (reply) reply(true, ReplyDataSuccess(ReplyMember("vCamList", WideToUtf8(found))));
  QLOG_W(LOG_LEVEL_INFO, L"BrowseFun::checkVCam:%ls, callback=%d", found.c_str(), reply ? 1 : 0);
}

void BrowseFun::uploadLog(const std::wstring&, CefRefPtr<CefListValue> params, int,
                          nim_cef::BridgeReplyCallback reply) {
  Json::Value args;
  if (!ParsePageParams(params, args)) return;
  std::string date = ParamString(args, "date");
  // Only a plain date may become part of the path: the page must not be able
  // to name a file outside the log folder.
  if (!IsLogDate(date)) {
    QLOG_A(LOG_LEVEL_WARNING, "UploadLog refused, date:%s", LogExcerpt(date).c_str());
    if (reply) reply(false, ReplyFailure(kBadLogDateCode, "日期格式错误"));
    return;
  }
  // A date of the form 1234-56-78 names the file log/exam_1234_56_78.log under the program folder.
  std::string day = date;
  std::replace(day.begin(), day.end(), '-', '_');
  std::wstring file = GetExeDirW() + L"/log/exam_" + Utf8ToWide(day) + L".log";
  LoginAPI* api = GetApiClient();
  std::weak_ptr<nbase::WeakFlag> alive = GetWeakFlag();
  // Sent as logType 1. The reply callback is captured by value and only used while the window
  // still lives.
  api->UploadLog(api->sessionData->userInfo.userId, 1, Utf8ToWide(date), file,
                 [alive, reply](bool ok, BaseAPI* request) {
                   // The window may be gone by now; then the reply has nowhere to go.
                   if (alive.expired() || !reply) return;
                   // Success requires both transport success and msgCode 200. Otherwise the page
                   // receives the server's code and message.
                   if (ok && request->msgCode == 200) {
                     reply(true, ReplyPlainSuccess());
                   } else {
                     reply(false, ReplyFailure(request->msgCode, request->message));
                   }
                 });
}

void BrowseFun::getToken(const std::wstring&, CefRefPtr<CefListValue>, int, nim_cef::BridgeReplyCallback reply) {
  // The page receives the full token. Only a masked version of it reaches the log.
  const std::string& token = GetApiClient()->sessionData->userInfo.token;
  if (reply) reply(true, ReplyDataSuccess(ReplyMember("token", token)));
  std::string logged = ReplyMember("token", MaskSecret(token));
  QLOG_A(LOG_LEVEL_INFO, "BrowseFun::getToken:%s, callback=%d", logged.c_str(), reply ? 1 : 0);
}
