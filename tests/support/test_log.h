// The client's logger in tests.
#pragma once

#include <string>

namespace qvxtest {

// Starts the logger once per process, in a folder of its own that goes when
// the process ends.
void StartLog();

// The text of the logger's day file for today (wherever it was started).
std::string ReadLog();

}  // namespace qvxtest
