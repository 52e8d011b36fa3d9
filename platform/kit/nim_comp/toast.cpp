/*
 * A self-deleting popup notification. Popup creates the window, builds it from an inline skin,
 * shows it centred and kept above other windows, and can arm a GLib timeout that closes it. Both
 * the close button and the timeout close it with code 1. When the native window is finished, the
 * stored callback runs after the object has been deleted.
 */
#include "kit/nim_comp/toast.h"

#include <gtk/gtk.h>

#include "kit/ui/label.h"
#include "win32/window/window_host.h"

namespace nim_comp {

std::string Toast::SkinXmlText() const {
  return R"(<Window size="380,96">
  <VBox bkcolor="#F2333740" bordercolor="#FF1E2126" bordersize="1">
    <HBox height="26">
      <Control/>
      <Button name="close_btn" width="26" height="26" text="×" textcolor="#FFDDDDDD" hotcolor="#40FFFFFF"/>
    </HBox>
    <Label name="content" textcolor="#FFFFFFFF" align="center" textpadding="12,0,12,0" height="stretch"/>
    <Control height="26"/>
  </VBox>
</Window>)";
}

void Toast::OnSkinLoaded() {
  if (auto* label = dynamic_cast<ui::Label*>(ControlByName(L"content"))) label->ChangeText(content_);
  if (ui::Control* close = ControlByName(L"close_btn")) {
    close->AttachClick(ToWeakCallback([this](ui::EventArgs*) {
      CloseWithCode(1);
      return true;
    }));
  }
}

void Toast::OnFinalMessage(HWND hwnd) {
  // The callback is moved out first because the base call deletes this, so the member no longer
  // exists by the time the callback runs.
  std::function<void()> closed = std::move(closed_callback_);
  WindowEx::OnFinalMessage(hwnd);  // deletes this
  if (closed) closed();
}

Toast* Toast::Popup(const std::wstring& content, int duration, HWND parent) {
  auto* toast = new Toast();
  toast->content_ = content;
  toast->duration_ = duration;
  HWND hwnd = toast->CreateNativeWindow(parent, L"Toast", WS_POPUP, WS_EX_TOOLWINDOW, true, ui::UiRect());
  if (!hwnd) {
    delete toast;
    return nullptr;
  }
  if (GtkWidget* widget = GetWindowWidget(hwnd)) {
    gtk_window_set_type_hint(GTK_WINDOW(widget), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    gtk_window_set_keep_above(GTK_WINDOW(widget), TRUE);
  }
  toast->MoveToCenter();
  toast->ShowOrHide(true, false);
  if (duration > 0) {
    auto* weak = new std::weak_ptr<nbase::WeakFlag>(toast->GetWeakFlag());
    struct Pending {
      Toast* toast;
      std::weak_ptr<nbase::WeakFlag> alive;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(duration),
        [](gpointer data) -> gboolean {
          auto* pending = static_cast<Pending*>(data);
          // The weak flag dies with the toast, so a toast already closed by its button is left
          // alone when the timer fires.
          if (!pending->alive.expired()) pending->toast->CloseWithCode(1);
          return G_SOURCE_REMOVE;
        },
        new Pending{toast, *weak}, [](gpointer data) { delete static_cast<Pending*>(data); });
    delete weak;
  }
  return toast;
}

}  // namespace nim_comp
