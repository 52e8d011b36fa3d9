// MessageBoxW as a toolkit window: shown modal to its owner (the owner is
// disabled), answered with the mouse or the keyboard (Enter: the focused
// button, the default one at first; Esc: Cancel, or OK when there is no
// Cancel; Tab: the next button), run in a nested message loop.
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "kit/ui/global_resources.h"
#include "kit/ui/label.h"
#include "kit/ui/message_box_window.h"
#include "kit/ui/skin_util.h"
#include "kit/ui/window_impl_base.h"
#include "win32/dialog/message_box.h"
#include "win32/window/window_host.h"

namespace ui {

namespace {

// The thread that called InstallKitMessageBox. ShowInProcess declines calls made from any other
// thread.
std::thread::id g_ui_thread;

// Markup-escapes the UTF-8 text, so quotes, ampersands and angle brackets cannot break the XML
// attribute it is pasted into.
std::string Escape(const std::wstring& text) {
  gchar* escaped = g_markup_escape_text(win32::WideToUtf8(text).c_str(), -1);
  std::string result = escaped;
  g_free(escaped);
  return result;
}

// Height of `text` wrapped to `width` pixels in the default font.
int WrappedHeight(const std::wstring& text, int width) {
  // The 1x1 surface only gives pango a cairo context to lay text out on. Nothing is drawn.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  FontInfo font = GlobalResources::FontById(L"");
  PangoFontDescription* description = pango_font_description_new();
  // An empty font name falls back to Sans. The listed families follow as fallbacks for glyphs the
  // first one lacks.
  std::string family = win32::WideToUtf8(font.name.empty() ? L"Sans" : font.name) + ",Noto Sans CJK SC,Sans";
  pango_font_description_set_family(description, family.c_str());
  // The font size is taken as absolute pixels, at least 1.
  pango_font_description_set_absolute_size(description, std::max(1, font.size) * PANGO_SCALE);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  std::string utf8 = win32::WideToUtf8(text);
  pango_layout_set_text(layout, utf8.c_str(), -1);
  // Pango widths are in PANGO_SCALE units. Word-char wrapping breaks between words and splits a
  // word only when it is too long for the line.
  pango_layout_set_width(layout, width * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return h;
}

class MessageBoxWnd : public WindowImplBase {
 public:
  MessageBoxWnd(std::wstring text, std::wstring caption, UINT type)
      : text_(std::move(text)), caption_(std::move(caption)), type_(type) {}

  std::wstring WindowClassName() const override { return L"QuorvexMessageBox"; }
  std::wstring SkinFolderName() const override { return L""; }
  std::wstring SkinFileName() const override { return L""; }
  int QueryEscapePolicy() override { return 1; }

  std::string SkinXmlText() const override {
    // The low nibble of the type holds the button set and the next nibble the icon. Any icon bit
    // makes room for the icon label.
    bool cancel = (type_ & 0xF) == MB_OKCANCEL;
    bool icon = (type_ & 0xF0) != 0;
    // The text column loses 46 pixels when an icon label sits beside it.
    int text_width = icon ? 270 : 316;
    // Window height is the text height plus 32 for the caption row, 36 for the 18+18 vertical
    // padding and 56 for the button row. Example: wrapped height 50 gives 58, so the window is 182
    // high. Short text still gets 40.
    int text_height = std::max(40, WrappedHeight(text_, text_width) + 8);
    std::string xml = "<Window size=\"360," + std::to_string(text_height + 32 + 36 + 56) +
                      "\" caption=\"0,0,0,32\">"
                      "<VBox bkcolor=\"#FFFFFFFF\" bordercolor=\"#FF9AA4B0\" bordersize=\"1\">"
                      "<HBox height=\"32\" bkcolor=\"#FF2D6CDF\" padding=\"12,0,12,0\">"
                      "<Label name=\"caption\" textcolor=\"#FFFFFFFF\" text=\"" +
                      Escape(caption_) +
                      "\"/></HBox>"
                      "<HBox padding=\"22,18,22,18\" childmargin=\"14\">";
    if (icon) {
      xml += "<Label name=\"icon\" width=\"32\" height=\"32\" bkcolor=\"#FF2D6CDF\" textcolor=\"#FFFFFFFF\" "
             "align=\"center\" text=\"" +
             std::string((type_ & 0xF0) == MB_ICONINFORMATION ? "i" : "!") + "\"/>";
    }
    xml += "<Label name=\"text\" singleline=\"false\" textcolor=\"#FF1F2329\" text=\"" + Escape(text_) +
           "\"/></HBox>"
           "<HBox height=\"56\" padding=\"0,10,16,14\" childmargin=\"10\"><Control/>"
           "<Button name=\"btnOK\" width=\"84\" bkcolor=\"#FF2D6CDF\" hotcolor=\"#FF4A84F0\" "
           "textcolor=\"#FFFFFFFF\" text=\"确定\"/>";
    if (cancel) {
      xml += "<Button name=\"btnCancel\" width=\"84\" bkcolor=\"#FFE8EBEF\" hotcolor=\"#FFD8DCE2\" "
             "textcolor=\"#FF1F2329\" text=\"取消\"/>";
    }
    xml += "</HBox></VBox></Window>";
    return xml;
  }

  void OnSkinLoaded() override {
    // Both buttons are tried. The Cancel lookup finds nothing in an MB_OK box and is skipped.
    for (auto* name : {L"btnOK", L"btnCancel"}) {
      Control* button = ControlByName(name);
      if (!button) continue;
      int answer = std::wstring(name) == L"btnOK" ? IDOK : IDCANCEL;
      // Click and Return both answer with the same code. The callback is wrapped by
      // ToWeakCallback, tying it to this window's weak flag.
      auto answer_with = ToWeakCallback([this, answer](EventArgs*) {
        Answer(answer);
        return true;
      });
      button->AttachClick(answer_with);
      button->AttachReturn(answer_with);
    }
  }

  LRESULT OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    // Esc answers Cancel when there is a Cancel button, else OK, and the key goes no further.
    if (msg == WM_KEYDOWN && wparam == VK_ESCAPE) {
      Answer(ControlByName(L"btnCancel") ? IDCANCEL : IDOK);
      return 0;
    }
    return WindowImplBase::OnWindowMessage(msg, wparam, lparam);
  }

  LRESULT OnCloseMessage(UINT, WPARAM, LPARAM, BOOL& handled) override {
    // Closed by the window manager: as Esc.
    if (answer_ == 0) answer_ = ControlByName(L"btnCancel") ? IDCANCEL : IDOK;
    // The close is marked handled, so the window is not destroyed here. Waking the loop lets
    // ShowInProcess read the answer and destroy the window itself.
    handled = TRUE;
    WakeModalLoops();
    return 0;
  }

  void FocusDefaultButton() {
    // MB_DEFBUTTON2 only counts when a Cancel button exists. Otherwise OK gets the focus.
    bool second = (type_ & 0xF00) == MB_DEFBUTTON2 && ControlByName(L"btnCancel");
    if (Control* button = ControlByName(second ? L"btnCancel" : L"btnOK")) button->TakeFocus();
  }

  void Answer(int answer) {
    // The first answer wins. Later clicks or keys only wake the loop again.
    if (answer_ == 0) answer_ = answer;
    WakeModalLoops();
  }

  int answer() const { return answer_; }

 private:
  std::wstring text_;
  std::wstring caption_;
  UINT type_;
  int answer_ = 0;
};

int ShowInProcess(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, bool* handled) {
  *handled = false;
  UINT buttons = type & 0xF;
  // Returning with `handled` false leaves the box to the caller's other path. This covers a
  // toolkit that is not started, a call from a thread other than the UI thread, or a button set
  // other than OK or OK/Cancel.
  if (!GlobalResources::IsStarted() || std::this_thread::get_id() != g_ui_thread ||
      (buttons != MB_OK && buttons != MB_OKCANCEL)) {
    return 0;
  }
  // Null text becomes empty and a null caption becomes "Error".
  auto* box = new MessageBoxWnd(text ? text : L"", caption ? caption : L"Error", type);
  // Only a live window of this process becomes the owner. Any other owner is dropped.
  HWND owner_window = IsWindow(owner) && IsLocalWindow(owner) ? owner : nullptr;
  HWND hwnd = box->CreateNativeWindow(owner_window, caption ? caption : L"Error", WS_POPUP | WS_CAPTION,
                                      WS_EX_TOOLWINDOW, false, UiRect());
  if (!hwnd) {
    delete box;
    return 0;
  }
  *handled = true;
  // The weak flag expires if the window object is destroyed during the loop. The code reads it
  // before touching `box` again.
  std::weak_ptr<nbase::WeakFlag> alive = box->GetWeakFlag();
  if (GtkWidget* widget = GetWindowWidget(hwnd)) {
    gtk_window_set_type_hint(GTK_WINDOW(widget), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_keep_above(GTK_WINDOW(widget), TRUE);
  }
  // The owner is re-enabled afterwards only if this call disabled it. An owner that was already
  // disabled stays as it was.
  bool disabled_owner = owner_window && IsWindowEnabled(owner_window);
  if (disabled_owner) EnableWindow(owner_window, FALSE);
  box->MoveToCenter();
  box->ShowOrHide(true, true);
  box->FocusDefaultButton();
  // The nested loop runs until an answer is set or the window is gone.
  RunModalLoop([&] { return alive.expired() || box->answer() != 0; });
  // A window destroyed before answering counts as Cancel.
  int answer = alive.expired() ? IDCANCEL : box->answer();
  if (answer == 0) answer = IDCANCEL;  // the loop was ended by WM_QUIT
  // The owner may have been destroyed while the box was up, so it is checked again before being
  // re-enabled and brought forward.
  if (disabled_owner && IsWindow(owner_window)) {
    EnableWindow(owner_window, TRUE);
    SetForegroundWindow(owner_window);
  }
  // The window is destroyed only if it still exists. Destroying it is what releases `box`.
  if (!alive.expired()) DestroyWindow(hwnd);
  return answer;
}

}  // namespace

void InstallKitMessageBox() {
  // Must be called on the UI thread, since only calls from this thread are taken over.
  g_ui_thread = std::this_thread::get_id();
  SetMessageBoxInProcessHandler(&ShowInProcess);
}

}  // namespace ui
