/*
 * Hosts one exam page per window and connects its web-view control to the native side.
 * OnSkinLoaded finds the control named cef_control and hooks its creation, context-menu and pop-up
 * callbacks weakly. Once the window's own browser exists, OnBrowserCreated gathers the window,
 * general and media functions into one list and registers the ones named in kPageFunctionNames, in
 * that table's order. Other threads hand script to the page through WM_RUN_PAGE_JS. A close goes
 * through RequestClose, which stops the media before posting WM_CLOSE, or through OnCloseMessage,
 * which hides the window and tries again on the second attempt.
 */
#include "app/BrowseWnd.h"

#include <algorithm>
#include <cwctype>

#include "api/LoginAPI.h"
#include "app/BridgeReply.h"
#include "app/PageParams.h"
#include "browser/CefNativeControl.h"
#include "kit/nbase/thread_registry.h"
#include "log/LogText.h"
#include "log/loguru2.h"
#include "utils/LogCollector.h"
#include "utils/AppConfig.h"
#include "utils/TextConvert.h"
#include "win32/shell/shellapi.h"
#include "win32/window/window.h"

// A listed name with no entry in the built list is skipped, and a built entry whose name is not
// listed is never registered.
const wchar_t* const kPageFunctionNames[32] = {
    L"inspectFile",     L"OpenNewWindow", L"StartPreview", L"StopPreview", L"MoveVideoWindow",
    L"ShowVideoWindow", L"CaptureImage",  L"SetLivePushUrl", L"StartLivePush", L"EndLivePush",
    L"StartRecord",     L"EndRecord",     L"StartExam",    L"EndExam",     L"LockScreen",
    L"CloseWindow",     L"CheckRCS",      L"CheckVCam",    L"UploadLog",   L"Exit",
    L"GetToken",        L"SetRefreshUrl", L"NavTo",        L"NewPlayer",   L"ShowPlayer",
    L"MovePlayer",      L"StartPlay",     L"StopPlay",     L"DestoryPlay", L"RunUpdate",
    L"OnLogin",         L"OnLogout"};

namespace {

bool IsWebAddress(const std::wstring& url) {
  auto starts = [&](const wchar_t* prefix) {
    size_t n = std::char_traits<wchar_t>::length(prefix);
    if (url.size() <= n) return false;
    for (size_t i = 0; i < n; ++i) {
      if (static_cast<wchar_t>(std::towlower(url[i])) != prefix[i]) return false;
    }
    return true;
  };
  return starts(L"http://") || starts(L"https://");
}

}  // namespace

BrowseWnd::BrowseWnd() = default;
BrowseWnd::~BrowseWnd() = default;

LRESULT BrowseWnd::OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_RUN_PAGE_JS) {
    // The copy is taken before delete[], and the message then still goes on to the base handler,
    // like every other message.
    wchar_t* text = reinterpret_cast<wchar_t*>(wparam);
    if (text) {
      std::wstring script(text);
      delete[] text;
      RunPageScript(script);
    }
  }
  return nim_comp::WindowEx::OnWindowMessage(msg, wparam, lparam);
}

void BrowseWnd::OnSkinLoaded() {
  page_functions_.SetOwner(GetHWND());
  // Without the named control no callbacks are set, so no page functions are ever registered for
  // this window.
  page_control_ = dynamic_cast<ui::CefControlBase*>(ControlByName(L"cef_control"));
  if (!page_control_) {
    QLOG_A(LOG_LEVEL_ERROR, "%s", "skin without cef_control");
    return;
  }
  page_control_->after_created_callback =
      ToWeakCallback([this](CefRefPtr<CefBrowser> browser) { OnBrowserCreated(browser); });
  page_control_->before_context_menu_callback = ToWeakCallback(
      [this](CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
             CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {
        OnContextMenu(browser, frame, params, model);
      });
  page_control_->context_menu_command_callback = ToWeakCallback(
      [this](CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
             CefRefPtr<CefContextMenuParams> params, int command_id, cef_event_flags_t flags) {
        return OnMenuCommand(browser, frame, params, command_id, flags);
      });
  page_control_->before_popup_callback = ToWeakCallback(
      [this](CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const std::wstring& url) {
        return OnPopupRequest(browser, frame, url);
      });
}

ui::Control* BrowseWnd::CreateControl(const std::wstring& class_name) {
  if (class_name == L"CefNativeControl") return new ui::CefNativeControl();
  return nullptr;
}

LRESULT BrowseWnd::OnCloseMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
  ++close_count_;
  // handled follows TryCloseBrowser's result, and it is false before the control exists.
  handled = (GetHWND() && page_control_ && page_control_->TryCloseBrowser()) ? TRUE : FALSE;
  // Only the second attempt hides the window and schedules a WM_CLOSE; the first only asks the
  // browser to close, and a third or later attempt schedules nothing new.
  if (close_count_ == 2) {
    ShowWindow(GetHWND(), SW_HIDE);
    PostCloseLater();
  }
  return 0;
}

