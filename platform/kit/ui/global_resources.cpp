/*
 * Holds the toolkit's process-wide resources and turns skin XML into control trees. Startup
 * initialises GTK, then fills one shared Resources record from the language's string table and the
 * root's global.xml; the lookup functions read that record afterwards. ParseXml builds an XmlNode
 * tree with GMarkup, and SkinBuilder walks it: each element becomes a control through the
 * builder's callback, the built-in names or the global callback, then gets its class and own
 * attributes, and Boxes recurse into their children. Include elements read other files, whose
 * canonical paths SkinBuilder keeps on a stack to stop self-inclusion and runaway depth. Font,
 * Class and TextColor elements met anywhere register in the shared tables.
 */
#include "kit/ui/global_resources.h"

#include <gtk/gtk.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>

#include "kit/nbase/file_util.h"
#include "kit/ui/label.h"
#include "kit/ui/message_box_window.h"
#include "kit/ui/rich_edit.h"
#include "kit/ui/skin_builder.h"
#include "kit/ui/skin_util.h"
#include "kit/ui/window.h"
#include "kit/ui/window_impl_base.h"
#include "win32/base/posix_io.h"

namespace ui {

namespace {

// Process-wide state behind GlobalResources; started becomes true only at the end of a successful
// Startup, after the strings and global.xml have been loaded.
struct Resources {
  bool started = false;
  std::wstring root;
  std::wstring language;
  CreateControlCallback callback;
  std::map<std::wstring, std::wstring> strings;
  std::map<std::wstring, FontInfo> fonts;
  std::wstring default_font;
  std::map<std::wstring, std::wstring> colors;
  std::map<std::wstring, std::wstring> classes;
};

// Allocated once and never deleted, so the record stays usable even from code that runs during
// static destruction.
Resources& R() {
  static auto* resources = new Resources();
  return *resources;
}

std::wstring Normalise(std::wstring path) {
  for (auto& c : path) {
    if (c == L'\\') c = L'/';
  }
  while (path.size() > 1 && path.back() == L'/') path.pop_back();
  return path;
}

// Absolute paths are kept; anything else, including an empty path, is appended to
// nbase::ModuleFolder() as it stands, with no separator added here.
std::wstring Absolute(const std::wstring& path) {
  std::wstring normal = Normalise(path);
  if (!normal.empty() && normal[0] == L'/') return normal;
  return nbase::ModuleFolder() + normal;
}

// True only for an existing regular file; a directory and a missing path both give false.
bool FileExists(const std::wstring& path) {
  return g_file_test(win32::WideToUtf8(path).c_str(), G_FILE_TEST_IS_REGULAR);
}

}  // namespace

bool ReadSkinFile(const std::wstring& path, std::string* text) {
  std::string file = win32::WideToUtf8(path);
  // The read is capped at kMaxSkinFileSize; on failure errno tells a missing file apart from every
  // other error, and only the others are logged.
  if (win32::ReadRegularFile(file, kMaxSkinFileSize, text)) return true;
  // A missing file is an ordinary answer; anything else in its place is not.
  if (errno != ENOENT) g_warning("skin: %s refused: %s", file.c_str(), g_strerror(errno));
  return false;
}

namespace {

// gdstrings.ini: "KEY=text" lines; sections and comments are skipped. The
// file may be UTF-8 (with or without BOM) or UTF-16LE with BOM.
void LoadStrings(const std::wstring& file) {
  std::string text;
  if (!ReadSkinFile(file, &text)) return;
  // A leading UTF-16LE byte order mark: the remaining bytes are converted to UTF-8, and a failed
  // conversion leaves the text empty, so no strings load.
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE) {
    gchar* utf8 = g_convert(text.data() + 2, static_cast<gssize>(text.size() - 2), "UTF-8", "UTF-16LE", nullptr,
                            nullptr, nullptr);
    text = utf8 ? utf8 : "";
    g_free(utf8);
  } else if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    // A leading UTF-8 byte order mark is removed so that it does not become part of the first key.
    text.erase(0, 3);
  }
  std::wstring wide = win32::Utf8ToWide(text);
  size_t start = 0;
  while (start < wide.size()) {
    size_t end = wide.find(L'\n', start);
    if (end == std::wstring::npos) end = wide.size();
    std::wstring line = wide.substr(start, end - start);
    // Steps past the newline; a last line without one ends at the text's end, so start then passes
    // the size and the loop stops.
    start = end + 1;
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    // Blank lines, comment lines and section headers carry no entries, so the file's sections are
    // flattened into one table.
    if (line.empty() || line[0] == L';' || line[0] == L'#' || line[0] == L'[' || line.compare(0, 2, L"//") == 0) {
      continue;
    }
    size_t equals = line.find(L'=');
    if (equals == std::wstring::npos) continue;
    // Only trailing blanks are trimmed from the key and nothing from the value: "STRID_OK =Yes"
    // gives key "STRID_OK" and value "Yes", while a key written with a leading space keeps it.
    std::wstring key = line.substr(0, equals);
    while (!key.empty() && (key.back() == L' ' || key.back() == L'\t')) key.pop_back();
    std::wstring value = line.substr(equals + 1);
    // A key that appears again overwrites the earlier value.
    R().strings[key] = value;
  }
}

