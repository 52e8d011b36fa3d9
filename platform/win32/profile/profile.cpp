/*
 * Reads initialisation files for the profile functions. Each GetPrivateProfileStringW call loads
 * and parses the whole file through LoadProfile into an ordered list of sections and entries.
 * FindSection and FindEntry then pick the first match, ignoring case. The result is a value, the
 * default, or a list of names ended by two NULs, copied into the caller's buffer.
 * GetPrivateProfileIntW calls the string reader with an empty default and parses a leading signed
 * decimal number from the result.
 */
#include "win32/profile/profile.h"

#include <cwchar>
#include <string>
#include <vector>

#include "win32/base/codepage.h"
#include "win32/base/posix_io.h"
#include "win32/base/trim.h"
#include "win32/fileapi/last_error.h"
#include "win32/fileapi/wide_text.h"

namespace {

constexpr size_t kMaxProfileSize = 1 << 20;

struct Entry {
  std::wstring key;
  std::wstring value;
};

struct Section {
  std::wstring name;
  std::vector<Entry> entries;
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f'; }

std::wstring Trim(const std::wstring& text) { return win32::TrimIf(text, IsBlank); }

// Only a matching pair is removed: "\"a\"" gives a, while "\"a'" or a lone quote stays as it is.
std::wstring Unquote(const std::wstring& value) {
  if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// UTF-16LE is recognised only by its FF FE mark. A surrogate pair joins into one wchar_t (D83D
// DE00 gives 0x1F600), an unpaired surrogate is kept as it is and an odd trailing byte is dropped.
std::wstring DecodeFile(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::wstring out;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      unsigned unit = static_cast<unsigned char>(bytes[i]) |
                      (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8);
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
        unsigned low = static_cast<unsigned char>(bytes[i + 2]) |
                       (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 3])) << 8);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          out += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          i += 2;
          continue;
        }
      }
      out += static_cast<wchar_t>(unit);
    }
    return out;
  }
  size_t skip = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  return win32::Utf8ToWide(bytes.substr(skip));
}

bool LoadProfile(LPCWSTR file, std::vector<Section>* sections) {
  std::string path = win32::WideToUtf8(file);
  if (path.empty()) return false;
  // Regular files of sane size only: a FIFO or a device in the file's place
  // must not stall or exhaust the start; such a file reads as missing.
  std::string bytes;
  if (!win32::ReadRegularFile(path, kMaxProfileSize, &bytes)) return false;
  std::wstring text = DecodeFile(bytes);
  Section* current = nullptr;
  size_t pos = 0;
  // The <= makes sure a last line without a trailing newline is still read; a file that ends in a
  // newline yields one final empty line, which is skipped.
  while (pos <= text.size()) {
    size_t end = text.find(L'\n', pos);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == L';') continue;
    if (line[0] == L'[') {
      size_t close = line.find(L']');
      // A header without ']' takes the rest of the line as its name, and "[ Main ]" becomes
      // "Main". A repeated header makes a separate section that FindSection never reaches.
      std::wstring name = Trim(line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
      sections->push_back(Section{name, {}});
      // current is reset after every push_back, so it never points into storage the vector has
      // moved.
      current = &sections->back();
      continue;
    }
    size_t eq = line.find(L'=');
    // Key lines before any header and lines without '=' are ignored. Only the first '=' splits, so
    // "a=b=c" gives key a and value b=c.
    if (current == nullptr || eq == std::wstring::npos) continue;
    current->entries.push_back(Entry{Trim(line.substr(0, eq)), Unquote(Trim(line.substr(eq + 1)))});
  }
  return true;
}

const Section* FindSection(const std::vector<Section>& sections, const std::wstring& name) {
  for (const Section& s : sections) {
    if (win32::EqualsIgnoreCase(s.name, name)) return &s;
  }
  return nullptr;
}

