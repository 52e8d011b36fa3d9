/*
 * Turns entry 0 of a page call's parameter list into JSON and reads typed members from it, falling
 * back to 0 or an empty string whenever a member is missing or of another kind.
 */
#include "app/PageParams.h"

#include <climits>

bool ParsePageParams(CefRefPtr<CefListValue> params, Json::Value& out) {
  if (!params || params->GetSize() < 1) return false;
  std::string text = params->GetString(0).ToString();
  Json::Reader reader;
  // Exceptions from the parser count as a parse failure.
  try {
    return reader.parse(text, out, false);
  } catch (const std::exception&) {
    return false;
  }
}

bool ParamHas(const Json::Value& params, const char* name) {
  return params.isObject() && params.isMember(name);
}

int ParamInt(const Json::Value& params, const char* name) {
  if (!ParamHas(params, name)) return 0;
  const Json::Value& v = params[name];
  if (v.isBool()) return v.asBool() ? 1 : 0;
  if (v.isIntegral()) {
    if (v.isInt()) return v.asInt();
    // Integers outside int are clamped: 3000000000 gives INT_MAX and -3000000000 gives INT_MIN.
    return v.isUInt() ? INT_MAX : INT_MIN;
  }
  if (v.isDouble()) {
    double d = v.asDouble();
    if (d >= INT_MAX) return INT_MAX;
    if (d <= INT_MIN) return INT_MIN;
    // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int>(d);
  }
  return 0;
}

std::string ParamString(const Json::Value& params, const char* name) {
  if (!ParamHas(params, name)) return std::string();
  const Json::Value& v = params[name];
  return v.isString() ? v.asString() : std::string();
}
