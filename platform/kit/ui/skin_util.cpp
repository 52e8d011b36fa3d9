/*
 * Turns skin attribute text into lengths, rectangles, sizes, booleans, name/value lists and image
 * specs. ParseRect and ParseSize share one scanner that pulls every integer out of the text
 * whatever separates them, and ParseImageSpec reuses ParseAttributeList for its quoted form. Bad
 * input never fails: missing or unreadable parts become 0, and a list stops at its first malformed
 * pair.
 */
#include "kit/ui/skin_util.h"

#include <glib.h>

#include <cstdlib>
#include <cwctype>

namespace ui {

int ParseLength(const std::wstring& value) {
  if (value == L"stretch") return DUI_LENGTH_STRETCH;
  if (value == L"auto") return DUI_LENGTH_AUTO;
  // wcstol gives 0 when no number leads the text, so "" or "abc" is 0. Negatives are clamped to 0,
  // so the STRETCH (-1) and AUTO (-2) values can only come from the two words.
  long number = std::wcstol(value.c_str(), nullptr, 10);
  return number < 0 ? 0 : static_cast<int>(number);
}

namespace {
// Any character that does not start a number is skipped, so commas, spaces or letters all
// separate: "10, 20,x30" gives {10, 20, 30}, and "1,-2" gives {1, -2}.
std::vector<int> ParseNumbers(const std::wstring& value) {
  std::vector<int> numbers;
  const wchar_t* p = value.c_str();
  while (*p) {
    wchar_t* end = nullptr;
    long number = std::wcstol(p, &end, 10);
    // No number starts here; stepping one character on keeps the loop moving, so it always ends.
    if (end == p) {
      ++p;
      continue;
    }
    numbers.push_back(static_cast<int>(number));
    p = end;
  }
  return numbers;
}
}  // namespace

UiRect ParseRect(const std::wstring& value) {
  std::vector<int> n = ParseNumbers(value);
  // Pads with zeros and drops extras: "1,2" gives (1,2,0,0), and a fifth number is ignored.
  n.resize(4, 0);
  return UiRect(n[0], n[1], n[2], n[3]);
}

UiSize ParseSize(const std::wstring& value) {
  std::vector<int> n = ParseNumbers(value);
  n.resize(2, 0);
  UiSize size;
  size.cx = n[0];
  size.cy = n[1];
  return size;
}

// Only the exact strings count; "True", "yes" and "" are false.
bool ParseBool(const std::wstring& value) { return value == L"true" || value == L"1"; }

// Reads name=quoted-value pairs and stops at the first malformed one, keeping the pairs before it:
// `a="1" b=2` gives only ("a","1"). A name may be empty: `="x"` gives ("","x").
std::vector<std::pair<std::wstring, std::wstring>> ParseAttributeList(const std::wstring& text) {
  std::vector<std::pair<std::wstring, std::wstring>> result;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::iswspace(text[i])) ++i;
    size_t name_start = i;
    while (i < text.size() && text[i] != L'=' && !std::iswspace(text[i])) ++i;
    std::wstring name = text.substr(name_start, i - name_start);
    while (i < text.size() && std::iswspace(text[i])) ++i;
    if (i >= text.size() || text[i] != L'=') break;
    ++i;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    if (i >= text.size()) break;
    // The opening quote picks the closing one, so a single-quoted value may hold double quotes and
    // the other way round.
    wchar_t quote = text[i];
    if (quote != L'"' && quote != L'\'') break;
    size_t value_start = ++i;
    while (i < text.size() && text[i] != quote) ++i;
    result.emplace_back(name, text.substr(value_start, i - value_start));
    // Steps past the closing quote. For an unterminated value the value runs to the end of the
    // text and i passes its size, which ends the loop.
    ++i;
  }
  return result;
}

ImageSpec ParseImageSpec(const std::wstring& value) {
  ImageSpec spec;
  // Without any '=', the whole value is the file name: "a.png" gives file "a.png", no dest, fade
  // 255.
  if (value.find(L'=') == std::wstring::npos) {
    spec.file = value;
    return spec;
  }
  // Unknown keys are ignored, and a repeated key's last value wins. A non-numeric fade gives 0.
  for (auto& pair : ParseAttributeList(value)) {
    if (pair.first == L"file") {
      spec.file = pair.second;
    } else if (pair.first == L"dest") {
      spec.has_dest = true;
      spec.dest = ParseRect(pair.second);
    } else if (pair.first == L"fade") {
      spec.fade = static_cast<int>(std::wcstol(pair.second.c_str(), nullptr, 10));
    }
  }
  return spec;
}

}  // namespace ui
