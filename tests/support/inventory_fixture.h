// The fixture machine of the inventory tests.
#pragma once

#include <string>

namespace inventory_test {

inline const std::string kWorkstation = QUORVEX_SOURCE_DIR "/tests/support/fixtures/machine/workstation";

}  // namespace inventory_test
