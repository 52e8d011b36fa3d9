// The demo exam server for the browser tests: the one launcher of
// tests/support (ExamServer.h), started on demand.
#pragma once

#include <memory>
#include <string>

#include "ExamServer.h"
#include "harness.h"

namespace harness {

class DemoServer {
 public:
  // Its pages are the platform's.
  bool Start() {
    server_ = std::make_unique<nettest::ExamServer>();
    if (server_->ok()) TrustPlatform(server_->base());
    return server_->ok();
  }
  // The same server under another origin (the name "localhost" instead of
  // the address): a site that is not the platform.
  std::string foreign_url() const {
    std::string base = base_url();
    size_t at = base.find("127.0.0.1");
    return at == std::string::npos ? base : base.substr(0, at) + "localhost" + base.substr(at + 9);
  }
  // The pages' reports to the server (/platform/api/report) after `after`.
  Json::Value Reports(int after = 0) const {
    return server_ ? server_->Inspect("page-reports?after=" + std::to_string(after))["reports"] : Json::Value();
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
