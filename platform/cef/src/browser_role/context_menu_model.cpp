/*
 * Builds the params the context-menu handler sees from WebKit's hit test, and keeps the menu
 * model's list of items. The model takes a reference on each original WebKit item while the item
 * is in the list, and releases it when the item is removed or the list is cleared.
 */
#include "src/browser_role/context_menu_model.h"

namespace cef_internal {

ContextMenuParamsImpl::ContextMenuParamsImpl(WebKitHitTestResult* hit,
                                             const std::string& page_url, int x, int y)
    : page_url_(page_url), x_(x), y_(y) {
  // Flags start as CM_TYPEFLAG_PAGE and gain one bit for each matching context; a link on an image
  // gives PAGE | LINK | MEDIA.
  if (webkit_hit_test_result_context_is_link(hit)) {
    flags_ |= CM_TYPEFLAG_LINK;
    const char* link = webkit_hit_test_result_get_link_uri(hit);
    link_url_ = link ? link : "";
  }
  if (webkit_hit_test_result_context_is_image(hit) || webkit_hit_test_result_context_is_media(hit))
    flags_ |= CM_TYPEFLAG_MEDIA;
  if (webkit_hit_test_result_context_is_selection(hit)) flags_ |= CM_TYPEFLAG_SELECTION;
  if (webkit_hit_test_result_context_is_editable(hit)) flags_ |= CM_TYPEFLAG_EDITABLE;
}

void MenuModelImpl::AddOriginal(int id, const std::wstring& label,
                                WebKitContextMenuItem* original) {
  // This reference is released by Clear or RemoveAt.
  if (original) g_object_ref(original);
  items_.push_back({id, label, original});
}

bool MenuModelImpl::Clear() {
  for (auto& item : items_)
    if (item.original) g_object_unref(item.original);
  items_.clear();
  return true;
}

bool MenuModelImpl::AddSeparator() {
  items_.push_back({-1, L"", nullptr});
  return true;
}

bool MenuModelImpl::AddItem(int command_id, const CefString& label) {
  items_.push_back({command_id, label.ToWString(), nullptr});
  return true;
}

bool MenuModelImpl::RemoveAt(int index) {
  if (!InRange(index)) return false;
  if (items_[index].original) g_object_unref(items_[index].original);
  items_.erase(items_.begin() + index);
  return true;
}

// An index out of range gives -1, the same id a separator has.
int MenuModelImpl::GetCommandIdAt(int index) { return InRange(index) ? items_[index].id : -1; }

CefString MenuModelImpl::GetLabelAt(int index) {
  return InRange(index) ? CefString(items_[index].label) : CefString();
}

// When ids are duplicated, the first index is returned, so Remove takes out only the first match.
int MenuModelImpl::GetIndexOf(int command_id) {
  for (int i = 0; i < GetCount(); ++i)
    if (items_[i].id == command_id) return i;
  return -1;
}

}  // namespace cef_internal
