/*
 * Registers extensions and runs them in script contexts. At registration, CefRegisterExtension
 * rewrites each "native function" declaration into a JavaScript stub that forwards to a global
 * named after the extension's position and the function name. It then appends the extension to the
 * shared renderer state. For each new context, RunExtensions walks that list in order, defines
 * those globals as native functions bound to the extension's handler, and then evaluates the
 * rewritten script.
 */
#include "src/renderer_role/extensions.h"

#include <algorithm>
#include <regex>

#include "src/renderer_role/native_function.h"
#include "src/renderer_role/renderer_state.h"

namespace cef_internal {

namespace {

// Where a native function of an extension lives on the global object.
std::string NativeName(size_t extension, const std::string& name) {
  // For example, extension 2 and name "foo" give "__cefNative_2_foo".
  return "__cefNative_" + std::to_string(extension) + "_" + name;
}

// "native function NAME(params);" becomes a function that calls the
// extension's native NAME with the arguments it was given.
std::string RewriteNatives(size_t index, const std::string& code, std::vector<std::string>& names) {
  // Group 1 captures the name and group 2 captures the parameter text verbatim, up to the first
  // closing parenthesis.
  static const std::regex kNative(R"(native\s+function\s+([A-Za-z_$][\w$]*)\s*\(([^)]*)\)\s*;)");
  std::string out;
  size_t last = 0;
  for (auto it = std::sregex_iterator(code.begin(), code.end(), kNative);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    std::string name = m[1].str();
    // A name declared twice is rewritten both times but recorded once, so DefineNatives defines
    // one global per name.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    // `last` marks the end of the previous match, so untouched source between matches is copied
    // through unchanged.
    out += code.substr(last, static_cast<size_t>(m.position(0)) - last);
    // For example, in extension 0, "native function add(a, b);" becomes "function add(a, b) {
    // return __cefNative_0_add.apply(this, arguments); }", which forwards `this` and every
    // argument.
    out += "function " + name + "(" + m[2].str() + ") { return " + NativeName(index, name) +
           ".apply(this, arguments); }";
    last = static_cast<size_t>(m.position(0) + m.length(0));
  }
  return out + code.substr(last);
}

// Neither writable, enumerable nor configurable: the page cannot swap them.
void DefineNatives(JSCContext* ctx, JSCValue* global, size_t index, const Extension& extension) {
  for (const auto& name : extension.natives) {
    std::string key = NativeName(index, name);
    // An existing property is left alone, so running again on the same global does not try to
    // redefine a fixed property.
    if (jsc_value_object_has_property(global, key.c_str())) continue;
    JSCValue* fn = NewNativeFunction(ctx, name, extension.handler);
    jsc_value_object_define_property_data(global, key.c_str(),
                                          static_cast<JSCValuePropertyFlags>(0), fn);
    g_object_unref(fn);
  }
}

void RunScript(JSCContext* ctx, const Extension& extension) {
  JSCValue* r = jsc_context_evaluate_with_source_uri(ctx, extension.code.c_str(),
                                                     static_cast<gssize>(extension.code.size()),
                                                     extension.name.c_str(), 1);
  // The exception is logged and then cleared, so one failing extension does not leave the context
  // with a pending exception for the next.
  if (JSCException* e = jsc_context_get_exception(ctx))
    g_warning("extension %s: %s", extension.name.c_str(), jsc_exception_get_message(e));
  jsc_context_clear_exception(ctx);
  if (r) g_object_unref(r);
}

}  // namespace

void RunExtensions(JSCContext* ctx) {
  JSCValue* global = jsc_context_get_global_object(ctx);
  const auto& extensions = RendererRoleState().extensions;
  for (size_t i = 0; i < extensions.size(); ++i) {
    // Natives are defined before the script runs, because the stubs look the globals up when they
    // are called.
    DefineNatives(ctx, global, i, extensions[i]);
    RunScript(ctx, extensions[i]);
  }
  g_object_unref(global);
}

}  // namespace cef_internal

bool CefRegisterExtension(const CefString& extension_name, const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler) {
  auto& state = cef_internal::RendererRoleState();
  // Returns false once registering is no longer allowed, or when no handler is given.
  if (!state.registering_allowed || !handler) return false;
  cef_internal::Extension extension;
  extension.name = extension_name.ToString();
  extension.handler = handler;
  // The current size is the index this extension takes after push_back, which matches `i` in
  // RunExtensions.
  extension.code = cef_internal::RewriteNatives(state.extensions.size(),
                                                javascript_code.ToString(), extension.natives);
  state.extensions.push_back(std::move(extension));
  return true;
}
