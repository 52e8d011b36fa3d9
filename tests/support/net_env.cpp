// One private executable folder, registry root and log for this test binary.
#include "NetTestEnv.h"

QUORVEX_NET_TEST_ENVIRONMENT();