void LoadGlobalXml(const std::wstring& file) {
  std::string text;
  if (!ReadSkinFile(file, &text)) return;
  std::unique_ptr<XmlNode> root = ParseXml(text);
  if (!root) return;
  // Only the root's direct children are registered; the root's own name is not checked and deeper
  // elements are ignored.
  for (auto& child : root->children) RegisterGlobalElement(*child);
}

}  // namespace

// Handles the three shared resource kinds and ignores other element names. Attributes missing from
// a Font leave the FontInfo defaults; a size that is not a number becomes 0 through wcstol, and a
// repeated attribute takes its last value.
void RegisterGlobalElement(const XmlNode& node) {
  if (node.name == "Font") {
    FontInfo font;
    std::wstring id;
    bool is_default = false;
    for (auto& attribute : node.attributes) {
      std::wstring value = win32::Utf8ToWide(attribute.second);
      if (attribute.first == "id") id = value;
      if (attribute.first == "name") font.name = value;
      if (attribute.first == "size") font.size = static_cast<int>(std::wcstol(value.c_str(), nullptr, 10));
      if (attribute.first == "bold") font.bold = ParseBool(value);
      if (attribute.first == "italic") font.italic = ParseBool(value);
      if (attribute.first == "underline") font.underline = ParseBool(value);
      if (attribute.first == "default") is_default = ParseBool(value);
    }
    // A Font without an id is registered under the empty id.
    GlobalResources::AddFont(id, font, is_default);
  } else if (node.name == "Class") {
    GlobalResources::AddClass(win32::Utf8ToWide(node.Attribute("name")), win32::Utf8ToWide(node.Attribute("value")));
  } else if (node.name == "TextColor") {
    GlobalResources::AddColor(win32::Utf8ToWide(node.Attribute("name")), win32::Utf8ToWide(node.Attribute("value")));
  }
}

bool GlobalResources::Startup(const std::wstring& resource_root, const CreateControlCallback& callback,
                              const std::wstring& language_folder) {
  // The backend restriction has to come before GTK initialisation to take effect; without an X
  // display gtk_init_check fails and Startup returns false before touching the shared record.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return false;
  Resources& r = R();
  r.root = Absolute(resource_root);
  r.language = Absolute(language_folder);
  r.callback = callback;
  // Strings load before global.xml, and a missing file of either kind is not an error: Startup
  // still succeeds with empty tables.
  LoadStrings(r.language + L"/gdstrings.ini");
  LoadGlobalXml(r.root + L"/global.xml");
  r.started = true;
  InstallKitMessageBox();
  return true;
}

bool GlobalResources::IsStarted() { return R().started; }

std::wstring GlobalResources::ResourceRoot() { return R().root; }

