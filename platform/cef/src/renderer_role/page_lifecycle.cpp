// Pages, frames and script contexts as WebKit reports them, turned into the
// render-process handler's browser and context events; and the renderer
// role's start.
#include "src/internal.h"
#include "src/renderer_role/extensions.h"
#include "src/renderer_role/focus_watch.h"
#include "src/renderer_role/renderer_browser.h"
#include "src/renderer_role/renderer_state.h"

namespace cef_internal {

namespace {

CefRefPtr<CefRenderProcessHandler> Handler() { return RendererRoleState().handler; }

// The frame's document goes away: the handler hears it while the frame
// still holds the context.
void ReleaseContext(RBrowser* browser, RFrame* frame) {
  CefRefPtr<RContext> old = frame->context();
  if (!old) return;
  if (auto handler = Handler()) handler->OnContextReleased(browser, frame, old.get());
  old->Invalidate();
  frame->context() = nullptr;
  RendererRoleState().contexts.erase(old->jsc());
}

void OnPageGone(gpointer data, GObject*) {
  guint64 page_id = GPOINTER_TO_SIZE(data);
  CefRefPtr<RBrowser> browser = BrowserById(page_id);
  if (!browser) return;
  for (auto& entry : browser->frames()) {
    ReleaseContext(browser.get(), entry.second.get());
    entry.second->Detach();
  }
  browser->Detach();
  if (auto handler = Handler()) handler->OnBrowserDestroyed(browser.get());
  RendererRoleState().browsers.erase(page_id);
}

gboolean OnPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer);

CefRefPtr<RBrowser> BrowserFor(WebKitWebPage* page) {
  guint64 id = webkit_web_page_get_id(page);
  if (RBrowser* existing = BrowserById(id)) return existing;
  CefRefPtr<RBrowser> browser = new RBrowser(page);
  RendererRoleState().browsers[id] = browser;
  g_object_weak_ref(G_OBJECT(page), OnPageGone, GSIZE_TO_POINTER(id));
  g_signal_connect(page, "user-message-received", G_CALLBACK(OnPageMessage), nullptr);
  if (auto handler = Handler()) handler->OnBrowserCreated(browser.get());
  return browser;
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) { BrowserFor(page); }

gboolean OnPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  CefRefPtr<RBrowser> browser = BrowserFor(page);
  if (auto handler = Handler())
    handler->OnProcessMessageReceived(browser.get(), PID_BROWSER, MessageFromUser(message));
  return TRUE;
}

void OnFrameGone(gpointer data, GObject*) {
  auto* key = static_cast<FrameKey*>(data);
  if (CefRefPtr<RBrowser> browser = BrowserById(key->page_id)) {
    auto it = browser->frames().find(key->frame_id);
    if (it != browser->frames().end()) {
      CefRefPtr<RFrame> frame = it->second;
      ReleaseContext(browser.get(), frame.get());
      frame->Detach();
      browser->frames().erase(it);
    }
  }
  delete key;
}

// The frame's record, watched until WebKit's frame goes away.
CefRefPtr<RFrame> FrameOf(RBrowser* browser, WebKitFrame* frame) {
  if (CefRefPtr<RFrame> known = browser->FrameFor(frame, false)) return known;
  CefRefPtr<RFrame> made = browser->FrameFor(frame, true);
  g_object_weak_ref(G_OBJECT(frame), OnFrameGone,
                    new FrameKey{browser->page_id(), made->GetIdentifier()});
  return made;
}

// A new document: the extensions run in its context, then the handler
// hears of it with the context entered.
void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
  CefRefPtr<RBrowser> browser = BrowserFor(page);
  CefRefPtr<RFrame> rframe = FrameOf(browser.get(), frame);
  ReleaseContext(browser.get(), rframe.get());

  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!ctx) return;
  CefRefPtr<RContext> context = new RContext(ctx, browser->page_id(), rframe->GetIdentifier());
  g_object_unref(ctx);
  rframe->context() = context;
  RendererRoleState().contexts[context->jsc()] = context;

  context->Enter();
  RunExtensions(context->jsc());
  if (auto handler = Handler()) handler->OnContextCreated(browser.get(), rframe.get(), context.get());
  context->Exit();
  WatchFocus(frame, browser->page_id(), rframe->GetIdentifier());
}

// Extensions may be registered only while the handler hears that WebKit
// is ready, as with the library.
void InitializeWebKit(RendererState& state) {
  if (!state.handler) return;
  state.registering_allowed = true;
  state.handler->OnWebKitInitialized();
  state.registering_allowed = false;
}

}  // namespace

int RunRenderer(CefRefPtr<CefApp> app) {
  WebKitWebExtension* extension = RendererExtension();
  if (!extension || CurrentRole() != Role::kNone) return 0;  // not inside a web process
  SetRole(Role::kRenderer);
  RendererState& state = RendererRoleState();
  state.app = app;
  state.handler = app ? app->GetRenderProcessHandler() : nullptr;
  state.focus_world = webkit_script_world_new_with_name("cef-focus");
  InitializeWebKit(state);
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowObjectCleared), nullptr);
  return 0;
}

}  // namespace cef_internal
