#include <json/json.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Detector.h"
#include "browser/CefJSHandler.h"
#include "log/LogText.h"
#include "log/loguru2.h"
#include "utils/CamResolutionDShow.h"
#include "utils/FreedMemory.h"
#include "utils/JsonToString.h"
#include "utils/PlatformPages.h"
#include "utils/TextConvert.h"
#include "win32/base/show_window.h"
#include "win32/display/display.h"
#include "win32/shell/shellapi.h"

namespace nim_cef {

namespace {

std::string Format(const char* format, const std::string& value) {
  std::vector<char> buffer(std::char_traits<char>::length(format) + value.size() + 1);
  std::snprintf(buffer.data(), buffer.size(), format, value.c_str());
  return buffer.data();
}

// Page functions, the ones answered here included, belong to the
// platform's pages: a frame of another origin, or a page reached by a link,
// gets nothing (no value, no callback, no error).
bool CallerIsPlatformPage() {
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  CefRefPtr<CefFrame> frame = context ? context->GetFrame() : nullptr;
  std::string url = frame ? frame->GetURL().ToString() : std::string();
  if (IsPlatformPage(url)) return true;
  // Said once for a run of calls from the same place, not for every call.
  static std::string last_refused;
  std::string origin = PageOriginForLog(url);
  if (origin != last_refused) {
    QLOG_A(LOG_LEVEL_WARNING, "js call refused: the page (%s) is not the platform's", origin.c_str());
    last_refused = origin;
  }
  return false;
}

}  // namespace

bool ParsePageJson(const std::string& text, Json::Value* value) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  // The reader throws for input nested deeper than its limit; a page's text
  // must not end the process.
  try {
    return reader->parse(text.data(), text.data() + text.size(), value, &errors);
  } catch (const std::exception&) {
    *value = Json::Value();
    return false;
  }
}

bool OpenWebAddress(const std::string& url) {
  // The platform opens web addresses only, never files, programs or other
  // schemes.
  std::wstring address = Utf8ToWide(url);
  return reinterpret_cast<std::intptr_t>(ShellExecuteW(nullptr, L"open", address.c_str(), nullptr,
                                                       nullptr, SW_SHOW)) > 32;
}

void V8ArgumentsToList(const CefV8ValueList& arguments, CefRefPtr<CefListValue> list) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    CefRefPtr<CefV8Value> v = arguments[i];
    if (!v) continue;
    if (v->IsInt())
      list->SetInt(i, v->GetIntValue());
    else if (v->IsUInt())
      list->SetInt(i, static_cast<int>(v->GetUIntValue()));
    else if (v->IsString())
      list->SetString(i, v->GetStringValue());
    else if (v->IsBool())
      list->SetBool(i, v->GetBoolValue());
    else if (v->IsDouble())
      list->SetDouble(i, v->GetDoubleValue());
    else if (v->IsNull())
      list->SetNull(i);
  }
}

std::string V8ArgumentsToString(const CefV8ValueList& arguments, size_t* text_bytes) {
  std::string text = "arguments, size =" + std::to_string(arguments.size()) + ", items:";
  text.reserve(64);
  for (const auto& v : arguments) {
    if (!v) continue;
    if (v->IsString()) {
      // A page's text may hold the candidate's token, or megabytes.
      const std::string value = v->GetStringValue().ToString();
      if (text_bytes) *text_bytes += value.size();
      text += LogExcerpt(value);
    } else if (v->IsInt()) {
      text += std::to_string(v->GetIntValue());
    } else if (v->IsDouble()) {
      char buffer[400];  // "%lf" of the largest double has 309 digits before the point
      std::snprintf(buffer, sizeof(buffer), "%lf", v->GetDoubleValue());
      text += buffer;
    } else if (v->IsBool()) {
      text += v->GetBoolValue() ? "1" : "0";
    } else if (v->IsFunction()) {
      text += "function";
    } else if (v->IsArray()) {
      text += "array";
    } else if (v->IsUInt()) {
      text += std::to_string(static_cast<int32_t>(v->GetUIntValue()));
    } else if (v->IsDate()) {
      text += "date";
    } else if (v->IsNull()) {
      text += "null";
    } else if (v->IsUndefined()) {
      text += "undefined";
    } else if (v->IsObject()) {
      text += "object";
    }
    text += ",";
  }
  return text + "\n";
}

void CefJSHandler::BindFunctions(CefRefPtr<CefV8Value> object) {
  for (const char* name : {"call", "async_call"}) {
    object->SetValue(name, CefV8Value::CreateFunction(name, this), V8_PROPERTY_ATTRIBUTE_READONLY);
  }
}

