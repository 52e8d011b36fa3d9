// The page's context menu as the client's context-menu handler sees it.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "include/cef_client.h"

namespace cef_internal {

// Context-menu params fixed at construction from WebKit's hit test, the page URL and the event
// coordinates.
class ContextMenuParamsImpl : public CefContextMenuParams {
 public:
  ContextMenuParamsImpl(WebKitHitTestResult* hit, const std::string& page_url, int x, int y);
  int GetXCoord() override { return x_; }
  int GetYCoord() override { return y_; }
  int GetTypeFlags() override { return flags_; }
  CefString GetLinkUrl() override { return link_url_; }
  CefString GetPageUrl() override { return page_url_; }
  // The frame URL is always the page URL.
  CefString GetFrameUrl() override { return page_url_; }
  // Selection text is always empty, even when the selection flag is set.
  CefString GetSelectionText() override { return CefString(); }
  bool IsEditable() override { return (flags_ & CM_TYPEFLAG_EDITABLE) != 0; }

 private:
  std::string page_url_;
  std::string link_url_;
  int x_, y_;
  // The constructor ORs its bits in on top of this page bit.
  int flags_ = CM_TYPEFLAG_PAGE;
  IMPLEMENT_REFCOUNTING(ContextMenuParamsImpl);
};

// The menu's items: command ids with labels, separators (-1), and WebKit's
// own items without a command id (0), which are kept as they are.
class MenuModelImpl : public CefMenuModel {
 public:
  // An id of -1 is a separator, 0 is WebKit's own item, and anything else is a command id.
  // original is set only on items taken from WebKit's menu, and it stays referenced while the item
  // is in the list.
  struct Item {
    int id;
    std::wstring label;
    WebKitContextMenuItem* original;
  };
  // Releases the references held on original items.
  ~MenuModelImpl() override { Clear(); }

  void AddOriginal(int id, const std::wstring& label, WebKitContextMenuItem* original);
  const std::vector<Item>& items() const { return items_; }

  bool Clear() override;
  int GetCount() override { return static_cast<int>(items_.size()); }
  bool AddSeparator() override;
  bool AddItem(int command_id, const CefString& label) override;
  // An unknown id gives index -1, so RemoveAt returns false.
  bool Remove(int command_id) override { return RemoveAt(GetIndexOf(command_id)); }
  bool RemoveAt(int index) override;
  int GetCommandIdAt(int index) override;
  CefString GetLabelAt(int index) override;
  int GetIndexOf(int command_id) override;

 private:
  // Valid indexes run from 0 to GetCount() - 1.
  bool InRange(int index) { return index >= 0 && index < GetCount(); }

  std::vector<Item> items_;
  IMPLEMENT_REFCOUNTING(MenuModelImpl);
};

}  // namespace cef_internal
