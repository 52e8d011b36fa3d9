// Strings, value lists, process messages, command lines, Base64 and URI
// escaping: the parts both roles share.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <fstream>
#include <mutex>

#include "include/cef_command_line.h"
#include "include/cef_parser.h"
#include "include/cef_process_message.h"
#include "include/cef_values.h"
#include "src/internal.h"

// ---------------------------------------------------------------------------
// Text

std::wstring CefUtf8ToWide(const std::string& utf8) {
  // Decodes one sequence at a time. A bad lead byte, a missing or malformed continuation byte, an
  // overlong form, a surrogate or a value above U+10FFFF each yield one U+FFFD and advance a
  // single byte, so decoding picks up again at the very next byte.
  std::wstring out;
  out.reserve(utf8.size());
  size_t i = 0;
  const size_t n = utf8.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = 0;
    int extra = 0;
    // Lead byte patterns: 0xxxxxxx stands alone, 110xxxxx starts two bytes, 1110xxxx three and
    // 11110xxx four; a lone continuation byte or a byte of 0xF8 and above falls to the else
    // branch.
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, extra = 3;
    } else {
      out.push_back(L'\uFFFD');
      ++i;
      continue;
    }
    // The whole sequence must fit in the input. For a three-byte lead followed by only one more
    // byte, i + 2 equals n, so ok is false and the lead becomes U+FFFD.
    bool ok = i + static_cast<size_t>(extra) < n || extra == 0;
    // Each continuation byte must match 10xxxxxx and adds six bits. For E2 82 AC: cp starts at
    // 0x2, becomes (0x2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
    for (int k = 1; ok && k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest code point each length may encode. C0 80 decodes to 0, which is below kMin[1] =
    // 0x80, so that overlong form is rejected.
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(L'\uFFFD');
      ++i;
      continue;
    }
    // Every code point is stored as a single wchar_t, so characters above U+FFFF take one element,
    // not a surrogate pair.
    out.push_back(static_cast<wchar_t>(cp));
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

