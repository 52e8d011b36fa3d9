// Script functions whose calls reach a native handler's Execute.
#pragma once

#include <jsc/jsc.h>

#include <string>

#include "include/cef_v8.h"

namespace cef_internal {

// A new function of `ctx` that calls `handler` with `name`.
JSCValue* NewNativeFunction(JSCContext* ctx, const std::string& name,
                            CefRefPtr<CefV8Handler> handler);

}  // namespace cef_internal
