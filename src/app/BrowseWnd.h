// The base of the windows that show exam pages (the main window and exam
// windows): one web-view control "cef_control", the page functions for its
// browser, script sent by other threads, and how the window closes,
// maximises and treats Esc, context menus and pop-ups.
#pragma once

#include <string>

#include "app/BrowseFun.h"
#include "browser/CefControlBase.h"
#include "kit/nim_comp/window_ex.h"

// Runs the UTF-16 script that wParam points to (allocated with new[]; the
// receiving window frees it) in the window's page.
constexpr UINT WM_RUN_PAGE_JS = WM_USER + 103;

// Delay of the second close attempt, in microseconds.
constexpr int64_t kCloseDelay = 1000000;

class BrowseWnd : public nim_comp::WindowEx {
 public:
  BrowseWnd();
  ~BrowseWnd() override;

  LRESULT OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnSkinLoaded() override;
  ui::Control* CreateControl(const std::wstring& class_name) override;
  LRESULT OnCloseMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  LRESULT OnMinMaxInfo(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  int QueryEscapePolicy() override { return 1; }

  virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser);
  virtual void OnContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model);
  virtual bool OnMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefContextMenuParams> params, int command_id,
                             cef_event_flags_t event_flags);
  virtual void OnJsCallIgnored(const std::wstring& name, CefRefPtr<CefListValue> params,
                               int callback_id, nim_cef::BridgeReplyCallback reply);
  virtual bool OnPopupRequest(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              const std::wstring& target_url);
  // Stops the media, then closes; the subclasses add their guards.
  virtual void RequestClose();

  void NavigateTo(const std::string& url);
  void RunPageScript(const std::wstring& script);
  // The completion of the media stop on the close paths: WM_CLOSE with
  // wParam 10, unless the window is gone by then.
  std::function<void(int)> PostCloseAfterStop();

  ui::CefControlBase* PageControl() const { return page_control_; }
  BrowseFun& PageFunctions() { return page_functions_; }
  const std::string& RefreshUrl() const { return refresh_url_; }
  int CloseCount() const { return close_count_; }

 protected:
  // The window's own page functions (inspectFile, CloseWindow, Exit,
  // SetRefreshUrl, NavTo, RunUpdate, OnLogin, OnLogout).
  void AddWindowFunctions(PageFunctionList& list);
  // Gives the page the window's keyboard focus (nothing before its browser
  // exists).
  void FocusPage();
  // Registers `function` for the page control's browser only.
  bool RegisterPageFunction(const std::wstring& name, nim_cef::CppFunction function);

  ui::CefControlBase* page_control_ = nullptr;
  BrowseFun page_functions_;
  std::string refresh_url_;
  int close_count_ = 0;

 private:
  void PostCloseLater();
};

// The names of the page functions of every browser window, in the order
// they are registered.
extern const wchar_t* const kPageFunctionNames[32];