// Surrogates and values above U+10FFFF become U+FFFD first. Each code point is then written as one
// to four bytes according to its range; for example, 0x20AC goes to the three-byte branch and
// comes out as E2 82 AC.
std::string CefWideToUtf8(const std::wstring& wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t wc : wide) {
    uint32_t cp = static_cast<uint32_t>(wc);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Text passes through the two converters above, so invalid UTF-8 given to a CefString is kept with
// replacement characters in its place.
void CefString::FromString(const std::string& utf8) { str_ = CefUtf8ToWide(utf8); }
std::string CefString::ToString() const { return CefWideToUtf8(str_); }

// ---------------------------------------------------------------------------
// Value lists

namespace {

struct Value;
using ValuePtr = std::shared_ptr<Value>;

// One tagged slot. Only the member that matches type holds meaning, and a default-built Value is
// null.
struct Value {
  cef_value_type_t type = VTYPE_NULL;
  bool b = false;
  int i = 0;
  double d = 0;
  std::wstring s;
  CefRefPtr<CefListValue> list;
};

// Mutators return false once read_only_ is set; reads keep working. Each slot is held through a
// shared_ptr, and every write replaces the whole slot.
class ListValueImpl : public CefListValue {
 public:
  explicit ListValueImpl(bool read_only = false) : read_only_(read_only) {}

  void MakeReadOnly() { read_only_ = true; }

  bool IsValid() override { return true; }
  bool IsReadOnly() override { return read_only_; }
  // Deep copy: each slot is copied and nested lists are copied recursively, so the copy shares no
  // list with the source. The copy is writable even when the source is read-only.
  CefRefPtr<CefListValue> Copy() override {
    CefRefPtr<ListValueImpl> copy = new ListValueImpl();
    for (const auto& v : values_) {
      auto nv = std::make_shared<Value>(*v);
      if (nv->list) nv->list = nv->list->Copy();
      copy->values_.push_back(nv);
    }
    return copy.get();
  }
  // Growing appends null slots and shrinking drops the tail. For example, SetSize(4) on a
  // two-entry list leaves slots 2 and 3 as VTYPE_NULL.
  bool SetSize(size_t size) override {
    if (read_only_) return false;
    while (values_.size() < size) values_.push_back(std::make_shared<Value>());
    values_.resize(size);
    return true;
  }
  size_t GetSize() override { return values_.size(); }
  bool Clear() override {
    if (read_only_) return false;
    values_.clear();
    return true;
  }
  bool Remove(size_t index) override {
    if (read_only_ || index >= values_.size()) return false;
    values_.erase(values_.begin() + static_cast<long>(index));
    return true;
  }
  // An index past the end reports VTYPE_INVALID, which is different from a slot that holds null.
  cef_value_type_t GetType(size_t index) override {
    return index < values_.size() ? values_[index]->type : VTYPE_INVALID;
  }
  // The typed getters do not convert between types. They return false, 0 or empty when the index
  // is out of range or the slot holds another type; GetDouble alone also accepts an int slot.
  bool GetBool(size_t index) override {
    const Value* v = At(index, VTYPE_BOOL);
    return v ? v->b : false;
  }
  int GetInt(size_t index) override {
    const Value* v = At(index, VTYPE_INT);
    return v ? v->i : 0;
  }
  double GetDouble(size_t index) override {
    if (const Value* v = At(index, VTYPE_DOUBLE)) return v->d;
    if (const Value* v = At(index, VTYPE_INT)) return v->i;
    return 0;
  }
  CefString GetString(size_t index) override {
    const Value* v = At(index, VTYPE_STRING);
    return v ? CefString(v->s) : CefString();
  }
  CefRefPtr<CefListValue> GetList(size_t index) override {
    const Value* v = At(index, VTYPE_LIST);
    return v ? v->list : nullptr;
  }
  bool SetNull(size_t index) override { return Put(index, Value{}); }
  bool SetBool(size_t index, bool value) override {
    Value v;
    v.type = VTYPE_BOOL, v.b = value;
    return Put(index, v);
  }
  bool SetInt(size_t index, int value) override {
    Value v;
    v.type = VTYPE_INT, v.i = value;
    return Put(index, v);
  }
  bool SetDouble(size_t index, double value) override {
    Value v;
    v.type = VTYPE_DOUBLE, v.d = value;
    return Put(index, v);
  }
  bool SetString(size_t index, const CefString& value) override {
    Value v;
    v.type = VTYPE_STRING, v.s = value.ToWString();
    return Put(index, v);
  }
  // Stores a copy, so later changes to the caller's list do not show through. A null list is
  // refused.
  bool SetList(size_t index, CefRefPtr<CefListValue> value) override {
    if (!value) return false;
    Value v;
    v.type = VTYPE_LIST, v.list = value->Copy();
    return Put(index, v);
  }

 private:
  const Value* At(size_t index, cef_value_type_t type) const {
    if (index >= values_.size() || values_[index]->type != type) return nullptr;
    return values_[index].get();
  }
  // Writing past the end pads with null slots. SetInt(3, 7) on an empty list gives null, null,
  // null, 7.
  bool Put(size_t index, const Value& v) {
    if (read_only_) return false;
    while (values_.size() <= index) values_.push_back(std::make_shared<Value>());
    values_[index] = std::make_shared<Value>(v);
    return true;
  }

  bool read_only_;
  std::vector<ValuePtr> values_;
  IMPLEMENT_REFCOUNTING(ListValueImpl);
};

// The read-only state follows the argument list. Copy gives the new message a deep copy of the
// arguments.
class ProcessMessageImpl : public CefProcessMessage {
 public:
  ProcessMessageImpl(const CefString& name, CefRefPtr<CefListValue> args)
      : name_(name), args_(args) {}
  bool IsValid() override { return true; }
  bool IsReadOnly() override { return args_->IsReadOnly(); }
  CefRefPtr<CefProcessMessage> Copy() override {
    return new ProcessMessageImpl(name_, args_->Copy());
  }
  CefString GetName() override { return name_; }
  CefRefPtr<CefListValue> GetArgumentList() override { return args_; }

 private:
  CefString name_;
  CefRefPtr<CefListValue> args_;
  IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

}  // namespace

CefRefPtr<CefListValue> CefListValue::Create() { return new ListValueImpl(); }

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  return new ProcessMessageImpl(name, CefListValue::Create());
}

namespace cef_internal {

// Each entry is a variant: "mv" with nothing for null, "b", "i", "d", "s",
// or "av" for a nested list.
GVariant* ListToVariant(CefRefPtr<CefListValue> list) {
  // Each entry is boxed as "v" inside an "av" array. Types other than the five handled ones become
  // an empty maybe, and a null list gives an empty array.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
  size_t size = list ? list->GetSize() : 0;
  for (size_t i = 0; i < size; ++i) {
    GVariant* item = nullptr;
    switch (list->GetType(i)) {
      case VTYPE_BOOL:
        item = g_variant_new_boolean(list->GetBool(i));
        break;
      case VTYPE_INT:
        item = g_variant_new_int32(list->GetInt(i));
        break;
      case VTYPE_DOUBLE:
        item = g_variant_new_double(list->GetDouble(i));
        break;
      case VTYPE_STRING:
        // Strings travel as UTF-8.
        item = g_variant_new_string(list->GetString(i).ToString().c_str());
        break;
      case VTYPE_LIST:
        // A nested list recurses and yields an inner "av", which is then boxed like any other
        // entry.
        item = ListToVariant(list->GetList(i));
        break;
      default:
        item = g_variant_new_maybe(G_VARIANT_TYPE_VARIANT, nullptr);
        break;
    }
    // The builder takes over the floating item, so the item needs no unref here.
    g_variant_builder_add(&builder, "v", item);
  }
  return g_variant_builder_end(&builder);
}

// Input that is null or not an "av" gives an empty list rather than an error. Unknown entry types
// become null at the same index, so positions match the sender's. For example, [true, 3, "x"]
// comes back as bool, int and string in slots 0 to 2.
CefRefPtr<CefListValue> ListFromVariant(GVariant* variant) {
  CefRefPtr<ListValueImpl> list = new ListValueImpl();
  if (variant == nullptr || !g_variant_is_of_type(variant, G_VARIANT_TYPE("av"))) return list.get();
  size_t n = g_variant_n_children(variant);
  for (size_t i = 0; i < n; ++i) {
    GVariant* boxed = g_variant_get_child_value(variant, i);
    GVariant* item = g_variant_get_variant(boxed);
    if (g_variant_is_of_type(item, G_VARIANT_TYPE_BOOLEAN)) {
      list->SetBool(i, g_variant_get_boolean(item));
    } else if (g_variant_is_of_type(item, G_VARIANT_TYPE_INT32)) {
      list->SetInt(i, g_variant_get_int32(item));
    } else if (g_variant_is_of_type(item, G_VARIANT_TYPE_DOUBLE)) {
      list->SetDouble(i, g_variant_get_double(item));
    } else if (g_variant_is_of_type(item, G_VARIANT_TYPE_STRING)) {
      list->SetString(i, CefString(std::string(g_variant_get_string(item, nullptr))));
    } else if (g_variant_is_of_type(item, G_VARIANT_TYPE("av"))) {
      list->SetList(i, ListFromVariant(item));
    } else {
      list->SetNull(i);
    }
    // g_variant_get_child_value and g_variant_get_variant each return a reference, so both are
    // dropped for every entry.
    g_variant_unref(item);
    g_variant_unref(boxed);
  }
  return list.get();
}

WebKitUserMessage* MessageToUser(CefRefPtr<CefProcessMessage> message) {
  // The new message takes over the floating parameter variant.
  GVariant* params = ListToVariant(message->GetArgumentList());
  return webkit_user_message_new(message->GetName().ToString().c_str(), params);
}

CefRefPtr<CefProcessMessage> MessageFromUser(WebKitUserMessage* message) {
  CefRefPtr<CefListValue> args = ListFromVariant(webkit_user_message_get_parameters(message));
  // Received arguments become read-only, so a receiver cannot change them. The cast holds because
  // ListFromVariant always builds a ListValueImpl.
  static_cast<ListValueImpl*>(args.get())->MakeReadOnly();
  return new ProcessMessageImpl(CefString(std::string(webkit_user_message_get_name(message))),
                                args);
}

namespace {
// Process-wide globals. The command-line override is guarded by the mutex because ProcessArgv may
// be called from any thread.
Role g_role = Role::kNone;
WebKitWebExtension* g_extension = nullptr;
std::mutex g_command_line_mutex;
std::vector<std::string>* g_command_line_override = nullptr;
}  // namespace

Role CurrentRole() { return g_role; }
void SetRole(Role role) { g_role = role; }
void SetRendererExtension(WebKitWebExtension* extension) { g_extension = extension; }
WebKitWebExtension* RendererExtension() { return g_extension; }

// Replaces any earlier override. The arguments are copied into strings, so the caller's array need
// not outlive the call.
void SetGlobalCommandLine(int argc, const char* const* argv) {
  std::lock_guard<std::mutex> lock(g_command_line_mutex);
  delete g_command_line_override;
  g_command_line_override = new std::vector<std::string>(argv, argv + argc);
}

// The override is copied while the lock is held. Without an override, the arguments come from
// /proc/self/cmdline, which separates them with NUL bytes.
std::vector<std::string> ProcessArgv() {
  {
    std::lock_guard<std::mutex> lock(g_command_line_mutex);
    if (g_command_line_override) return *g_command_line_override;
  }
  std::vector<std::string> argv;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) argv.push_back(arg);
  return argv;
}

}  // namespace cef_internal

