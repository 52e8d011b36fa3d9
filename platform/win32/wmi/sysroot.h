// The root below which the stand-ins read the machine's facts (/proc, /sys,
// /etc/os-release, /usr/share/misc/pci.ids): "/". In test builds
// (QUORVEX_TEST_HOOKS) the environment variable QUORVEX_SYSROOT may name
// another folder, such as a test fixture tree; it is read on every query.
#pragma once

#include <string>
#include <vector>

namespace sysroot {

// `absolute` ("/proc/cpuinfo") below the current root.
std::string Path(const std::string& absolute);

// The whole file; false when it cannot be read.
bool ReadFile(const std::string& absolute, std::string* content);
// The file with trailing white space (and line feeds) removed.
bool ReadLine(const std::string& absolute, std::string* line);
// Names in a folder (no "." or ".."), in natural order (digit runs by value).
std::vector<std::string> ListDir(const std::string& absolute);
bool IsDir(const std::string& absolute);
// The last part of a symbolic link's target, empty when it is none.
std::string LinkBaseName(const std::string& absolute);

std::string Trim(const std::string& text);
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace sysroot
