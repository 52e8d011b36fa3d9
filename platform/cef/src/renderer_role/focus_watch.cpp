/*
 * Tells the render-process handler when focus in a frame moves onto or away from an editable node.
 * WatchFocus gets the frame's context in the focus script world and wraps OnFocusReport as a
 * one-boolean JavaScript function that owns a heap FrameKey. It then evaluates the watcher script
 * and calls it with that function. The script reports on each focusin, and on focusout only when
 * focus leaves to no element. OnFocusReport turns each report into an OnFocusedNodeChanged call
 * for the matching browser and frame.
 */
#include "src/renderer_role/focus_watch.h"

#include <jsc/jsc.h>

#include "src/renderer_role/renderer_browser.h"
#include "src/renderer_role/renderer_state.h"

namespace cef_internal {

namespace {

// Reports focus changes of the frame's document; runs in a script world of
// its own, out of the page's reach.
const char kFocusWatcher[] = R"JS((function (report) {
  function editable(n) {
    if (!n || n.nodeType !== 1) return false;
    if (n.isContentEditable) return true;
    if (n.tagName === 'TEXTAREA') return !n.disabled;
    if (n.tagName !== 'INPUT') return false;
    var t = (n.getAttribute('type') || 'text').toLowerCase();
    return !n.disabled && ['text', 'password', 'search', 'email', 'url', 'tel', 'number',
        'date', 'datetime-local', 'month', 'time', 'week'].indexOf(t) >= 0;
  }
  window.addEventListener('focusin', function (e) { report(editable(e.target)); }, true);
  window.addEventListener('focusout', function (e) {
    if (!e.relatedTarget) report(false);
  }, true);
}))JS";

// The watcher knows only whether the node is editable.
class RNode : public CefDOMNode {
 public:
  // Only the editable flag carries information; the tag name is always empty.
  explicit RNode(bool editable) : editable_(editable) {}
  bool IsElement() override { return true; }
  bool IsEditable() override { return editable_; }
  CefString GetElementTagName() override { return CefString(); }

 private:
  bool editable_;
  IMPLEMENT_REFCOUNTING(RNode);
};

// Focus on a node reports it; focus leaving the document reports no node.
void OnFocusReport(gboolean editable, gpointer data) {
  // The FrameKey belongs to the JavaScript function and is deleted by its destroy callback.
  auto* key = static_cast<FrameKey*>(data);
  RBrowser* browser = BrowserById(key->page_id);
  auto handler = RendererRoleState().handler;
  // Reports for a browser that is gone, or with no handler set, are dropped.
  if (!browser || !handler) return;
  // Holds a reference to the browser while the handler runs.
  CefRefPtr<CefBrowser> keep = browser;
  // Focus on a non-editable node is reported as a null node, the same as focus leaving the
  // document.
  CefRefPtr<CefDOMNode> node = editable ? new RNode(true) : nullptr;
  handler->OnFocusedNodeChanged(browser, browser->GetFrame(key->frame_id), node);
}

void RunWatcher(JSCContext* ctx, JSCValue* report) {
  // A length of -1 makes the source read as a null-terminated string.
  JSCValue* watcher = jsc_context_evaluate(ctx, kFocusWatcher, -1);
  if (watcher && jsc_value_is_function(watcher)) {
    JSCValue* args[] = {report};
    JSCValue* r = jsc_value_function_callv(watcher, 1, args);
    if (r) g_object_unref(r);
  }
  // Clears any exception from evaluating or calling, so the context is not left with one pending.
  jsc_context_clear_exception(ctx);
  if (watcher) g_object_unref(watcher);
}

}  // namespace

void WatchFocus(WebKitFrame* frame, guint64 page_id, int64_t frame_id) {
  JSCContext* ctx =
      webkit_frame_get_js_context_for_script_world(frame, RendererRoleState().focus_world);
  // Without a context nothing is watched, and no FrameKey is allocated.
  if (!ctx) return;
  JSCValue* report = jsc_value_new_function(
      ctx, "report", G_CALLBACK(OnFocusReport), new FrameKey{page_id, frame_id},
      [](gpointer data) { delete static_cast<FrameKey*>(data); }, G_TYPE_NONE, 1, G_TYPE_BOOLEAN);
  RunWatcher(ctx, report);
  // Only this reference is released; the page's event listeners keep `report` reachable through
  // their closure.
  g_object_unref(report);
  g_object_unref(ctx);
}

}  // namespace cef_internal
