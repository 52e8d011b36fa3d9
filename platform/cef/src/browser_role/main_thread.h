// Work that may be asked for from any thread but must run on the main
// thread, where WebKit lives.
#pragma once

#include <glib.h>

#include <functional>
#include <utility>

namespace cef_internal {

template <typename F>
void OnMainThread(F&& fn) {
  auto* task = new std::function<void()>(std::forward<F>(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace cef_internal
