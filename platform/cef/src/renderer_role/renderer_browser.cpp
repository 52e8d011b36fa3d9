/*
 * Answers browser queries from the frames_ map, whose records are found by WebKit frame or by id;
 * a browser whose page is detached reports no main frame and sends no messages.
 */
#include "src/renderer_role/renderer_browser.h"

#include "src/internal.h"

namespace cef_internal {

CefRefPtr<RFrame> RBrowser::FrameFor(WebKitFrame* frame, bool create) {
  for (auto& entry : frames_)
    if (entry.second->webkit() == frame) return entry.second;
  if (!create) return nullptr;
  // One counter serves every browser in the process, so frame ids start at 1 and grow with each
  // frame made; e.g. two pages creating frames in turn get 1, 2, 3.
  static int64_t next = 0;
  CefRefPtr<RFrame> made = new RFrame(frame, id_, ++next);
  frames_[made->GetIdentifier()] = made;
  return made;
}

bool RBrowser::IsSame(CefRefPtr<CefBrowser> that) {
  return that && that->GetIdentifier() == GetIdentifier();
}

CefRefPtr<CefFrame> RBrowser::GetMainFrame() {
  if (!page_) return nullptr;
  // The first valid main frame in id order; a detached main frame is skipped.
  for (auto& entry : frames_)
    if (entry.second->IsMain() && entry.second->IsValid()) return entry.second.get();
  return nullptr;
}

CefRefPtr<CefFrame> RBrowser::GetFrame(int64_t identifier) {
  auto it = frames_.find(identifier);
  return it == frames_.end() || !it->second->IsValid() ? nullptr : it->second.get();
}

void RBrowser::GetFrameIdentifiers(std::vector<int64_t>& identifiers) {
  identifiers.clear();
  // Lists every recorded id, including frames that are no longer valid.
  for (auto& entry : frames_) identifiers.push_back(entry.first);
}

// The renderer's end of the process-message transport.
bool RBrowser::SendProcessMessage(cef_process_id_t target_process,
                                  CefRefPtr<CefProcessMessage> message) {
  // Only the browser process is a target; no reply callback is given.
  if (!page_ || target_process != PID_BROWSER || !message) return false;
  webkit_web_page_send_message_to_view(page_, MessageToUser(message), nullptr, nullptr, nullptr);
  return true;
}

}  // namespace cef_internal
