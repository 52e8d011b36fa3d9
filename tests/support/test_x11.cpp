/*
 * Polls xdotool for a visible window of the given class name and returns the first id found.
 */
#include "test_x11.h"

#include "test_process.h"

namespace qvxtest {

std::string WaitForWindow(const std::string& class_name) {
  std::string ids;
  WaitUntil(
      [&] {
        // xdotool prints one id per line and nothing when none matches; its errors are dropped.
        ids = Shell("xdotool search --onlyvisible --classname " + class_name + " 2>/dev/null");
        return !ids.empty();
      },
      std::chrono::seconds(60), std::chrono::milliseconds(100));
  // With no newline, find gives npos and the whole text, or the empty string, is kept.
  return ids.substr(0, ids.find('\n'));
}

}  // namespace qvxtest
