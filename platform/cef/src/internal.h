// Shared between the stand-in's browser and renderer halves.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_values.h"

typedef struct _WebKitWebExtension WebKitWebExtension;
typedef struct _WebKitUserMessage WebKitUserMessage;

namespace cef_internal {

// The text of a C string from GLib or WebKit, which may be null.
inline CefString FromUtf8(const char* utf8) { return CefString(std::string(utf8 ? utf8 : "")); }

// Process messages travel as WebKitUserMessages named like the message,
// whose parameters are the argument list in one GVariant byte string.
GVariant* ListToVariant(CefRefPtr<CefListValue> list);
CefRefPtr<CefListValue> ListFromVariant(GVariant* variant);
// What a message read from the other role may hold: its bytes (a recorded
// clip travels whole in one reply) and its entries, those of nested lists
// included (the client's messages hold a handful; each entry costs far more
// memory than its bytes on the wire). A message beyond either reads as an
// empty list.
constexpr size_t kMaxMessageBytes = size_t{256} << 20;
constexpr size_t kMaxMessageEntries = 4096;
// Lists nested inside a message's argument list, at most (as deep as
// GVariant itself lets containers nest; the client's lists nest two deep).
// The writer sends a list below that depth as null; the reader refuses a
// message with one.
constexpr int kMaxMessageDepth = 128;
WebKitUserMessage* MessageToUser(CefRefPtr<CefProcessMessage> message);
CefRefPtr<CefProcessMessage> MessageFromUser(WebKitUserMessage* message);

// The role that CefExecuteProcess / CefInitialize established.
enum class Role { kNone, kBrowser, kRenderer };
Role CurrentRole();
void SetRole(Role role);

// Renderer: set by the module's initialiser before it calls the entry.
void SetRendererExtension(WebKitWebExtension* extension);
WebKitWebExtension* RendererExtension();
void SetGlobalCommandLine(int argc, const char* const* argv);
// The process's arguments: what SetGlobalCommandLine stored, else what
// started the process.
std::vector<std::string> ProcessArgv();

// Renderer: installs the application's render-process handler.
int RunRenderer(CefRefPtr<CefApp> app);

// Names of the initialisation data the browser hands to every web process.
constexpr char kInitExecutable[] = "executable";

}  // namespace cef_internal
