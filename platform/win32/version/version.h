// File version resources (GetFileVersionInfoSizeW / GetFileVersionInfoW /
// VerQueryValueW) read from a dedicated ELF section, ".quorvex_version",
// that the build embeds in an executable (cmake/Version.cmake). A file
// without that section has no version resource.
//
// The section holds UTF-8 lines "key=value":
//   Translation=0804 04b0            one language / code page pair per line
//   080404b0/FileVersion=1.1.5.58    a string of StringFileInfo\080404b0
#pragma once

#include <string>
#include <vector>

#include "win32/base/win_types.h"
#include "win32/fileapi/fileapi.h"

using PUINT = UINT*;

constexpr const char kVersionSectionName[] = ".quorvex_version";

// The size of the version block of a file, 0 when it has none.
DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle);

// Copies the version block into `data`; fails when `size` is too small.
BOOL GetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD size, LPVOID data);

// Answers "\\VarFileInfo\\Translation" (the language / code page pairs, two
// WORDs each, length in bytes) and "\\StringFileInfo\\%04x%04x\\<name>"
// (a wide string, length in characters with the NUL) from a block that
// GetFileVersionInfoW filled. Names and hex digits ignore case; "/" is
// accepted for "\\".
BOOL VerQueryValueW(const void* block, LPCWSTR sub_block, LPVOID* buffer, PUINT length);

namespace win32 {
// The content of an ELF file's section by name; false when the file is not
// ELF, has no such section or is damaged.
bool ReadElfSection(const std::string& path, const std::string& section, std::string* content);
// The version block built from a section's text.
std::vector<unsigned char> BuildVersionBlock(const std::string& section_text);
}  // namespace win32
