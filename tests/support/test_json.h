// Files of one JSON value a line, such as the message-box hook's record.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

namespace qvxtest {

// Every line parsed; a line that is not JSON fails the current test.
std::vector<Json::Value> ReadJsonLines(const std::string& path);

}  // namespace qvxtest
