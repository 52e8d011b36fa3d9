// Reading a page function's argument object: entry 0 of the parameter list
// is the page's JSON text (UTF-16).
#pragma once

#include <json/json.h>

#include <string>

#include "include/cef_values.h"

// False when entry 0 is missing or not valid JSON.
bool ParsePageParams(CefRefPtr<CefListValue> params, Json::Value& out);
// Members of the argument object; a missing member (or one of another kind)
// gives 0, "" or false. true counts as 1.
bool ParamHas(const Json::Value& params, const char* name);
int ParamInt(const Json::Value& params, const char* name);
std::string ParamString(const Json::Value& params, const char* name);
