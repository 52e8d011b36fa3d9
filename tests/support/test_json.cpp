/*
 * Reads a file of one JSON value per line into a vector, parsing each line on its own so a bad
 * line fails the test but keeps its place.
 */
#include "test_json.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qvxtest {

std::vector<Json::Value> ReadJsonLines(const std::string& path) {
  std::vector<Json::Value> values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // A fresh value and reader each line, so nothing parsed earlier leaks into the next; a failed
    // parse still pushes whatever value was left.
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(line);
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << line;
    values.push_back(value);
  }
  return values;
}

}  // namespace qvxtest