// ---------------------------------------------------------------------------
// Command lines

namespace {

// switches_ maps each name to its value, order_ keeps names in the order they were first added,
// and args_ keeps the positional arguments.
class CommandLineImpl : public CefCommandLine {
 public:
  bool IsValid() override { return true; }
  bool IsReadOnly() override { return false; }
  CefRefPtr<CefCommandLine> Copy() override {
    CefRefPtr<CommandLineImpl> copy = new CommandLineImpl();
    copy->program_ = program_;
    copy->switches_ = switches_;
    copy->order_ = order_;
    copy->args_ = args_;
    return copy.get();
  }
  // argv[0] becomes the program; null entries are read as empty strings.
  void InitFromArgv(int argc, const char* const* argv) override {
    Reset();
    if (argc <= 0 || argv == nullptr) return;
    program_ = CefString(std::string(argv[0] ? argv[0] : ""));
    for (int i = 1; i < argc; ++i) Parse(CefString(std::string(argv[i] ? argv[i] : "")));
  }
  // Splits on spaces and tabs outside quotes. A double quote toggles quoting and is dropped, but
  // it marks a token as present, so "" yields an empty argument. For example, app "a b" --x=1
  // gives program app, argument a b and switch x with value 1.
  void InitFromString(const CefString& command_line) override {
    Reset();
    std::vector<std::wstring> parts;
    std::wstring current;
    bool quoted = false, have = false;
    for (wchar_t c : command_line.ToWString()) {
      if (c == L'"') {
        quoted = !quoted;
        have = true;
      } else if ((c == L' ' || c == L'\t') && !quoted) {
        if (have) parts.push_back(current);
        current.clear();
        have = false;
      } else {
        current.push_back(c);
        have = true;
      }
    }
    if (have) parts.push_back(current);
    if (parts.empty()) return;
    program_ = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) Parse(parts[i]);
  }
  void Reset() override {
    program_.clear();
    switches_.clear();
    order_.clear();
    args_.clear();
  }
  // The program comes first, then every switch in first-added order as --name or --name=value,
  // then the arguments. Switches therefore always come before arguments, whatever order they were
  // parsed in.
  void GetArgv(std::vector<CefString>& argv) override {
    argv.clear();
    argv.push_back(program_);
    for (const auto& name : order_) {
      const std::wstring& value = switches_[name].ToWString();
      argv.push_back(CefString(L"--" + name.ToWString() + (value.empty() ? L"" : L"=" + value)));
    }
    for (const auto& a : args_) argv.push_back(a);
  }
  // Joins with single spaces and quotes only empty items or items that contain a space. For
  // example, {app, a b, empty} gives: app "a b" "".
  CefString GetCommandLineString() override {
    std::vector<CefString> argv;
    GetArgv(argv);
    std::wstring text;
    for (size_t i = 0; i < argv.size(); ++i) {
      if (i) text += L" ";
      const std::wstring& a = argv[i].ToWString();
      if (a.find(L' ') != std::wstring::npos || a.empty())
        text += L"\"" + a + L"\"";
      else
        text += a;
    }
    return text;
  }
  CefString GetProgram() override { return program_; }
  void SetProgram(const CefString& program) override { program_ = program; }
  bool HasSwitches() override { return !switches_.empty(); }
  bool HasSwitch(const CefString& name) override { return switches_.count(name) != 0; }
  CefString GetSwitchValue(const CefString& name) override {
    auto it = switches_.find(name);
    return it == switches_.end() ? CefString() : it->second;
  }
  void GetSwitches(SwitchMap& switches) override { switches = switches_; }
  void AppendSwitch(const CefString& name) override { AppendSwitchWithValue(name, CefString()); }
  // Appending a switch that already exists updates its value but keeps its first position in
  // order_.
  void AppendSwitchWithValue(const CefString& name, const CefString& value) override {
    if (!switches_.count(name)) order_.push_back(name);
    switches_[name] = value;
  }
  bool HasArguments() override { return !args_.empty(); }
  void GetArguments(ArgumentList& arguments) override { arguments = args_; }
  void AppendArgument(const CefString& argument) override { args_.push_back(argument); }

