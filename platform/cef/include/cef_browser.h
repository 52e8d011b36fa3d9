// Browsers, their hosts and frames. In the browser process a browser is one
// embedded web view; in a renderer it is that view's page in this process.
#pragma once

#include <vector>

#include "include/cef_base.h"
#include "include/cef_process_message.h"

class CefBrowser;
class CefClient;
class CefV8Context;
class CefBrowserHost;
class CefFrame;

class CefRequestContext : public virtual CefBaseRefCounted {};

// Where a browser's view goes: a child of `parent_window` at the rectangle
// (windowed mode), or a top-level window of its own when no parent is given.
struct CefWindowInfo {
  DWORD style = 0;
  DWORD ex_style = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  HWND parent_window = nullptr;
  CefString window_name;
  int windowless_rendering_enabled = 0;

  void SetAsChild(HWND parent, const RECT& rect) {
    parent_window = parent;
    x = rect.left;
    y = rect.top;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
  }
  void SetAsPopup(HWND parent, const CefString& name) {
    parent_window = parent;
    window_name = name;
  }
};

struct CefBrowserSettings {
  size_t size = sizeof(CefBrowserSettings);
};

struct CefPopupFeatures {
  int x = 0, xSet = 0, y = 0, ySet = 0;
  int width = 0, widthSet = 0, height = 0, heightSet = 0;
  int menuBarVisible = 1, statusBarVisible = 1, toolBarVisible = 1, scrollbarsVisible = 1;
};

// A request as the browser's navigation and resource hooks see it.
class CefRequest : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefRequest> Create();
  virtual bool IsReadOnly() = 0;
  virtual CefString GetURL() = 0;
  virtual void SetURL(const CefString& url) = 0;
  virtual CefString GetMethod() = 0;
  virtual void SetMethod(const CefString& method) = 0;
  virtual cef_transition_type_t GetTransitionType() = 0;
};

// A node of a renderer's document, as focus changes report it.
class CefDOMNode : public virtual CefBaseRefCounted {
 public:
  virtual bool IsElement() = 0;
  virtual bool IsEditable() = 0;
  virtual CefString GetElementTagName() = 0;
};

class CefFrame : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual void LoadURL(const CefString& url) = 0;
  virtual void LoadString(const CefString& string_val, const CefString& url) = 0;
  virtual void ExecuteJavaScript(const CefString& code, const CefString& script_url,
                                 int start_line) = 0;
  virtual bool IsMain() = 0;
  virtual bool IsFocused() = 0;
  virtual CefString GetName() = 0;
  virtual int64_t GetIdentifier() = 0;
  virtual CefRefPtr<CefFrame> GetParent() = 0;
  virtual CefString GetURL() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // Renderer only: the frame's current script context (null in the browser).
  virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
};

class CefBrowser : public virtual CefBaseRefCounted {
 public:
  // Browser process only (null in a renderer).
  virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
  virtual int GetIdentifier() = 0;
  virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
  virtual bool IsPopup() = 0;
  virtual bool CanGoBack() = 0;
  virtual void GoBack() = 0;
  virtual bool CanGoForward() = 0;
  virtual void GoForward() = 0;
  virtual bool IsLoading() = 0;
  virtual void Reload() = 0;
  virtual void ReloadIgnoreCache() = 0;
  virtual void StopLoad() = 0;
  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFocusedFrame() = 0;
  // Negative ids and unknown ids give null; the browser process knows only
  // the main frame.
  virtual CefRefPtr<CefFrame> GetFrame(int64_t identifier) = 0;
  virtual void GetFrameIdentifiers(std::vector<int64_t>& identifiers) = 0;
  // Sends to the other role: from a renderer to PID_BROWSER, from the browser
  // process to PID_RENDERER (the renderer showing this browser's page).
  virtual bool SendProcessMessage(cef_process_id_t target_process,
                                  CefRefPtr<CefProcessMessage> message) = 0;
};

class CefBrowserHost : public virtual CefBaseRefCounted {
 public:
  // Creates the browser asynchronously: the client's life-span handler hears
  // OnAfterCreated once it exists. With a parent window the view becomes the
  // parent's child at the given rectangle; otherwise it gets its own window.
  static bool CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                            const CefString& url, const CefBrowserSettings& settings,
                            CefRefPtr<CefRequestContext> request_context);

  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // Closes the browser; its client hears OnBeforeClose soon after.
  virtual void CloseBrowser(bool force_close) = 0;
  virtual void SetFocus(bool focus) = 0;
  virtual void WasHidden(bool hidden) = 0;
  // The browser view's window handle (a kit handle, see cef_window.h).
  virtual CefWindowHandle GetWindowHandle() = 0;
  virtual CefRefPtr<CefClient> GetClient() = 0;
  virtual void ShowDevTools(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                            const CefBrowserSettings& settings,
                            const CefPoint& inspect_element_at) = 0;
  virtual void CloseDevTools() = 0;
  virtual bool HasDevTools() = 0;
};
