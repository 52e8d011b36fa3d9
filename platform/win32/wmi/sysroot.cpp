#include "win32/wmi/sysroot.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "win32/base/trim.h"

namespace sysroot {

std::string Path(const std::string& absolute) {
#if QUORVEX_TEST_HOOKS
  // Read again on every call, never cached; when the variable is unset the root is the real file
  // system.
  const char* root = std::getenv("QUORVEX_SYSROOT");
  std::string base = root ? root : "";
#else
  std::string base;  // the shipped client reads the real machine only
#endif
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + absolute;
}

bool ReadFile(const std::string& absolute, std::string* content) {
  std::ifstream in(Path(absolute), std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // Only a hard read error fails; an empty file gives true and empty content.
  if (in.bad()) return false;
  *content = buffer.str();
  return true;
}

bool ReadLine(const std::string& absolute, std::string* line) {
  std::string content;
  if (!ReadFile(absolute, &content)) return false;
  // Strips every trailing white-space character, so "42\n\n" gives "42".
  while (!content.empty() && std::isspace(static_cast<unsigned char>(content.back()))) {
    content.pop_back();
  }
  *line = content;
  return true;
}

bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[j]);
    // Digit runs compare by numeric value: "cpu9" and "cpu10" give runs "9" and "10", and the
    // shorter run is the smaller, so cpu9 sorts first.
    if (std::isdigit(ca) && std::isdigit(cb)) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
      std::string na = a.substr(i, ie - i), nb = b.substr(j, je - j);
      // An all-zero run becomes empty because find_first_not_of returns npos and min clamps it to
      // the size, so "00" and "0" compare equal.
      na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
      nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ie;
      j = je;
      continue;
    }
    if (ca != cb) return ca < cb;
    ++i;
    ++j;
  }
  // When one string is used up, the one with less left over sorts first; equal remainders give
  // false, as strict weak ordering needs.
  return a.size() - i < b.size() - j;
}

std::vector<std::string> ListDir(const std::string& absolute) {
  std::vector<std::string> names;
  DIR* dir = opendir(Path(absolute).c_str());
  if (dir == nullptr) return names;
  // readdir's order is not defined, which is why the names are sorted below.
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), NaturalLess);
  return names;
}

bool IsDir(const std::string& absolute) {
  struct stat st;
  return stat(Path(absolute).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string LinkBaseName(const std::string& absolute) {
  char target[PATH_MAX];
  // One byte is held back from the buffer; readlink adds no terminator, so the text is built from
  // the returned length.
  ssize_t n = readlink(Path(absolute).c_str(), target, sizeof(target) - 1);
  // A path that is not a link, or cannot be read, gives an empty name.
  if (n <= 0) return std::string();
  std::string t(target, static_cast<std::size_t>(n));
  std::size_t slash = t.rfind('/');
  // A target with no slash is returned whole.
  return slash == std::string::npos ? t : t.substr(slash + 1);
}

std::string Trim(const std::string& text) {
  return win32::TrimIf(text,
                       [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace sysroot
