// The folder of the running executable, without a trailing separator; empty
// when the path cannot be read or has no separator.
#pragma once

#include <string>

std::wstring GetExeDirW();
std::string GetExeDirA();
