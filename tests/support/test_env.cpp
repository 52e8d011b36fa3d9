/*
 * Remembers whether the variable was set and its old value, then sets or removes it; the
 * destructor restores that old value, or removes the variable if it had none.
 */
#include "test_env.h"

#include <cstdlib>

namespace qvxtest {

ScopedEnv::ScopedEnv(const std::string& name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name.c_str())) {
    had_ = true;
    old_ = old;
  }
  if (value) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace qvxtest
