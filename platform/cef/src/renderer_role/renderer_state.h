// State of the renderer role inside one web process: the application's
// handler, the registered extensions, the pages (browsers) and the live
// script contexts. Everything runs on the web process's main thread.
#pragma once

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <map>
#include <string>
#include <vector>

#include "include/cef_app.h"

namespace cef_internal {

class RBrowser;
class RContext;

// A script run in every new context; its native declarations call `handler`.
struct Extension {
  std::string name;
  std::string code;  // with its native declarations rewritten
  std::vector<std::string> natives;
  CefRefPtr<CefV8Handler> handler;
};

struct RendererState {
  CefRefPtr<CefApp> app;
  CefRefPtr<CefRenderProcessHandler> handler;
  std::vector<Extension> extensions;
  std::map<guint64, CefRefPtr<RBrowser>> browsers;     // by page id
  std::map<JSCContext*, CefRefPtr<RContext>> contexts;  // live contexts
  std::vector<CefRefPtr<RContext>> entered;             // innermost last
  WebKitScriptWorld* focus_world = nullptr;
  bool registering_allowed = false;  // only while OnWebKitInitialized runs
};

RendererState& RendererRoleState();

// A frame by its page and its id, for WebKit callbacks that outlive both.
struct FrameKey {
  guint64 page_id;
  int64_t frame_id;
};

RBrowser* BrowserById(guint64 page_id);

}  // namespace cef_internal