// A null box fails at once. A relative path is joined to the resource root with a slash, unlike
// Startup's paths, which are relative to the executable's folder.
bool GlobalResources::FillBoxFromXml(Box* box, const std::wstring& xml_path, const CreateControlCallback& callback) {
  if (!box) return false;
  std::wstring path = Normalise(xml_path);
  if (path.empty() || path[0] != L'/') path = R().root + L"/" + path;
  std::string text;
  if (!ReadSkinFile(path, &text)) return false;
  std::unique_ptr<XmlNode> root = ParseXml(text);
  if (!root) return false;
  Window* window = box->GetWindow();
  CreateControlCallback create = callback;
  // Without an explicit callback the window's own WindowImplBase::CreateControl is used; for any
  // other window type, or no window, create stays empty and CreateByName falls back to the
  // built-in names and the global callback.
  if (!create) {
    if (auto* impl = dynamic_cast<WindowImplBase*>(window)) {
      create = [impl](const std::wstring& name) { return impl->CreateControl(name); };
    }
  }
  std::wstring folder = path.substr(0, path.find_last_of(L'/'));
  SkinBuilder builder(window, create, folder);
  builder.EnterFile(path);
  // A Window root contributes only its children, and its window attributes are not applied here;
  // any other root is built as a single control. True is returned even when nothing could be
  // built.
  if (root->name == "Window") {
    builder.BuildChildren(box, *root);
  } else if (Control* control = builder.BuildControl(*root)) {
    box->Add(control);
  }
  return true;
}

std::wstring GlobalResources::StringById(const std::wstring& id) {
  auto it = R().strings.find(id);
  return it == R().strings.end() ? std::wstring() : it->second;
}

void GlobalResources::AddFont(const std::wstring& id, const FontInfo& font, bool is_default) {
  R().fonts[id] = font;
  // The first font registered becomes the default until one marked default arrives: adding a, then
  // b with default, then c moves the default from a to b, where it stays.
  if (is_default || R().default_font.empty()) R().default_font = id;
}

// An unknown id falls back to the default font, and with no fonts registered at all to a 13-pixel
// Sans.
FontInfo GlobalResources::FontById(const std::wstring& id) {
  auto it = R().fonts.find(id);
  if (it == R().fonts.end()) it = R().fonts.find(R().default_font);
  if (it == R().fonts.end()) {
    FontInfo fallback;
    fallback.name = L"Sans";
    fallback.size = 13;
    return fallback;
  }
  return it->second;
}

void GlobalResources::AddColor(const std::wstring& name, const std::wstring& value) { R().colors[name] = value; }

std::wstring GlobalResources::ColorByName(const std::wstring& name) {
  auto it = R().colors.find(name);
  return it == R().colors.end() ? std::wstring() : it->second;
}

void GlobalResources::AddClass(const std::wstring& name, const std::wstring& attributes) {
  R().classes[name] = attributes;
}

std::wstring GlobalResources::ClassAttributes(const std::wstring& name) {
  auto it = R().classes.find(name);
  return it == R().classes.end() ? std::wstring() : it->second;
}

CreateControlCallback GlobalResources::GlobalCreateControl() { return R().callback; }

// Only the window's skin folder is checked for existence; the resource-root form is returned
// unchecked, so a file found nowhere resolves under the root.
std::wstring GlobalResources::ResolvePath(const std::wstring& path, const Window* window) {
  std::wstring normal = Normalise(path);
  if (!normal.empty() && normal[0] == L'/') return normal;
  if (window && !window->SkinFolder().empty()) {
    std::wstring candidate = window->SkinFolder() + L"/" + normal;
    if (FileExists(candidate)) return candidate;
  }
  return R().root + L"/" + normal;
}

// ---------------------------------------------------------------------------
// XML and the skin builder.

namespace {

// stack holds the open elements as raw pointers into the tree that root owns; its back is the
// parent of the next start tag.
struct ParseState {
  std::vector<XmlNode*> stack;
  std::unique_ptr<XmlNode> root;
};

void OnStart(GMarkupParseContext*, const gchar* name, const gchar** names, const gchar** values, gpointer data,
             GError** error) {
  auto* state = static_cast<ParseState*>(data);
  // One root element; and a nesting the builder's recursion can take.
  if (state->stack.empty() && state->root) {
    g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "second top-level element <%s>", name);
    return;
  }
  // A stack already kMaxSkinDepth deep rejects the next start tag; setting the error makes GMarkup
  // abandon the whole parse.
  if (state->stack.size() >= kMaxSkinDepth) {
    g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "elements nested deeper than %zu",
                kMaxSkinDepth);
    return;
  }
  auto node = std::make_unique<XmlNode>();
  node->name = name;
  // names and values are parallel arrays from GMarkup, ended by a null name.
  for (int i = 0; names[i]; ++i) node->attributes.emplace_back(names[i], values[i]);
  XmlNode* raw = node.get();
  if (state->stack.empty()) {
    state->root = std::move(node);
  } else {
    state->stack.back()->children.push_back(std::move(node));
  }
  state->stack.push_back(raw);
}

