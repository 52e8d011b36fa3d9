// Windows on the test's X display, found with xdotool.
#pragma once

#include <string>

namespace qvxtest {

// The id of the first visible window of X class name `class_name`, waiting
// up to a minute for one to appear; empty when none did.
std::string WaitForWindow(const std::string& class_name);

}  // namespace qvxtest