bool CefJSHandler::Execute(const CefString& name, CefRefPtr<CefV8Value> object,
                           const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                           CefString& exception) {
  (void)object;
  // Every record of a page's call, its own included, comes out of the page's
  // share of the log.
  loguru2::PageCallScope page_call;
  std::string function = name.ToString();
  size_t text_bytes = 0;
  loguru2::instance()->logA(LOG_LEVEL_INFO, "js_handler.cpp", 95, "js call:%s, arg:%s",
                            function.c_str(), V8ArgumentsToString(arguments, &text_bytes).c_str());
  freed_memory::NoteTraffic(text_bytes);
  if (!CallerIsPlatformPage()) return true;

  if (function == "async_call") {
    // A page calling the global directly may pass nothing at all.
    if (arguments.empty()) {
      exception = "Invalid arguments.";
      return true;
    }
    CefString function_name = arguments[0]->IsString() ? arguments[0]->GetStringValue() : CefString();
    CefRefPtr<CefListValue> params = CefListValue::Create();
    V8ArgumentsToList(arguments, params);
    CefRefPtr<CefV8Value> callback =
        arguments.back()->IsFunction() ? arguments.back() : CefRefPtr<CefV8Value>();
    if (!js_bridge_ || !js_bridge_->CallCppFunction(function_name, params, callback))
      exception = Format("Failed to call function %s.", function_name.ToString());
    return true;
  }

  if (function == "call") return ExecuteCall(arguments, retval, exception);

  if (function == "register") {
    if (arguments.size() < 2 || !arguments[0]->IsString() || !arguments[1]->IsFunction()) {
      exception = "Invalid arguments.";
      return true;
    }
    if (!js_bridge_ || !js_bridge_->RegisterJsFunction(arguments[0]->GetStringValue(), arguments[1]))
      exception = "Failed to register function.";
    return true;
  }
  return false;
}

bool CefJSHandler::ExecuteCall(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                               CefString& exception) {
  // The AppHost script always passes three arguments, or two with a
  // callback; a page calling the global "call" directly may pass fewer.
  if (arguments.size() < 2 || (arguments.size() < 3 && !arguments[1]->IsFunction())) {
    exception = "Invalid arguments.";
    return true;
  }
  // A name that is not a string reads as empty, which no function has.
  std::string function_name =
      arguments[0]->IsString() ? arguments[0]->GetStringValue().ToString() : std::string();

  if (function_name == "GetMonitorCount") {
    retval = CefV8Value::CreateInt(GetSystemMetrics(SM_CMONITORS));
    return true;
  }
  if (function_name == "CheckInVm") {
    std::wstring vm;
    DetectVirtualMachine(vm);
    retval = CefV8Value::CreateString(vm);
    return true;
  }
  if (function_name == "GetCamList") {
    std::vector<CameraDevice> cameras;
    int count = EnumVideoInputDevices(cameras);
    retval = CefV8Value::CreateString(count < 0 ? std::string("-1") : CameraListToJson(cameras));
    return true;
  }
  if (function_name == "GetClientInfo") {
    Json::Value info;
    BuildClientInfo(info);
    retval = CefV8Value::CreateString(JsonToString(info));
    return true;
  }
  if (function_name == "ShellExec") {
    Json::Value params;
    if (arguments[1]->IsString() && ParsePageJson(arguments[1]->GetStringValue().ToString(), &params)) {
      if (params.isObject() && params.isMember("url")) {
        const Json::Value& url = params["url"];
        // A number or a bool is used as its text; objects and arrays open
        // nothing.
        std::string address = url.isString() ? url.asString()
                              : (url.isNumeric() || url.isBool()) ? url.asString()
                                                                  : std::string();
        if (!address.empty()) OpenWebAddress(address);
      }
    }
    return true;
  }

  CefRefPtr<CefListValue> params = CefListValue::Create();
  CefRefPtr<CefV8Value> callback;
  CefRefPtr<CefV8Value> arg1 = arguments[1];
  CefRefPtr<CefV8Value> arg2 = arguments.size() > 2 ? arguments[2] : nullptr;
  if (arg1->IsFunction()) {
    callback = arg1;
  } else if (arg1->IsString() && arg2 && arg2->IsUndefined()) {
    params->SetString(0, arg1->GetStringValue());
  } else if (arg1->IsString() && arg2 && arg2->IsFunction()) {
    params->SetString(0, arg1->GetStringValue());
    callback = arg2;
  } else if (arg1->IsUndefined()) {
    // no parameters and no callback, whatever the third argument is
  } else {
    exception = "Invalid arguments.";
    return true;
  }
  if (!js_bridge_ || !js_bridge_->CallCppFunction(function_name, params, callback))
    exception = Format("Failed to call function %s.", function_name);
  return true;
}

}  // namespace nim_cef
