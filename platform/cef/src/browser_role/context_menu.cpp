// The page's context menu: WebKit's items become a menu model that the
// client's context-menu handler may change; the menu shown is rebuilt from
// it, and its commands go through the handler before the built-in action.
#include "src/browser_role/browser_impl.h"
#include "src/browser_role/browser_state.h"
#include "src/browser_role/context_menu_model.h"
#include "src/browser_role/view_signals.h"

namespace cef_internal {

namespace {

// The built-in items that have command ids of their own.
struct StockItem {
  WebKitContextMenuAction action;
  int id;
  const char* label;
};
// Maps WebKit's stock actions to command ids and labels; an item whose action is not listed here
// enters the model with id 0 and no label.
const StockItem kStockItems[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, MENU_ID_BACK, "Back"},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, MENU_ID_FORWARD, "Forward"},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, MENU_ID_RELOAD, "Reload"},
    {WEBKIT_CONTEXT_MENU_ACTION_STOP, MENU_ID_STOPLOAD, "Stop"},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, MENU_ID_CUT, "Cut"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, MENU_ID_COPY, "Copy"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, MENU_ID_PASTE, "Paste"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, MENU_ID_DELETE, "Delete"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, MENU_ID_SELECT_ALL, "Select All"},
};

// The built-in action of a command the handler left to the library.
void RunStockCommand(WebKitWebView* view, int id) {
  // An id with no case here does nothing. The reload-without-cache, undo and redo cases have no
  // row in kStockItems, so they are reached only through ids the handler adds itself.
  switch (id) {
    case MENU_ID_BACK: webkit_web_view_go_back(view); break;
    case MENU_ID_FORWARD: webkit_web_view_go_forward(view); break;
    case MENU_ID_RELOAD: webkit_web_view_reload(view); break;
    case MENU_ID_RELOAD_NOCACHE: webkit_web_view_reload_bypass_cache(view); break;
    case MENU_ID_STOPLOAD: webkit_web_view_stop_loading(view); break;
    case MENU_ID_UNDO: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_UNDO); break;
    case MENU_ID_REDO: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_REDO); break;
    case MENU_ID_CUT: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT); break;
    case MENU_ID_COPY: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY); break;
    case MENU_ID_PASTE: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE); break;
    case MENU_ID_DELETE: webkit_web_view_execute_editing_command(view, "Delete"); break;
    case MENU_ID_SELECT_ALL:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    default: break;
  }
}

// The data of one menu item's activate handler. Its references keep the browser and the params
// alive until the connection is torn down and FreeMenuCommand deletes it.
struct MenuCommand {
  CefRefPtr<BrowserImpl> browser;
  CefRefPtr<CefContextMenuParams> params;
  int id;
};

void OnMenuAction(GSimpleAction*, GVariant*, gpointer data) {
  auto* command = static_cast<MenuCommand*>(data);
  BrowserImpl* browser = command->browser.get();
  // The menu can be activated after its browser has closed; in that case nothing runs.
  if (browser->closed()) return;
  bool handled = false;
  if (auto handler = browser->client()->GetContextMenuHandler())
    handled = handler->OnContextMenuCommand(browser, browser->GetMainFrame(), command->params,
                                            command->id, EVENTFLAG_NONE);
  // The built-in action runs only when there is no handler or when its OnContextMenuCommand
  // returns false.
  if (!handled) RunStockCommand(browser->view(), command->id);
}

void FreeMenuCommand(gpointer data, GClosure*) { delete static_cast<MenuCommand*>(data); }

// Separators become -1 items. Every other item keeps its WebKit item, with the mapped id and label
// when its stock action is in kStockItems, and otherwise with id 0 and an empty label.
CefRefPtr<MenuModelImpl> ModelOf(WebKitContextMenu* menu) {
  CefRefPtr<MenuModelImpl> model = new MenuModelImpl();
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      model->AddSeparator();
      continue;
    }
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    const StockItem* stock = nullptr;
    for (const auto& s : kStockItems)
      if (s.action == action) stock = &s;
    model->AddOriginal(stock ? stock->id : 0, CefString(stock ? stock->label : "").ToWString(),
                       item);
  }
  return model;
}

WebKitContextMenuItem* CommandItem(BrowserImpl* browser, CefRefPtr<CefContextMenuParams> params,
                                   const MenuModelImpl::Item& item) {
  // Each command gets an action of its own, named from its id; for example, id 100 gives
  // "cef-menu-100".
  std::string name = "cef-menu-" + std::to_string(item.id);
  GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
  // FreeMenuCommand deletes the MenuCommand when this connection is destroyed along with the
  // action.
  g_signal_connect_data(action, "activate", G_CALLBACK(OnMenuAction),
                        new MenuCommand{browser, params, item.id}, FreeMenuCommand,
                        static_cast<GConnectFlags>(0));
  // The label comes from the model, so the menu shows any label the handler changed, even on stock
  // items.
  std::string label = CefString(item.label).ToString();
  WebKitContextMenuItem* out =
      webkit_context_menu_item_new_from_gaction(G_ACTION(action), label.c_str(), nullptr);
  // Drops this function's reference; the returned item keeps the action.
  g_object_unref(action);
  return out;
}

// Items with a command id go through the handler's OnContextMenuCommand;
// WebKit's other items stay as they are.
void RebuildMenu(WebKitContextMenu* menu, BrowserImpl* browser,
                 CefRefPtr<CefContextMenuParams> params, CefRefPtr<MenuModelImpl> model) {
  // Items are collected into a list first because remove_all drops the menu's hold on WebKit's own
  // items. The model's references keep those items alive until they are appended again.
  std::vector<WebKitContextMenuItem*> rebuilt;
  for (const auto& item : model->items()) {
    // An id of -1 gives a fresh separator, any other nonzero id a command item, and 0 the original
    // WebKit item. A 0 item without an original, as from AddItem(0, ...), is dropped.
    if (item.id == -1)
      rebuilt.push_back(webkit_context_menu_item_new_separator());
    else if (item.id != 0)
      rebuilt.push_back(CommandItem(browser, params, item));
    else if (item.original)
      rebuilt.push_back(item.original);  // the model keeps its reference
  }
  webkit_context_menu_remove_all(menu);
  for (auto* item : rebuilt) webkit_context_menu_append(menu, item);
}

}  // namespace

gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                       WebKitHitTestResult* hit, gpointer) {
  // When the view has no browser, or the browser's client has no handler, WebKit's menu is left
  // untouched.
  BrowserImpl* browser = FromView(view);
  auto handler = browser ? browser->client()->GetContextMenuHandler() : nullptr;
  if (!handler) return FALSE;
  double x = 0, y = 0;
  // Without an event the coordinates stay 0,0.
  if (event) gdk_event_get_coords(event, &x, &y);
  const char* uri = webkit_web_view_get_uri(view);
  CefRefPtr<CefContextMenuParams> params =
      new ContextMenuParamsImpl(hit, uri ? uri : "", static_cast<int>(x), static_cast<int>(y));
  CefRefPtr<MenuModelImpl> model = ModelOf(menu);
  // The handler may add, remove or clear items in the model before the menu is rebuilt from it.
  handler->OnBeforeContextMenu(browser, browser->GetMainFrame(), params, model.get());
  if (model->GetCount() == 0) return TRUE;  // no menu at all
  RebuildMenu(menu, browser, params, model);
  // FALSE lets WebKit show the rebuilt menu; returning TRUE above suppresses it.
  return FALSE;
}

}  // namespace cef_internal
