// Page calls and their replies may carry megabytes each. The C library keeps
// what they freed for later allocations, so after a flood of them most of
// the process stays taken for good. Once such traffic has settled, what is
// free goes back to the system.
#pragma once

#include <cstddef>

namespace freed_memory {

// Traffic after which free memory is given back, once kQuietMs have passed
// without more traffic.
constexpr size_t kTrafficBytes = 1024 * 1024;
constexpr int kQuietMs = 1000;

// Notes `bytes` of page traffic handled (arguments or a reply). Any thread.
void NoteTraffic(size_t bytes);

// How often free memory has been given back so far (for tests).
int Trims();

}  // namespace freed_memory