void OnEnd(GMarkupParseContext*, const gchar*, gpointer data, GError**) {
  auto* state = static_cast<ParseState*>(data);
  // GMarkup checks tag matching itself, so each pop closes the element pushed last; the guard only
  // keeps an empty stack from underflowing.
  if (!state->stack.empty()) state->stack.pop_back();
}

}  // namespace

// The first match wins; a missing attribute and an empty one both give an empty string.
std::string XmlNode::Attribute(const std::string& key) const {
  for (auto& attribute : attributes) {
    if (attribute.first == key) return attribute.second;
  }
  return std::string();
}

std::unique_ptr<XmlNode> ParseXml(const std::string& text) {
  std::string body = text;
  if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.erase(0, 3);
  // GMarkup does not take the XML declaration.
  size_t declaration = body.find("<?xml");
  if (declaration != std::string::npos) {
    size_t end = body.find("?>", declaration);
    if (end != std::string::npos) body.erase(declaration, end + 2 - declaration);
  }
  GMarkupParser parser{};
  parser.start_element = OnStart;
  parser.end_element = OnEnd;
  ParseState state;
  // CDATA is passed as text, which the parser here never collects since it has no text handler.
  GMarkupParseContext* context = g_markup_parse_context_new(&parser, G_MARKUP_TREAT_CDATA_AS_TEXT, &state, nullptr);
  GError* error = nullptr;
  // end_parse runs only after a successful parse and reports input that stops in the middle of an
  // element.
  bool ok = g_markup_parse_context_parse(context, body.c_str(), static_cast<gssize>(body.size()), &error) &&
            g_markup_parse_context_end_parse(context, &error);
  g_markup_parse_context_free(context);
  if (error) {
    g_warning("skin: %s", error->message);
    g_error_free(error);
  }
  // Any error, including the depth and second-root errors raised in OnStart, discards the partial
  // tree.
  if (!ok) return nullptr;
  return std::move(state.root);
}

SkinBuilder::SkinBuilder(Window* window, CreateControlCallback create, std::wstring folder)
    : window_(window), create_(std::move(create)), folder_(std::move(folder)) {}

// The order matters: the builder's callback can replace any built-in name, while the global
// callback is asked only for names nothing else knows. A null from the first callback falls
// through to the rest, and an unknown name gives null.
Control* SkinBuilder::CreateByName(const std::wstring& name) {
  if (create_) {
    if (Control* control = create_(name)) return control;
  }
  if (name == L"Control") return new Control();
  if (name == L"Label" || name == L"Text") return new Label();
  if (name == L"Button") return new Button();
  if (name == L"Option" || name == L"CheckBox") return new Option();
  if (name == L"RichEdit") return new RichEdit();
  if (name == L"Box") return new Box();
  if (name == L"VBox") return new VBox();
  if (name == L"HBox") return new HBox();
  if (name == L"TabBox") return new TabBox();
  if (name == L"LabelBox") return new LabelTemplate<Box>();
  if (name == L"ButtonBox") return new ButtonTemplate<Box>();
  if (name == L"MenuElement") return new MenuElement();
  if (CreateControlCallback global = GlobalResources::GlobalCreateControl()) return global(name);
  return nullptr;
}

// Class attributes go first, class by class in the order listed, then the element's own attributes
// in document order, so with class="a b" class b overrides a and the element overrides both.
// Repeated spaces give empty names, which are skipped.
void SkinBuilder::ApplyAttributes(Control* control, const XmlNode& node) {
  std::wstring classes = win32::Utf8ToWide(node.Attribute("class"));
  size_t start = 0;
  while (start < classes.size()) {
    size_t end = classes.find(L' ', start);
    if (end == std::wstring::npos) end = classes.size();
    std::wstring one = classes.substr(start, end - start);
    start = end + 1;
    if (one.empty()) continue;
    for (auto& pair : ParseAttributeList(GlobalResources::ClassAttributes(one))) {
      control->SetAttribute(pair.first, pair.second);
    }
  }
  for (auto& attribute : node.attributes) {
    if (attribute.first == "class") continue;
    control->SetAttribute(win32::Utf8ToWide(attribute.first), win32::Utf8ToWide(attribute.second));
  }
}

