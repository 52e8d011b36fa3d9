// A demo exam server per test, the client pointed at it, thread 0 running in
// the test's main thread, and one test candidate.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ExamServer.h"
#include "NetTestEnv.h"
#include "UiThread.h"
#include "api/LoginAPI.h"
#include "utils/AppConfig.h"
#include "utils/HttpSocketLayer.h"

namespace nettest {

constexpr const char kCandidate[] =
    R"({"username":"tester","password":"pw123456","userId":"900001","userNo":"S900001",)"
    R"("name":"测试考生","phoneNumber":"13900000009","sex":1,"className":"一班"})";

// A form field of a request the server recorded.
inline std::string Field(const Json::Value& request, const std::string& name) {
  return request["fields"]["formMap." + name].asString();
}

class ApiServerTest : public ::testing::Test {
 protected:
  virtual bool UseTls() const { return false; }

  void SetUp() override {
    ExamServer::Options options;
    options.tls = UseTls();
    server_ = std::make_unique<ExamServer>(options);
    ASSERT_TRUE(server_->ok());
    SetApiHost(server_->base());
    AppConfig* config = AppConfig::Instance();
    config->signKey = "qvx7exam2client9sign01";
    config->cipherTrailer = "QuorvexEnd";
    config->caFile = server_->cert();
    config->clientVersion = "1.1.4";
    config->machineGuid = "7F1E2D3C-0000-4000-8000-00000000ABCD";
    ResetClient();
    server_->Inspect("candidates", kCandidate);
  }

  void TearDown() override {
    HttpSocketLayer::SetTimeoutsForTesting(0, 0);
    ui_.Drain();
    server_.reset();
  }

  // A fresh session record and request results, as after start-up.
  static void ResetClient() {
    LoginAPI* client = GetApiClient();
    *client->sessionData = SessionData();
    client->msgCode = 0;
    client->message.clear();
    client->uploadLogApi.msgCode = 0;
  }

  // Runs thread 0 until the completion has come.
  void Wait(Completion& completion) {
    ASSERT_TRUE(ui_.RunUntil([&] { return completion.called; })) << "no completion";
  }

  std::unique_ptr<ExamServer> server_;
  UiThread ui_;
};

}  // namespace nettest
