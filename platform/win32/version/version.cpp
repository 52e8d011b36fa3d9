/*
 * Answers Windows version queries from a text section inside an ELF file. LoadBlock reads that
 * section with ReadElfSection, and BuildVersionBlock turns its key=value lines into one binary
 * block. The block holds a BlockHeader, then the translation pairs, then length-prefixed wide
 * strings. GetFileVersionInfoSizeW and GetFileVersionInfoW each load the file and rebuild the
 * block; the second copies it into the caller's buffer. VerQueryValueW searches that copy and
 * returns pointers into it, so the buffer must stay alive while those pointers are in use.
 */
#include "win32/version/version.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "win32/base/codepage.h"
#include "win32/base/trim.h"
#include "win32/fileapi/wide_text.h"

namespace win32 {

namespace {

// Block layout (host order): header, the translation pairs, then each
// string as key and value, wide and NUL-terminated, each prefixed by its
// length in characters with the NUL.
constexpr char kBlockMagic[8] = {'Q', 'V', 'X', 'V', 'E', 'R', '\0', '\1'};

// total is the block's size in bytes, and translations and strings count the pairs and the
// key/value entries. strings_offset is where the first string's length prefix begins.
struct BlockHeader {
  char magic[8];
  uint32_t total;
  uint32_t translations;
  uint32_t strings;
  uint32_t strings_offset;
};

bool ParseHex(const std::string& text, unsigned* value) {
  // Allows at most eight hex digits, so the result fits in 32 bits; "04b0" gives 0x4b0.
  if (text.empty() || text.size() > 8) return false;
  unsigned v = 0;
  for (char c : text) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<unsigned>(d);
  }
  *value = v;
  return true;
}

std::string Trim(const std::string& text) {
  // Stripping '\r' lets lines ending in CRLF parse the same as LF lines.
  return win32::TrimIf(text, [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

void AppendWide(std::vector<unsigned char>* block, const std::wstring& text) {
  // The count includes the NUL, which c_str() supplies, so the copy of chars * sizeof(wchar_t)
  // bytes takes the text and its terminator.
  uint32_t chars = static_cast<uint32_t>(text.size() + 1);
  const unsigned char* c = reinterpret_cast<const unsigned char*>(&chars);
  block->insert(block->end(), c, c + sizeof(chars));
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text.c_str());
  block->insert(block->end(), t, t + chars * sizeof(wchar_t));
}

const BlockHeader* CheckBlock(const void* block) {
  if (block == nullptr) return nullptr;
  const BlockHeader* header = static_cast<const BlockHeader*>(block);
  if (std::memcmp(header->magic, kBlockMagic, sizeof(kBlockMagic)) != 0) return nullptr;
  // Checks the magic, that total covers the header, and that strings_offset lies within total.
  // VerQueryValueW checks each string entry against total as it walks them.
  if (header->total < sizeof(BlockHeader) || header->strings_offset > header->total) return nullptr;
  return header;
}

}  // namespace

std::vector<unsigned char> BuildVersionBlock(const std::string& section_text) {
  // Any text after the first NUL, such as section padding, is ignored.
  std::string text = section_text.substr(0, section_text.find('\0'));
  std::vector<std::pair<uint16_t, uint16_t>> translations;
  std::vector<std::pair<std::wstring, std::wstring>> strings;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // A last line without '\n' ends at text.size(). pos then moves past the end, which stops the
    // loop.
    pos = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (key == "Translation") {
      // "Translation = 0409, 04b0" splits at the first comma or space into language 0x409 and code
      // page 0x4b0. Pairs that fail to parse, or exceed 16 bits, are dropped.
      size_t split = value.find_first_of(" ,");
      unsigned language = 0, code_page = 0;
      if (split != std::string::npos && ParseHex(Trim(value.substr(0, split)), &language) &&
          ParseHex(Trim(value.substr(split + 1)), &code_page) && language <= 0xFFFF &&
          code_page <= 0xFFFF) {
        translations.emplace_back(static_cast<uint16_t>(language), static_cast<uint16_t>(code_page));
      }
    } else if (key.find('/') != std::string::npos) {
      strings.emplace_back(Utf8ToWide(key), Utf8ToWide(value));
    }
  }
  std::vector<unsigned char> block(sizeof(BlockHeader), 0);
  for (const auto& t : translations) {
    uint16_t pair[2] = {t.first, t.second};
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pair);
    block.insert(block.end(), p, p + sizeof(pair));
  }
  while (block.size() % alignof(wchar_t) != 0) block.push_back(0);
  uint32_t strings_offset = static_cast<uint32_t>(block.size());
  for (const auto& s : strings) {
    AppendWide(&block, s.first);
    AppendWide(&block, s.second);
  }
  // The header is filled in last, once total is known, and copied over the zeroed bytes reserved
  // at the start of the block.
  BlockHeader header;
  std::memcpy(header.magic, kBlockMagic, sizeof(kBlockMagic));
  header.total = static_cast<uint32_t>(block.size());
  header.translations = static_cast<uint32_t>(translations.size());
  header.strings = static_cast<uint32_t>(strings.size());
  header.strings_offset = strings_offset;
  std::memcpy(block.data(), &header, sizeof(header));
  return block;
}

