// ";"-separated name lists of the test-device variables.
#pragma once

#include <string>
#include <vector>

namespace nls {

std::vector<std::string> SplitNames(const char* list);
bool ListHasName(const char* list, const std::string& name);

}  // namespace nls
