// Start-up of the toolkit and what all windows share: the resource root
// (skins, images, global.xml with fonts, colours and classes) and the
// language's string table.
#pragma once

#include <string>

#include "kit/ui/box.h"
#include "kit/ui/ui_types.h"

namespace ui {

class Window;

struct FontInfo {
  std::wstring name;  // family; fontconfig substitutes a font that exists
  int size = 12;      // pixels
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

class GlobalResources {
 public:
  // Starts GTK (when not yet started) and the toolkit: `resource_root` is the
  // folder of "global.xml" and the skin folders (absolute, or relative to
  // the executable's folder); `language_folder` (relative to the
  // executable's folder, or absolute) holds "gdstrings.ini"; `callback`
  // makes controls of unknown skin classes for every window. Returns false
  // when GTK cannot start (no display).
  static bool Startup(const std::wstring& resource_root, const CreateControlCallback& callback,
                      const std::wstring& language_folder);
  static bool IsStarted();
  static std::wstring ResourceRoot();

  // Builds the controls of a skin file (relative to the resource root, or
  // absolute) into `box`: the children of the file's root element are added
  // to the box. Returns false when the file cannot be read or parsed.
  static bool FillBoxFromXml(Box* box, const std::wstring& xml_path,
                             const CreateControlCallback& callback = nullptr);

  // Text of a string-table id ("STRID_..." keys of gdstrings.ini); empty when
  // unknown.
  static std::wstring StringById(const std::wstring& id);

  static void AddFont(const std::wstring& id, const FontInfo& font, bool is_default = false);
  // The font of `id`, or the default font.
  static FontInfo FontById(const std::wstring& id);
  static void AddColor(const std::wstring& name, const std::wstring& value);
  // "#AARRGGBB" of a colour name, empty when unknown.
  static std::wstring ColorByName(const std::wstring& name);
  static void AddClass(const std::wstring& name, const std::wstring& attributes);
  static std::wstring ClassAttributes(const std::wstring& name);
  static CreateControlCallback GlobalCreateControl();

  // Resolves an image or skin path: absolute, else the window's skin
  // folder, else the resource root.
  static std::wstring ResolvePath(const std::wstring& path, const Window* window);
};

}  // namespace ui