Control* SkinBuilder::BuildControl(const XmlNode& node) {
  Control* control = CreateByName(win32::Utf8ToWide(node.name));
  // An unknown element name drops that element together with its whole subtree.
  if (!control) return nullptr;
  ApplyAttributes(control, node);
  // Only Boxes take children; child elements of any other control are ignored.
  if (Box* box = dynamic_cast<Box*>(control)) BuildChildren(box, node);
  return control;
}

void SkinBuilder::BuildChildren(Box* box, const XmlNode& node) {
  for (auto& child : node.children) {
    // Resource elements inside a skin go into the shared tables and so apply to every window built
    // after this point.
    if (child->name == "Font" || child->name == "Class" || child->name == "TextColor") {
      RegisterGlobalElement(*child);
      continue;
    }
    if (child->name == "Include") {
      BuildInclude(box, *child);
      continue;
    }
    if (Control* control = BuildControl(*child)) box->Add(control);
  }
}

bool SkinBuilder::EnterFile(const std::wstring& path) {
  // The same file by any name: a skin that includes itself, directly or
  // through others, would build for ever.
  gchar* real = realpath(win32::WideToUtf8(path).c_str(), nullptr);
  // realpath fails for a missing file, and then the path as written serves as the key.
  std::string key = real ? real : win32::WideToUtf8(path);
  free(real);
  // files_ is the chain of files being built, outermost first; depth is checked before the search
  // for the same canonical path.
  if (files_.size() >= kMaxIncludeDepth) {
    g_warning("skin: includes nested deeper than %zu at %s", kMaxIncludeDepth, key.c_str());
    return false;
  }
  for (const std::string& open : files_) {
    if (open == key) {
      g_warning("skin: %s includes itself", key.c_str());
      return false;
    }
  }
  files_.push_back(key);
  return true;
}

// An absolute source is used as is; a relative one is tried in the builder's folder and otherwise
// taken under the resource root without a check.
void SkinBuilder::BuildInclude(Box* box, const XmlNode& include) {
  std::wstring path = Normalise(win32::Utf8ToWide(include.Attribute("source")));
  if (!path.empty() && path[0] != L'/') {
    std::wstring local = folder_ + L"/" + path;
    path = FileExists(local) ? local : R().root + L"/" + path;
  }
  std::string text;
  // An unreadable or malformed include is dropped, leaving only the warnings logged while reading
  // or parsing.
  if (!ReadSkinFile(path, &text)) return;
  std::unique_ptr<XmlNode> included = ParseXml(text);
  // EnterFile runs only after a successful parse, and the pop at the end pairs with it; every
  // earlier return leaves files_ as it was.
  if (!included || !EnterFile(path)) return;
  if (included->name == "Window") {
    BuildChildren(box, *included);
  } else if (Control* control = BuildControl(*included)) {
    box->Add(control);
  }
  files_.pop_back();
}

// Applies the root element's window attributes when there is a window, ignoring unknown ones, then
// builds the single root control.
Box* SkinBuilder::BuildWindow(const XmlNode& root) {
  if (window_) {
    for (auto& attribute : root.attributes) {
      std::wstring value = win32::Utf8ToWide(attribute.second);
      if (attribute.first == "size") {
        window_->SetInitialSize(ParseSize(value));
      } else if (attribute.first == "caption") {
        window_->SetCaptionRect(ParseRect(value));
      } else if (attribute.first == "mininfo") {
        window_->SetMinInfo(ParseSize(value));
      } else if (attribute.first == "maxinfo") {
        window_->SetMaxInfo(ParseSize(value));
      } else if (attribute.first == "shadowattached") {
        window_->SetShadowAttached(ParseBool(value));
      }
    }
  }
  Box* result = nullptr;
  for (auto& child : root.children) {
    // Resource elements are registered wherever they stand, even after the root control.
    if (child->name == "Font" || child->name == "Class" || child->name == "TextColor") {
      RegisterGlobalElement(*child);
      continue;
    }
    // Elements after the first one that builds are skipped.
    if (result) continue;  // one root control
    Control* control = BuildControl(*child);
    if (!control) continue;
    result = dynamic_cast<Box*>(control);
    // A root that is not a Box is wrapped in a new Box, so the caller gets a Box, or null when no
    // child could be built.
    if (!result) {
      result = new Box();
      result->Add(control);
    }
  }
  return result;
}

}  // namespace ui