void BrowseWnd::PostCloseLater() {
  HWND hwnd = GetHWND();
  int thread = nbase::ThreadRegistry::CurrentThreadId();
  // The delay passed is kCloseDelay / 1000, that is 1000000 / 1000 = 1000; the posted close checks
  // IsWindow because the handle may be destroyed by then.
  nbase::ThreadRegistry::PostDelayedTo(thread, ToWeakCallback([hwnd]() {
                                         if (IsWindow(hwnd)) PostMessageW(hwnd, WM_CLOSE, 0, 0);
                                       }),
                                       kCloseDelay / 1000);
}

LRESULT BrowseWnd::OnMinMaxInfo(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
  auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(GetHWND(), MONITOR_DEFAULTTOPRIMARY), &monitor);
  // A locked screen maximises over the whole monitor, taskbar included; otherwise the window
  // maximises over the work area.
  RECT rc = AppConfig::Instance()->screenLocked ? monitor.rcMonitor : monitor.rcWork;
  // On a secondary monitor the rectangle keeps its size but moves to 0,0: a work area (1920, 0,
  // 3840, 1040) becomes (0, 0, 1920, 1040).
  if (!(monitor.dwFlags & MONITORINFOF_PRIMARY)) {
    LONG width = rc.right - rc.left, height = rc.bottom - rc.top;
    rc = RECT{0, 0, width, height};
  }
  info->ptMaxPosition = POINT{rc.left, rc.top};
  info->ptMaxSize = POINT{rc.right - rc.left, rc.bottom - rc.top};
  // Setting the largest tracking size to the maximised size stops a drag from making the window
  // larger than the chosen area.
  info->ptMaxTrackSize = info->ptMaxSize;
  ui::UiSize min = MinInfo();
  ui::UiRect shadow = IsShadowAttached() ? ShadowBorders() : ui::UiRect();
  // A zero minimum stays 0; otherwise the shadow borders are taken off, so a MinInfo width of 800
  // with 10-pixel side shadows gives 780.
  info->ptMinTrackSize.x = min.cx ? min.cx - shadow.left - shadow.right : 0;
  info->ptMinTrackSize.y = min.cy ? min.cy - shadow.top - shadow.bottom : 0;
  handled = TRUE;
  return 0;
}

void BrowseWnd::FocusPage() {
  CefRefPtr<CefBrowser> browser = page_control_ ? page_control_->GetBrowser() : nullptr;
  if (CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr) host->SetFocus(true);
}

void BrowseWnd::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
  if (!page_control_) return;
  CefRefPtr<CefBrowser> own = page_control_->GetBrowser();
  // Only the control's own browser goes on; any other browser reaching this callback registers
  // nothing.
  if (!own || !browser || !own->IsSame(browser)) return;
  // Keys typed before any click belong to the page, not to the first
  // focusable caption button the native window would pick on showing.
  FocusPage();
  PageFunctionList list;
  AddWindowFunctions(list);
  page_functions_.AddGeneralFunctions(list);
  page_functions_.AddMediaFunctions(list);
  for (const wchar_t* name : kPageFunctionNames) {
    // find_if takes the first entry with the name, so when two sources add the same name the
    // earlier one wins: window functions first, then general, then media.
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == name; });
    if (found != list.end()) RegisterPageFunction(found->first, found->second);
  }
}

bool BrowseWnd::RegisterPageFunction(const std::wstring& name, nim_cef::CppFunction function) {
  return page_control_ && page_control_->RegisterCppFunc(name, std::move(function), false);
}

void BrowseWnd::OnContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams>,
                              CefRefPtr<CefMenuModel>) {}

bool BrowseWnd::OnMenuCommand(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams>, int,
                              cef_event_flags_t) {
  return true;
}

void BrowseWnd::OnJsCallIgnored(const std::wstring&, CefRefPtr<CefListValue>, int, nim_cef::BridgeReplyCallback) {}

bool BrowseWnd::OnPopupRequest(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const std::wstring& target_url) {
  // Only web addresses go to the system's browser; a page must not make the
  // desktop open files or other schemes.
  if (IsWebAddress(target_url)) ShellExecuteW(nullptr, L"open", target_url.c_str(), nullptr, nullptr, SW_SHOW);
  // false is returned whether or not the system browser was asked to open the address.
  return false;
}