 private:
  // "--name=value", "--name" or "-name"; anything else is an argument.
  void Parse(const CefString& item) {
    std::wstring a = item.ToWString();
    // "-v" gives switch v; "--a=b=c" gives switch a with value "b=c", split at the first '='; a
    // bare "-" or "--" stays an argument.
    size_t dashes = a.compare(0, 2, L"--") == 0 ? 2 : (a.compare(0, 1, L"-") == 0 ? 1 : 0);
    if (dashes == 0 || a.size() == dashes) {
      args_.push_back(item);
      return;
    }
    std::wstring body = a.substr(dashes);
    size_t eq = body.find(L'=');
    if (eq == std::wstring::npos)
      AppendSwitch(body);
    else
      AppendSwitchWithValue(body.substr(0, eq), body.substr(eq + 1));
  }

  CefString program_;
  SwitchMap switches_;
  std::vector<CefString> order_;
  ArgumentList args_;
  IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

}  // namespace

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CommandLineImpl(); }

namespace cef_internal {
std::vector<std::string> ProcessArgv();
}

// Built fresh from ProcessArgv on each call, so changes to the returned object are not seen by
// later calls.
CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
  std::vector<std::string> argv = cef_internal::ProcessArgv();
  std::vector<const char*> raw;
  for (const auto& a : argv) raw.push_back(a.c_str());
  CefRefPtr<CefCommandLine> line = CreateCommandLine();
  line->InitFromArgv(static_cast<int>(raw.size()), raw.data());
  return line;
}

