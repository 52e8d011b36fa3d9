// Parsing helpers of the skin dialect (internal to the toolkit).
#pragma once

#include "win32/base/codepage.h"

#include <string>
#include <utility>
#include <vector>

#include "kit/ui/ui_types.h"

namespace ui {

// "stretch", "auto" or a number of pixels.
int ParseLength(const std::wstring& value);
// "l,t,r,b" (missing parts are 0).
UiRect ParseRect(const std::wstring& value);
// "w,h".
UiSize ParseSize(const std::wstring& value);
bool ParseBool(const std::wstring& value);

// An image attribute: a plain file name, or "file='a.png' dest='l,t,r,b'
// fade='200'".
struct ImageSpec {
  std::wstring file;
  bool has_dest = false;
  UiRect dest;
  int fade = 255;
};
ImageSpec ParseImageSpec(const std::wstring& value);

// name="value" pairs of a class's attribute text (double or single quotes).
std::vector<std::pair<std::wstring, std::wstring>> ParseAttributeList(const std::wstring& text);

}  // namespace ui
