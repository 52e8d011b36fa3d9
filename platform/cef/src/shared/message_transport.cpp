// Process messages between the roles: WebKitUserMessages whose parameters
// carry the argument list. Each entry is a variant: "mv" with nothing for
// null, "b", "i", "d", "ay" for a string (its UTF-8 bytes, whole: a NUL
// character is text like any other), or "av" for a nested list.
#include <webkit2/webkit-web-extension.h>

#include <string>
#include <vector>

#include "src/internal.h"
#include "src/shared/list_value.h"
#include "src/shared/process_message.h"

namespace cef_internal {

namespace {

// The text's UTF-8 bytes go into the variant without another copy.
GVariant* StringToVariant(CefString&& text) {
  auto* owned = new CefString(std::move(text));
  const std::string& utf8 = owned->utf8();
  GBytes* bytes = g_bytes_new_with_free_func(utf8.data(), utf8.size(),
                                             [](gpointer p) { delete static_cast<CefString*>(p); },
                                             owned);
  GVariant* variant = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
  g_bytes_unref(bytes);
  return variant;
}

std::string StringFromVariant(GVariant* item) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(item, &size, 1));
  return data ? std::string(data, size) : std::string();
}

GVariant* ItemToVariant(CefRefPtr<CefListValue> list, size_t i) {
  switch (list->GetType(i)) {
    case VTYPE_BOOL: return g_variant_new_boolean(list->GetBool(i));
    case VTYPE_INT: return g_variant_new_int32(list->GetInt(i));
    case VTYPE_DOUBLE: return g_variant_new_double(list->GetDouble(i));
    case VTYPE_STRING: return StringToVariant(list->GetString(i));
    case VTYPE_LIST: return ListToVariant(list->GetList(i));
    default: return g_variant_new_maybe(G_VARIANT_TYPE_VARIANT, nullptr);
  }
}

const GVariantType* ListType() {
  static const GVariantType* type = G_VARIANT_TYPE("av");
  return type;
}

void StoreVariant(CefRefPtr<CefListValue> list, size_t i, GVariant* item) {
  // One look at the type's class first: every message carries several items.
  switch (g_variant_classify(item)) {
    case G_VARIANT_CLASS_BOOLEAN: list->SetBool(i, g_variant_get_boolean(item)); return;
    case G_VARIANT_CLASS_INT32: list->SetInt(i, g_variant_get_int32(item)); return;
    case G_VARIANT_CLASS_DOUBLE: list->SetDouble(i, g_variant_get_double(item)); return;
    case G_VARIANT_CLASS_STRING:
      list->SetString(i, CefString(std::string(g_variant_get_string(item, nullptr))));
      return;
    case G_VARIANT_CLASS_ARRAY:
      if (g_variant_is_of_type(item, G_VARIANT_TYPE_BYTESTRING)) {
        list->SetString(i, CefString(StringFromVariant(item)));
        return;
      }
      if (g_variant_is_of_type(item, ListType())) {
        list->SetList(i, ListFromVariant(item));
        return;
      }
      break;
    default: break;
  }
  list->SetNull(i);
}

}  // namespace

GVariant* ListToVariant(CefRefPtr<CefListValue> list) {
  size_t size = list ? list->GetSize() : 0;
  std::vector<GVariant*> items(size);
  for (size_t i = 0; i < size; ++i) items[i] = g_variant_new_variant(ItemToVariant(list, i));
  return g_variant_new_array(G_VARIANT_TYPE_VARIANT, items.data(), size);
}

CefRefPtr<CefListValue> ListFromVariant(GVariant* variant) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  if (variant == nullptr || !g_variant_is_of_type(variant, ListType())) return list;
  size_t n = g_variant_n_children(variant);
  for (size_t i = 0; i < n; ++i) {
    GVariant* boxed = g_variant_get_child_value(variant, i);
    GVariant* item = g_variant_get_variant(boxed);
    StoreVariant(list, i, item);
    g_variant_unref(item);
    g_variant_unref(boxed);
  }
  return list;
}

WebKitUserMessage* MessageToUser(CefRefPtr<CefProcessMessage> message) {
  GVariant* params = ListToVariant(message->GetArgumentList());
  return webkit_user_message_new(message->GetName().ToString().c_str(), params);
}

CefRefPtr<CefProcessMessage> MessageFromUser(WebKitUserMessage* message) {
  CefRefPtr<CefListValue> args = ListFromVariant(webkit_user_message_get_parameters(message));
  static_cast<ListValueImpl*>(args.get())->MakeReadOnly();
  return new ProcessMessageImpl(CefString(std::string(webkit_user_message_get_name(message))),
                                args);
}

}  // namespace cef_internal
