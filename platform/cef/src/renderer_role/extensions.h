// Extensions: scripts registered before any page, run in every new script
// context, whose "native function NAME(params);" declarations become
// functions that call the extension's handler with NAME.
#pragma once

#include <jsc/jsc.h>

namespace cef_internal {

// Runs every registered extension in a new context.
void RunExtensions(JSCContext* ctx);

}  // namespace cef_internal
