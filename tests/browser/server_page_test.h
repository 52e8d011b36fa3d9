// A suite with the demo exam server (its pages are the platform's) for all
// its cases, and a host window with the browser role for each case.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "demo_server.h"
#include "harness.h"

namespace harness {

class ServerPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new DemoServer();
    server_ok_ = server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Cases that set more up go on only when this did not fail.
  void SetUp() override {
    ASSERT_TRUE(server_ok_) << "demo server did not start";
    BeforeBrowserRole();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(StartBrowserRole());
    host_ = std::make_unique<HostWindow>();
  }
  void TearDown() override { host_.reset(); }

  // What the web process must find when it starts with the browser role.
  virtual void BeforeBrowserRole() {}

  static inline DemoServer* server_ = nullptr;
  static inline bool server_ok_ = false;
  std::unique_ptr<HostWindow> host_;
};

}  // namespace harness