std::wstring CefProcessCommandLineText() {
  return CefCommandLine::GetGlobalCommandLine()->GetCommandLineString().ToWString();
}

// ---------------------------------------------------------------------------
// Base64 and URI escaping

CefString CefBase64Encode(const void* data, size_t data_size) {
  // GLib allocates the encoded text, so it is freed once it has been copied into the CefString.
  gchar* encoded = g_base64_encode(static_cast<const guchar*>(data), data_size);
  CefString out(std::string(encoded ? encoded : ""));
  g_free(encoded);
  return out;
}

// Letters, digits and -_.!~*'() are kept; every other byte of the UTF-8 text becomes %XX in
// upper-case hex. For example, "a b/é" gives "a%20b%2F%C3%A9", or "a+b%2F%C3%A9" when use_plus is
// set.
CefString CefURIEncode(const CefString& text, bool use_plus) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string in = text.ToString();
  std::string out;
  out.reserve(in.size() * 3);
  for (unsigned char c : in) {
    if (g_ascii_isalnum(c) || std::strchr("-_.!~*'()", c) != nullptr) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && use_plus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return CefString(out);
}

CefString CefURIDecode(const CefString& text, bool convert_to_utf8, int unescape_rule) {
  (void)convert_to_utf8, (void)unescape_rule;
  std::string in = text.ToString();
  // When GLib rejects an escape such as "%zz" it returns null, and the text then comes back
  // unchanged. GLib leaves '+' as it is.
  gchar* decoded = g_uri_unescape_string(in.c_str(), nullptr);
  CefString out(std::string(decoded ? decoded : in.c_str()));
  g_free(decoded);
  return out;
}
