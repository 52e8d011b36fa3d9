// The entry of the client's renderer module, in every web process: the
// start sequence of every process, whose browser start sets up the renderer
// and returns. A web process never becomes the browser.
#include "app/ProcessStart.h"
#include "include/cef_module_entry.h"

int QuorvexMain(int argc, char** argv) {
  (void)argc, (void)argv;
  return RunProcessStart([](nim_cef::ProcessType type) { return type != nim_cef::BrowserProcess; },
                         nullptr);
}