// The close waits for the media stop, because stopAll runs the returned callback once its stops
// finish.
void BrowseWnd::RequestClose() { page_functions_.stopAll(PostCloseAfterStop()); }

std::function<void(int)> BrowseWnd::PostCloseAfterStop() {
  HWND hwnd = GetHWND();
  std::weak_ptr<nbase::WeakFlag> alive = GetWeakFlag();
  // The weak flag and IsWindow both guard the post, so a window destroyed before the stop finishes
  // gets no message; the int from the stop is ignored.
  return [alive, hwnd](int) {
    if (!alive.expired() && IsWindow(hwnd)) PostMessageW(hwnd, WM_CLOSE, 10, 0);
  };
}

void BrowseWnd::NavigateTo(const std::string& url) {
  if (page_control_) page_control_->LoadURL(Utf8ToWide(url));
}

void BrowseWnd::RunPageScript(const std::wstring& script) {
  if (!page_control_) return;
  CefRefPtr<CefBrowser> browser = page_control_->GetBrowser();
  if (!browser) return;
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  if (frame) frame->ExecuteJavaScript(script, frame->GetURL(), 0);
}

void BrowseWnd::AddWindowFunctions(PageFunctionList& list) {
  using Params = CefRefPtr<CefListValue>;
  using Reply = nim_cef::BridgeReplyCallback;
  auto add = [&](const wchar_t* name, std::function<void(Params, Reply)> body) {
    // The body is weak-bound to this window, and the wrapper drops the function name and the
    // callback id.
    auto weak = ToWeakCallback(std::move(body));
    list.emplace_back(name, [weak](const std::wstring&, Params params, int, Reply reply) { weak(params, reply); });
  };
  add(L"inspectFile", [](Params params, Reply reply) {
    if (params && params->GetSize() > 1) (void)params->GetString(1);
    if (reply) reply(true, ReplyInspectFile());
  });
  add(L"CloseWindow", [this](Params, Reply) { RequestClose(); });
  // Exit and CloseWindow take the same path, and neither sends a reply.
  add(L"Exit", [this](Params, Reply) { RequestClose(); });
  add(L"SetRefreshUrl", [this](Params params, Reply) {
    Json::Value args;
    // An address that parses is stored as given, even when empty; parameters that fail to parse
    // leave the old one.
    if (ParsePageParams(params, args)) refresh_url_ = ParamString(args, "url");
  });
  add(L"NavTo", [this](Params params, Reply) {
    Json::Value args;
    if (!ParsePageParams(params, args)) return;
    std::string url = ParamString(args, "url");
    // An empty url is ignored rather than navigated to.
    if (!url.empty()) NavigateTo(url);
  });
  add(L"RunUpdate", [this](Params, Reply) { LaunchUpdater(GetHWND()); });
  add(L"OnLogin", [](Params params, Reply) {
    Json::Value args;
    if (!ParsePageParams(params, args)) return;
    LoginAPI* api = GetApiClient();
    UserInfo& user = api->sessionData->userInfo;
    // Only the keys the page sends overwrite the session, so a login without "userNo" keeps the
    // earlier number for the two requests below.
    if (ParamHas(args, "token")) user.token = ParamString(args, "token");
    if (ParamHas(args, "userId")) user.userId = ParamString(args, "userId");
    if (ParamHas(args, "userNo")) user.userNo = ParamString(args, "userNo");
    std::wstring userNo = Utf8ToWide(user.userNo);
    // Both lists are requested with the same userNo; failures are only logged, and the page gets
    // no reply either way.
    api->GetRemoteSoftwareList(userNo, [](bool ok, BaseAPI* request) {
      if (!ok || request->msgCode != 200)
        QLOG_A(LOG_LEVEL_ERROR, "Get Remote SoftWare List Error:%s", LogExcerpt(request->message).c_str());
    });
    api->GetVirtualCameraList(userNo, [](bool ok, BaseAPI* request) {
      if (!ok || request->msgCode != 200)
        QLOG_A(LOG_LEVEL_ERROR, "Get VCam List Error:%s", LogExcerpt(request->message).c_str());
    });
  });
  add(L"OnLogout", [](Params, Reply) {
    UserInfo& user = GetApiClient()->sessionData->userInfo;
    // The three fields are cleared locally, and nothing is sent to the server.
    user.token.clear();
    user.userId.clear();
    user.userNo.clear();
  });
}
