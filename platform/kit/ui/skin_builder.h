// Builds controls from skin XML (internal to the toolkit).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/ui/box.h"
#include "kit/ui/ui_types.h"

namespace ui {

struct XmlNode {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::unique_ptr<XmlNode>> children;
  std::string Attribute(const std::string& key) const;
};

// Skins are the installation's files, yet a broken one must not take the
// program down: sizes, nesting and includes are bounded.
constexpr size_t kMaxSkinFileSize = 4 << 20;
constexpr size_t kMaxSkinDepth = 256;
constexpr size_t kMaxIncludeDepth = 16;

// Null (with a logged error) for text that is not one well-formed element.
std::unique_ptr<XmlNode> ParseXml(const std::string& text);
// Reads a skin or string file whole: regular files of sane size only.
bool ReadSkinFile(const std::wstring& path, std::string* text);
// Font, Class and TextColor elements.
void RegisterGlobalElement(const XmlNode& node);

class SkinBuilder {
 public:
  // `create` makes controls of classes the toolkit does not know (it is asked
  // first); `folder` is where Include looks first.
  SkinBuilder(Window* window, CreateControlCallback create, std::wstring folder);

  // Applies the Window element's attributes to the window and builds its
  // root control (wrapped in a box when it is not one).
  Box* BuildWindow(const XmlNode& root);
  Control* BuildControl(const XmlNode& node);
  void BuildChildren(Box* box, const XmlNode& node);
  // Marks `path` as being built; false (logged) when it is already on the
  // include chain or the chain is too deep.
  bool EnterFile(const std::wstring& path);

 private:
  void BuildInclude(Box* box, const XmlNode& include);
  Control* CreateByName(const std::wstring& name);
  void ApplyAttributes(Control* control, const XmlNode& node);

  Window* window_;
  CreateControlCallback create_;
  std::wstring folder_;
  std::vector<std::string> files_;  // the include chain, outermost first
};

}  // namespace ui
