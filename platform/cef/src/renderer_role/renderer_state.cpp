/*
 * Keeps one process-wide RendererState, created on first use and never freed, and looks up
 * browsers by page id.
 */
#include "src/renderer_role/renderer_state.h"

#include "src/renderer_role/renderer_browser.h"
#include "src/renderer_role/v8_context.h"

namespace cef_internal {

RendererState& RendererRoleState() {
  static auto* state = new RendererState();
  return *state;
}

RBrowser* BrowserById(guint64 page_id) {
  auto& browsers = RendererRoleState().browsers;
  auto it = browsers.find(page_id);
  // Null for an unknown page or one already erased when its page went away.
  return it == browsers.end() ? nullptr : it->second.get();
}

}  // namespace cef_internal
