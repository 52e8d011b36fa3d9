// Environment variables set for one scope.
#pragma once

#include <string>

namespace qvxtest {

// Sets (or with `value` null, removes) a variable and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace qvxtest