const Entry* FindEntry(const Section& section, const std::wstring& key) {
  for (const Entry& e : section.entries) {
    if (win32::EqualsIgnoreCase(e.key, key)) return &e;
  }
  return nullptr;
}

DWORD CopyValue(const std::wstring& value, LPWSTR buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  // The value is cut to size - 1 characters so the NUL fits: "hello" into size 4 writes "hel" and
  // returns 3.
  size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::wmemcpy(buffer, value.data(), n);
  buffer[n] = L'\0';
  return static_cast<DWORD>(n);
}

// NUL-separated names ended by a second NUL, cut to fit.
DWORD CopyList(const std::vector<std::wstring>& names, LPWSTR buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  if (size == 1) {
    buffer[0] = L'\0';
    return 0;
  }
  std::wstring list;
  for (const std::wstring& name : names) {
    if (name.empty()) continue;
    list += name;
    list += L'\0';
  }
  if (list.size() + 1 <= size) {
    std::wmemcpy(buffer, list.data(), list.size());
    buffer[list.size()] = L'\0';
    return static_cast<DWORD>(list.size());
  }
  // A cut list keeps size - 2 characters plus two NULs, even when that splits a name. Names a and
  // bc (list "a\0bc\0", 5 characters) into size 5 give "a\0b" and two NULs, and the call returns
  // 3.
  std::wmemcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = L'\0';
  buffer[size - 1] = L'\0';
  return size - 2;
}

std::wstring DefaultText(LPCWSTR default_value) {
  // Only trailing spaces are removed from the default; leading blanks and tabs stay.
  std::wstring text = default_value ? default_value : L"";
  while (!text.empty() && text.back() == L' ') text.pop_back();
  return text;
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR default_value,
                               LPWSTR buffer, DWORD size, LPCWSTR file) {
  std::vector<Section> sections;
  // A failed load leaves sections empty, so a null section then lists nothing.
  bool loaded = LoadProfile(file, &sections);
  if (section == nullptr) {
    std::vector<std::wstring> names;
    for (const Section& s : sections) names.push_back(s.name);
    return CopyList(names, buffer, size);
  }
  const Section* found = loaded ? FindSection(sections, Trim(section)) : nullptr;
  if (key == nullptr) {
    std::vector<std::wstring> names;
    if (found != nullptr) {
      for (const Entry& e : found->entries) names.push_back(e.key);
    }
    return CopyList(names, buffer, size);
  }
  const Entry* entry = found ? FindEntry(*found, Trim(key)) : nullptr;
  if (entry == nullptr) {
    // The last error tells a missing file apart from a missing section or key; in both cases the
    // default is returned.
    SetLastError(loaded ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return CopyValue(DefaultText(default_value), buffer, size);
  }
  SetLastError(ERROR_SUCCESS);
  return CopyValue(entry->value, buffer, size);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT default_value, LPCWSTR file) {
  if (section == nullptr || key == nullptr) return static_cast<UINT>(default_value);
  wchar_t buffer[64] = {};
  // With an empty default, a missing key and an empty value both return 0 characters, and both map
  // to default_value.
  DWORD n = GetPrivateProfileStringW(section, key, L"", buffer, 64, file);
  if (n == 0) return static_cast<UINT>(default_value);
  const wchar_t* p = buffer;
  while (*p == L' ' || *p == L'\t') ++p;
  bool negative = false;
  // Parsing stops at the first non-digit: "12abc" gives 12, "-5" gives 0xFFFFFFFB, and "x" gives 0
  // even though a value is present.
  if (*p == L'-' || *p == L'+') negative = *p++ == L'-';
  unsigned long long value = 0;
  while (*p >= L'0' && *p <= L'9') {
    value = value * 10 + static_cast<unsigned>(*p - L'0');
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;  // saturate, as a 32-bit reader would
    ++p;
  }
  UINT result = static_cast<UINT>(value);
  return negative ? static_cast<UINT>(0u - result) : result;
}
