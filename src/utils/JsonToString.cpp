/*
 * Serializes a JSON value with jsoncpp's configurable stream writer.
 */
#include "utils/JsonToString.h"

std::string JsonToString(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}