namespace {

bool LoadBlock(LPCWSTR path, std::vector<unsigned char>* block) {
  std::string file = WideToUtf8(path);
  struct stat st;
  // stat runs first so that a missing file gives ERROR_FILE_NOT_FOUND. A file that is not ELF, or
  // lacks kVersionSectionName, gives ERROR_RESOURCE_TYPE_NOT_FOUND instead.
  if (file.empty() || ::stat(file.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::string section;
  if (!ReadElfSection(file, kVersionSectionName, &section)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  *block = BuildVersionBlock(section);
  return true;
}

}  // namespace

}  // namespace win32

DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle) {
  // A given handle is always set to 0. The returned size is the whole block in bytes.
  if (handle != nullptr) *handle = 0;
  std::vector<unsigned char> block;
  if (!win32::LoadBlock(path, &block)) return 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(block.size());
}

// The block is rebuilt from the file, so size must cover the block as the file holds it now. The
// second argument is ignored.
BOOL GetFileVersionInfoW(LPCWSTR path, DWORD, DWORD size, LPVOID data) {
  std::vector<unsigned char> block;
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!win32::LoadBlock(path, &block)) return FALSE;
  if (size < block.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(data, block.data(), block.size());
  return TRUE;
}

BOOL VerQueryValueW(const void* block, LPCWSTR sub_block, LPVOID* buffer, PUINT length) {
  using win32::BlockHeader;
  const BlockHeader* header = win32::CheckBlock(block);
  if (header == nullptr || sub_block == nullptr || buffer == nullptr) return FALSE;
  std::vector<std::wstring> parts;
  std::wstring part;
  // Splits the path on '\\' or '/' and drops empty parts, so
  // "\\StringFileInfo\\040904b0\\FileVersion" yields three parts.
  for (const wchar_t* p = sub_block;; ++p) {
    if (*p == L'\0' || *p == L'\\' || *p == L'/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
      if (*p == L'\0') break;
    } else {
      part += *p;
    }
  }
  const unsigned char* base = static_cast<const unsigned char*>(block);
  if (parts.size() == 2 && win32::EqualsIgnoreCase(parts[0], L"VarFileInfo") &&
      win32::EqualsIgnoreCase(parts[1], L"Translation")) {
    if (header->translations == 0) return FALSE;
    *buffer = const_cast<unsigned char*>(base + sizeof(BlockHeader));
    if (length != nullptr) *length = header->translations * 4;
    return TRUE;
  }
  if (parts.size() != 3 || !win32::EqualsIgnoreCase(parts[0], L"StringFileInfo")) return FALSE;
  // Stored keys put '/' between the translation and the name, so the two parts are joined the same
  // way and compared ignoring case.
  std::wstring wanted = parts[1] + L"/" + parts[2];
  size_t at = header->strings_offset;
  auto read_text = [&](size_t* offset, const wchar_t** text, uint32_t* chars) {
    if (*offset + sizeof(uint32_t) > header->total) return false;
    std::memcpy(chars, base + *offset, sizeof(uint32_t));
    *offset += sizeof(uint32_t);
    // The length prefix must be nonzero and fit in the bytes left before total. The offset then
    // moves past the text and its NUL.
    if (*chars == 0 || *chars > (header->total - *offset) / sizeof(wchar_t)) return false;
    *text = reinterpret_cast<const wchar_t*>(base + *offset);
    *offset += *chars * sizeof(wchar_t);
    return true;
  };
  for (uint32_t i = 0; i < header->strings; ++i) {
    const wchar_t* key;
    const wchar_t* value;
    uint32_t key_chars, value_chars;
    if (!read_text(&at, &key, &key_chars) || !read_text(&at, &value, &value_chars)) return FALSE;
    // key_chars - 1 drops the NUL before comparing.
    if (win32::EqualsIgnoreCase(std::wstring(key, key_chars - 1), wanted)) {
      *buffer = const_cast<wchar_t*>(value);
      // For strings, length is in characters and includes the NUL.
      if (length != nullptr) *length = value_chars;
      return TRUE;
    }
  }
  return FALSE;
}
