// The renderer module: WebKit loads it into every web process it starts and
// calls this initialiser with the data the browser process gave it.
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "include/cef_module_entry.h"
#include "src/internal.h"
#include "win32/base/module.h"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  std::string executable;
  if (user_data && g_variant_is_of_type(const_cast<GVariant*>(user_data), G_VARIANT_TYPE("a{sv}"))) {
    const gchar* path = nullptr;
    if (g_variant_lookup(const_cast<GVariant*>(user_data), cef_internal::kInitExecutable, "&s", &path) &&
        path)
      executable = path;
  }
  if (executable.empty()) return;  // not started by the client's browser role
  // "The executable's folder" is the client's folder, never WebKit's.
  SetModuleFileNameOverride(executable);
  cef_internal::SetRendererExtension(extension);
  const char* argv[] = {executable.c_str(), "--type=renderer", nullptr};
  cef_internal::SetGlobalCommandLine(2, argv);
  QuorvexMain(2, const_cast<char**>(argv));
}
