/*
 * Makes the renderer register the script extension "v8/extern" once WebKit starts, binding its
 * native functions call and register to v8_handler_, and hands each process message to the base
 * ClientApp while reporting it unhandled.
 */
#include "browser/CefClientApp.h"

// AppHost.call passes a function argument as it is, but turns any other first argument into JSON
// text and passes arg2 beside it.
const char kAppHostExtensionCode[] =
    "\n\t\tvar AppHost = {};\n"
    "\t\t(() => {\n"
    "\t\t\tAppHost.call = (functionName, arg1, arg2) => {\n"
    "\t\t\t\tif (typeof arg1 === 'function') {\n"
    "\t\t\t\t\tnative function call(functionName, arg1);\n"
    "\t\t\t\t\treturn call(functionName, arg1);\n"
    "\t\t\t\t} else {\n"
    "\t\t\t\t\tconst jsonString = JSON.stringify(arg1);\n"
    "\t\t\t\t\tnative function call(functionName, jsonString, arg2);\n"
    "\t\t\t\t\treturn call(functionName, jsonString, arg2);\n"
    "\t\t\t\t}\n"
    "\t\t\t};\n"
    "\t\t\tAppHost.register = (functionName, callback) => {\n"
    "\t\t\t\tnative function register(functionName, callback);\n"
    "\t\t\t\treturn register(functionName, callback);\n"
    "\t\t\t};\n"
    "\t\t})();\n"
    "\t";

void CefClientApp::OnWebKitInitialized() {
  CefRegisterExtension("v8/extern", kAppHostExtensionCode, v8_handler_.get());
}

bool CefClientApp::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                            cef_process_id_t source_process,
                                            CefRefPtr<CefProcessMessage> message) {
  nim_cef::ClientApp::OnProcessMessageReceived(browser, source_process, message);
  return false;
}
