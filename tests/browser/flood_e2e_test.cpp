// End-to-end: a page that calls as fast as it can, in a program of its own
// (the log's share for pages is the process's, and the test spends it).
// Real web process, real pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "harness.h"
#include "log/loguru2.h"
#include "server_page_test.h"

namespace {

using FloodTest = harness::ServerPageTest;

// A page that calls as fast as it can: the records of its calls, in the
// renderer and in the functions it reaches, take the log's share for pages;
// the rest are counted, and the counts come with the next calls that fit.
TEST_F(FloodTest, AFloodOfCallsTakesOnlyThePagesShareOfTheLog) {
  host_->on_created = [&](CefRefPtr<CefBrowser>) {
    host_->control()->RegisterCppFunc(L"Chatty", [](const std::wstring&, CefRefPtr<CefListValue> params, int,
                                                    nim_cef::BridgeReplyCallback reply) {
      QLOG_A(LOG_LEVEL_INFO, "chatty %s", params->GetString(0).ToString().c_str());
      reply(true, "{}");
    });
  };
  ASSERT_TRUE(host_->WaitForBrowser() && host_->LoadAndWait(server_->base_url() + "/bridge/bridge.html"));
  const size_t log_start = harness::ReadFile(harness::DayLogPath()).size();
  size_t from = host_->reports().size();
  const int kCalls = 3000;  // 24 MB of records without a share
  host_->RunScript("var pad = 'x'.repeat(4000), replies = 0;"
                   "for (var i = 0; i < " + std::to_string(kCalls) + "; i++)"
                   "  AppHost.call('Chatty', {pad: pad, n: i}, function () {"
                   "    if (++replies === " + std::to_string(kCalls) + ") report('done', {}); });");
  ASSERT_FALSE(host_->WaitReport("done", &from, 120000).isNull());
  harness::PumpFor(500);
  host_->RunScript("AppHost.call('Chatty', {last: 'after the flood'}, function () { report('last', {}); });");
  ASSERT_FALSE(host_->WaitReport("last", &from).isNull());
  std::string log = harness::ReadFile(harness::DayLogPath()).substr(log_start);
  EXPECT_LT(log.size(), 2 * loguru2::kPageBurstBytes + 512 * 1024);
  // The renderer's count and the browser side's, each before its record of
  // the last call.
  const std::string counted = " records of page calls (";
  size_t renderer = log.rfind("items:Chatty,{\"last\":\"after the flood\"}");
  size_t browser = log.rfind("chatty {\"last\":\"after the flood\"}");
  ASSERT_NE(renderer, std::string::npos);
  ASSERT_NE(browser, std::string::npos);
  size_t first_count = log.find(counted);
  ASSERT_NE(first_count, std::string::npos);
  EXPECT_LT(first_count, std::min(renderer, browser));
  EXPECT_NE(log.find(counted, first_count + 1), std::string::npos);
}

}  // namespace
