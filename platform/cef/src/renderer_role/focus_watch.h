// Focus changes of a frame's document, for the render-process handler's
// OnFocusedNodeChanged.
#pragma once

#include <webkit2/webkit-web-extension.h>

namespace cef_internal {

// Watches the frame's current document; call again for each new document.
void WatchFocus(WebKitFrame* frame, guint64 page_id, int64_t frame_id);

}  // namespace cef_internal
