/*
 * Splits a ";"-separated list into names trimmed of spaces and tabs, dropping the empty ones, and
 * looks for an exact match in such a list.
 */
#include "name_list.h"

namespace nls {

namespace {
std::string Trim(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}
}  // namespace

std::vector<std::string> SplitNames(const char* list) {
  std::vector<std::string> names;
  // A null list has no names.
  if (!list) return names;
  std::string name;
  for (const char* p = list;; ++p) {
    // The terminating NUL also ends the last name: "a; ;b" gives "a" and "b".
    if (*p == ';' || *p == '\0') {
      name = Trim(name);
      if (!name.empty()) names.push_back(name);
      name.clear();
      if (*p == '\0') break;
    } else {
      name += *p;
    }
  }
  return names;
}

bool ListHasName(const char* list, const std::string& name) {
  for (const std::string& n : SplitNames(list))
    if (n == name) return true;
  return false;
}

}  // namespace nls
