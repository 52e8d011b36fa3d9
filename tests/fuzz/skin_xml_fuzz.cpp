// Skin XML: the reader, the global elements and the colour parser.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/ui/control.h"
#include "kit/ui/global_resources.h"
#include "kit/ui/skin_builder.h"
#include "win32/base/codepage.h"

namespace {

void Walk(const ui::XmlNode& node, size_t depth) {
  if (depth > ui::kMaxSkinDepth) __builtin_trap();
  ui::RegisterGlobalElement(node);
  for (const auto& attribute : node.attributes) {
    (void)ui::ParseColor(win32::Utf8ToWide(attribute.second));
  }
  for (const auto& child : node.children) Walk(*child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Refusals are logged; the run need not print them.
  static bool quiet = [] {
    g_log_set_writer_func([](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
                          nullptr, nullptr);
    return true;
  }();
  (void)quiet;
  std::unique_ptr<ui::XmlNode> root = ui::ParseXml(std::string(reinterpret_cast<const char*>(data), size));
  if (root) Walk(*root, 1);
  return 0;
}
