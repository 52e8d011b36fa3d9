/*
 * Turns frame navigation into script: LoadURL and LoadString build code that runs through
 * ExecuteJavaScript in the frame's current context, so they do nothing while the frame has no
 * valid context.
 */
#include "src/renderer_role/renderer_frame.h"

#include "src/internal.h"
#include "src/renderer_role/renderer_state.h"
#include "src/renderer_role/renderer_browser.h"

namespace cef_internal {

namespace {

// A script string literal of the text.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      g_snprintf(buf, sizeof(buf), "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

RFrame::RFrame(WebKitFrame* frame, guint64 page_id, int64_t id)
    : frame_(frame), page_id_(page_id), id_(id), main_(webkit_frame_is_main_frame(frame)) {}

void RFrame::LoadURL(const CefString& url) {
  ExecuteJavaScript("location.href = " + Quote(url.ToString()) + ";", CefString(), 0);
}

void RFrame::LoadString(const CefString& string_val, const CefString& url) {
  (void)url;
  ExecuteJavaScript(
      "document.open();document.write(" + Quote(string_val.ToString()) + ");document.close();",
      CefString(), 0);
}

void RFrame::ExecuteJavaScript(const CefString& code, const CefString& script_url,
                               int start_line) {
  if (!context_ || !context_->IsValid()) return;
  CefRefPtr<CefV8Value> retval;
  CefRefPtr<CefV8Exception> exception;
  // The result and any exception are discarded.
  context_->Eval(code, script_url, start_line, retval, exception);
}

// WebKit's URI is read only while the frame is attached.
CefString RFrame::GetURL() { return FromUtf8(frame_ ? webkit_frame_get_uri(frame_) : nullptr); }

CefRefPtr<CefBrowser> RFrame::GetBrowser() { return BrowserById(page_id_); }

}  // namespace cef_internal
