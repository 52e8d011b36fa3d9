// File-system helpers of the toolkit.
#pragma once

#include <string>

namespace nbase {

// Creates the folder and every missing parent; true when the folder exists
// afterwards.
bool CreateDirectoryTree(const std::wstring& path);
// The executable's folder with a trailing "/".
std::wstring ModuleFolder();

}  // namespace nbase
