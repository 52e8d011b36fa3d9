// WebKit's, GLib's and libsoup's load errors in the browser library's
// numbering (cef_errorcode_t).
#pragma once

#include <gio/gio.h>

namespace cef_internal {

int ErrorToCode(const GError* error);
int TlsFlagsToCode(GTlsCertificateFlags flags);

}  // namespace cef_internal
