// The executable's media module: the module file beside the executable,
// loaded on the first media call. Every symbol is bound at once, so that a
// module that does not fit the executable fails here and not in the middle
// of a page call; it is never unloaded (its windows and threads live on).
#include <dlfcn.h>

#include "Video/MediaModule.h"
#include "log/loguru2.h"
#include "utils/ExeDir.h"

namespace {

MediaModule* LoadMediaModule() {
  std::string path = GetExeDirA() + "/" + kMediaModuleFile;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    QLOG_A(LOG_LEVEL_ERROR, "media module cannot be loaded: %s", error ? error : path.c_str());
    return nullptr;
  }
  using Entry = MediaModule* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, kMediaModuleEntry));
  MediaModule* module = entry ? entry() : nullptr;
  if (!module) {
    QLOG_A(LOG_LEVEL_ERROR, "media module cannot be loaded: %s has no %s", path.c_str(), kMediaModuleEntry);
    dlclose(handle);
    return nullptr;
  }
  QLOG_A(LOG_LEVEL_INFO, "media module loaded");
  return module;
}

}  // namespace

MediaModule* GetMediaModule() {
  // Tried once: a module that failed stays failed for this process.
  static MediaModule* const module = LoadMediaModule();
  return module;
}
