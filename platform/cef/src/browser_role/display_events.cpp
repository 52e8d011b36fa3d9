// Address, title and full-screen changes for the client's display handler,
// and the page's script dialogs for its dialog handler.
#include "src/browser_role/browser_impl.h"
#include "src/browser_role/browser_state.h"
#include "src/browser_role/view_signals.h"
#include "src/internal.h"

namespace cef_internal {

namespace {

cef_jsdialog_type_t DialogType(WebKitScriptDialog* dialog) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: return JSDIALOGTYPE_CONFIRM;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: return JSDIALOGTYPE_PROMPT;
    default: return JSDIALOGTYPE_ALERT;
  }
}

}  // namespace

void OnUriChanged(WebKitWebView* view, GParamSpec*, gpointer) {
  BrowserImpl* browser = FromView(view);
  if (!browser) return;
  if (auto handler = browser->client()->GetDisplayHandler())
    handler->OnAddressChange(browser, browser->GetMainFrame(), FromUtf8(webkit_web_view_get_uri(view)));
}

void OnTitleChanged(WebKitWebView* view, GParamSpec*, gpointer) {
  BrowserImpl* browser = FromView(view);
  if (!browser) return;
  if (auto handler = browser->client()->GetDisplayHandler())
    handler->OnTitleChange(browser, FromUtf8(webkit_web_view_get_title(view)));
}

gboolean OnFullscreen(WebKitWebView* view, gpointer data) {
  BrowserImpl* browser = FromView(view);
  if (!browser) return FALSE;
  if (auto handler = browser->client()->GetDisplayHandler())
    handler->OnFullscreenModeChange(browser, data != nullptr);
  return FALSE;
}

// The handler may answer the dialog itself (true), have it answered as
// cancelled (suppress) or leave it to WebKit's own dialog.
gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  BrowserImpl* browser = FromView(view);
  auto handler = browser ? browser->client()->GetJSDialogHandler() : nullptr;
  if (!handler) return FALSE;
  cef_jsdialog_type_t type = DialogType(dialog);
  const char* default_text =
      type == JSDIALOGTYPE_PROMPT ? webkit_script_dialog_prompt_get_default_text(dialog) : "";
  bool suppress = false;
  bool handled = handler->OnJSDialog(browser, FromUtf8(webkit_web_view_get_uri(view)), type,
                                     FromUtf8(webkit_script_dialog_get_message(dialog)),
                                     FromUtf8(default_text), nullptr, suppress);
  return suppress || handled ? TRUE : FALSE;
}

}  // namespace cef_internal
