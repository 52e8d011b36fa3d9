// The compact JSON text of a value: members in ascending key order, no
// spaces, no line feed at the end.
#pragma once

#include <json/json.h>

#include <string>

std::string JsonToString(const Json::Value& value);
