// The demo exam server for the browser tests: the one launcher of
// tests/support (ExamServer.h), started on demand.
#pragma once

#include <memory>
#include <string>

#include "ExamServer.h"

namespace harness {

class DemoServer {
 public:
  bool Start() {
    server_ = std::make_unique<nettest::ExamServer>();
    return server_->ok();
  }
  void Stop() { server_.reset(); }
  const std::string& base_url() const {
    static const std::string none;
    return server_ ? server_->base() : none;
  }

 private:
  std::unique_ptr<nettest::ExamServer> server_;
};

}  // namespace harness
