// Process messages between the roles: WebKitUserMessages whose parameters
// are one byte string ("ay") holding the argument list. A list is its entry
// count (32 bits) and its entries; an entry is a tag byte and its value:
// 'N' null, 'B' one byte 0 or 1, 'I' a 32-bit integer, 'D' a double,
// 'S' a 64-bit byte count and the text's UTF-8 bytes (whole: a NUL character
// is text like any other), 'L' a nested list. Numbers are in the machine's
// own order: both ends run on the same machine. One flat byte string costs
// GLib and WebKit far less to write, carry and check than a tree of
// variants, and it is written once per message.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "src/internal.h"
#include "src/shared/list_value.h"
#include "src/shared/process_message.h"

namespace cef_internal {

namespace {

template <typename T>
void Append(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

void AppendList(std::string& out, CefRefPtr<CefListValue> list, int depth);

void AppendItem(std::string& out, CefRefPtr<CefListValue> list, size_t i, int depth) {
  switch (list->GetType(i)) {
    case VTYPE_BOOL:
      out.push_back('B');
      out.push_back(list->GetBool(i) ? 1 : 0);
      return;
    case VTYPE_INT:
      out.push_back('I');
      Append<int32_t>(out, list->GetInt(i));
      return;
    case VTYPE_DOUBLE:
      out.push_back('D');
      Append<double>(out, list->GetDouble(i));
      return;
    case VTYPE_STRING: {
      CefString text = list->GetString(i);
      const std::string& utf8 = text.utf8();
      out.push_back('S');
      Append<uint64_t>(out, utf8.size());
      out.append(utf8);
      return;
    }
    case VTYPE_LIST:
      if (depth < kMaxMessageDepth) {
        out.push_back('L');
        AppendList(out, list->GetList(i), depth + 1);
        return;
      }
      break;
    default: break;
  }
  out.push_back('N');
}

void AppendList(std::string& out, CefRefPtr<CefListValue> list, int depth) {
  size_t size = list ? list->GetSize() : 0;
  Append<uint32_t>(out, static_cast<uint32_t>(size));
  for (size_t i = 0; i < size; ++i) AppendItem(out, list, i, depth);
}

// Reads what the other role wrote; a renderer may be compromised, so every
// count and length is checked against what is left.
class Reader {
 public:
  Reader(const char* data, size_t size) : p_(data), left_(size) {}

  bool AtEnd() const { return left_ == 0; }

  template <typename T>
  bool Read(T* value) {
    if (left_ < sizeof(T)) return false;
    std::memcpy(value, p_, sizeof(T));
    p_ += sizeof(T), left_ -= sizeof(T);
    return true;
  }

  bool ReadList(CefRefPtr<ListValueImpl>* out, int depth) {
    uint32_t count = 0;
    if (depth > kMaxMessageDepth || !Read(&count)) return false;
    if (count > kMaxMessageEntries - entries_) return false;
    entries_ += count;
    CefRefPtr<ListValueImpl> list = new ListValueImpl();
    for (uint32_t i = 0; i < count; ++i) {
      if (!ReadItem(list.get(), i, depth)) return false;
    }
    *out = list;
    return true;
  }

 private:
  bool ReadItem(ListValueImpl* list, size_t i, int depth) {
    char tag = 0;
    if (!Read(&tag)) return false;
    switch (tag) {
      case 'N': return list->SetNull(i);
      case 'B': {
        uint8_t b = 0;
        return Read(&b) && b <= 1 && list->SetBool(i, b == 1);
      }
      case 'I': {
        int32_t n = 0;
        return Read(&n) && list->SetInt(i, n);
      }
      case 'D': {
        double d = 0;
        return Read(&d) && list->SetDouble(i, d);
      }
      case 'S': {
        uint64_t size = 0;
        if (!Read(&size) || size > left_) return false;
        std::string text(p_, static_cast<size_t>(size));
        p_ += size, left_ -= size;
        return list->PutString(i, CefString(std::move(text)));
      }
      case 'L': {
        CefRefPtr<ListValueImpl> nested;
        return ReadList(&nested, depth + 1) && list->PutList(i, nested.get());
      }
      default: return false;
    }
  }

  const char* p_;
  size_t left_;
  size_t entries_ = 0;  // announced so far, in every list
};

}  // namespace

GVariant* ListToVariant(CefRefPtr<CefListValue> list) {
  auto* bytes = new std::string();
  AppendList(*bytes, list, 0);
  // The variant takes the bytes as they are, without another copy.
  GBytes* data = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); },
                                            bytes);
  GVariant* variant = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, data, TRUE);
  g_bytes_unref(data);
  return variant;
}

CefRefPtr<CefListValue> ListFromVariant(GVariant* variant) {
  if (variant == nullptr || !g_variant_is_of_type(variant, G_VARIANT_TYPE_BYTESTRING))
    return CefListValue::Create();
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(variant, &size, 1));
  if (size > kMaxMessageBytes) return CefListValue::Create();
  Reader reader(data, data ? size : 0);
  CefRefPtr<ListValueImpl> list;
  // A message that does not read whole, or holds more than a message may,
  // arrives with an empty list.
  if (!reader.ReadList(&list, 0) || !reader.AtEnd()) return CefListValue::Create();
  return list.get();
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
