// End-to-end: what a page can hand the bridge that is not the ordinary call
// (texts with NUL characters and lone surrogates, names that are not
// strings, numbers beyond 32 bits, JSON nested too deep), and cookies whose
// expiry lies beyond the browser's range. Real web process, real pages.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "harness.h"
#include "include/cef_cookie.h"
#include "server_page_test.h"
#include "utils/HttpSocketLayer.h"

using harness::HostWindow;

namespace {

class BridgeInputTest : public harness::ServerPageTest {
 protected:
  void SetUp() override {
    harness::ServerPageTest::SetUp();
    if (HasFatalFailure()) return;
    host_->on_created = [this](CefRefPtr<CefBrowser>) {
      // Echoes entry 1 of the list back as the reply text, unchanged.
      host_->control()->RegisterCppFunc(
          L"Text", [this](const std::wstring&, CefRefPtr<CefListValue> params, int,
                          nim_cef::BridgeReplyCallback reply) {
            received_.push_back(params->GetString(1).ToString());
            reply(true, received_.back());
          });
      // Records the kind and value of every list entry.
      host_->control()->RegisterCppFunc(
          L"Types", [this](const std::wstring&, CefRefPtr<CefListValue> params, int,
                           nim_cef::BridgeReplyCallback reply) {
            entries_.clear();
            for (size_t i = 0; i < params->GetSize(); ++i) {
              switch (params->GetType(i)) {
                case VTYPE_INT: entries_.push_back("int " + std::to_string(params->GetInt(i))); break;
                case VTYPE_DOUBLE: {
                  double d = params->GetDouble(i);
                  entries_.push_back(std::isnan(d) ? "double nan"
                                     : std::isinf(d) ? (d > 0 ? "double inf" : "double -inf")
                                                     : "double " + std::to_string(d));
                  break;
                }
                case VTYPE_STRING: entries_.push_back("string " + params->GetString(i).ToString()); break;
                case VTYPE_NULL: entries_.push_back("null"); break;
                case VTYPE_INVALID: entries_.push_back("unset"); break;
                default: entries_.push_back("other"); break;
              }
            }
            reply(true, "{}");
          });
      host_->control()->RegisterCppFunc(
          L"Echo", [](const std::wstring&, CefRefPtr<CefListValue>, int,
                      nim_cef::BridgeReplyCallback reply) { reply(true, "{\"echo\":1}"); });
    };
    ASSERT_TRUE(host_->WaitForBrowser());
    ASSERT_TRUE(host_->LoadAndWait(server_->base_url() + "/bridge/bridge.html"));
  }
  // A round trip still works: the web process is alive and answering.
  bool StillAnswers() {
    size_t from = host_->reports().size();
    host_->RunScript("AppHost.call('Echo', {}, function (f, o) { report('alive', {echo: o.echo}); });");
    return host_->WaitReport("alive", &from, 10000)["echo"].asInt() == 1;
  }

  std::vector<std::string> received_;
  std::vector<std::string> entries_;
};

TEST_F(BridgeInputTest, TextsCrossBothWaysWhole) {
  struct Case {
    const char* script;    // the text as a script literal
    std::string utf8;      // what native code receives
    const char* expected;  // what the page gets back, as a script literal
  };
  const Case cases[] = {
      {"'a\\u0000b'", std::string("a\0b", 3), "'a\\u0000b'"},
      {"'\\u0000'", std::string("\0", 1), "'\\u0000'"},
      {"'end\\u0000'", std::string("end\0", 4), "'end\\u0000'"},
      {"'x\\uD800y'", "x\xEF\xBF\xBDy", "'x\\uFFFDy'"},  // a lone surrogate becomes U+FFFD
      {"'\\uDC00'", "\xEF\xBF\xBD", "'\\uFFFD'"},
      {"'\\uD83D\\uDE00 \\u4E2D'", "\xF0\x9F\x98\x80 \xE4\xB8\xAD", "'\\uD83D\\uDE00 \\u4E2D'"},
      {"'{\"s\":\"a\\\\u0000b\"}'", "{\"s\":\"a\\u0000b\"}", "({s: 'a\\u0000b'})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    received_.clear();
    size_t from = host_->reports().size();
    host_->RunScript(std::string("async_call('Text', ") + c.script +
                     ", function (flag, back) {"
                     "  var want = " + c.expected + ";"
                     "  report('text', {same: typeof want === 'object' ? back.s === want.s : back === want,"
                     "                  length: typeof back === 'string' ? back.length : -1});"
                     "});");
    Json::Value r = host_->WaitReport("text", &from);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0], c.utf8);
    EXPECT_TRUE(r["same"].asBool()) << "length back " << r["length"].asInt();
  }
}

TEST_F(BridgeInputTest, NameThatIsNotAStringAnswersFunctionDoesNotExist) {
  const char* calls[] = {"AppHost.call(5, {}, CB)", "AppHost.call(null, CB)", "call({}, 'x', CB)"};
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    std::string script = call;
    script.replace(script.find("CB"), 2,
                   "function (flag, o) { report('answer', {flag: flag, message: o.message}); }");
    size_t from = host_->reports().size();
    host_->RunScript("report('thrown', attempt(function () { " + script + "; return 1; }));");
    Json::Value thrown = host_->WaitReport("thrown", &from);
    EXPECT_TRUE(thrown["ok"].asBool()) << thrown["error"].asString();
    Json::Value answer = host_->WaitReport("answer", &from);
    EXPECT_TRUE(answer["flag"].asBool());
    EXPECT_EQ(answer["message"].asString(), "Function does not exist.");
  }
}

TEST_F(BridgeInputTest, NumbersBeyond32BitsArriveAsDoubles) {
  size_t from = host_->reports().size();
  host_->RunScript(
      "async_call('Types', 3e9, 1e13, NaN, Infinity, -Infinity, -0, 2147483647, -2147483648,"
      "           4294967295, 4294967296, -2147483649, 1.5, function () { report('typed', {}); });");
  ASSERT_FALSE(host_->WaitReport("typed", &from).isNull());
  const std::vector<std::string> expected = {
      "string Types",     "int -1294967296",  // unsigned 32 bits keep their bits
      "double 10000000000000.000000", "double nan", "double inf", "double -inf",
      "double -0.000000", "int 2147483647",   "int -2147483648",  "int -1",
      "double 4294967296.000000", "double -2147483649.000000", "double 1.500000"};
  EXPECT_EQ(entries_, expected);
}

// The log names each argument by its kind; a value whose prototype says Date
// is logged as a date, a date whose prototype was taken away as an object.
TEST_F(BridgeInputTest, EachArgumentIsLoggedByItsKind) {
  size_t from = host_->reports().size();
  host_->RunScript(
      "async_call('Types', 'kinds-7f3', 7, -0, 1.5, 4294967295, true, false, null, undefined,"
      "           [1], new Date(0), Object.setPrototypeOf(new Date(0), null),"
      "           Object.create(Date.prototype), {}, Symbol('s'), function () { report('kinds', {}); });");
  ASSERT_FALSE(host_->WaitReport("kinds", &from).isNull());
  const std::string expected =
      "js call:async_call, arg:arguments, size =17, items:Types,kinds-7f3,7,-0.000000,1.500000,"
      "4294967295.000000,1,0,null,undefined,array,date,object,date,object,,function,\r\n\r\n";
  EXPECT_NE(harness::ReadFile(harness::DayLogPath()).find(expected), std::string::npos);
}

TEST_F(BridgeInputTest, ShellExecWithJsonNestedTooDeepIsRefusedNotFatal) {
  // The reader's depth limit is 1000; the web process must live on.
  host_->RunScript(
      "var deep = {}; for (var i = 0; i < 2000; ++i) deep = {url: deep};"
      "report('shell', attempt(function () { return AppHost.call('ShellExec', deep); }));");
  size_t from = 0;
  Json::Value shell = host_->WaitReport("shell", &from);
  EXPECT_TRUE(shell["ok"].asBool()) << shell["error"].asString();
  EXPECT_TRUE(StillAnswers());
}

// A reply goes through the page's JSON.parse as the page has it when the
// reply comes, called on JSON; when that is gone, not a function or throws,
// the callback gets the raw text. A callback that throws stops nothing.
TEST_F(BridgeInputTest, RepliesGoThroughThePagesJsonParseOfTheMoment) {
  struct Case {
    const char* setup;  // run just before the call
    const char* type;   // typeof what the callback gets
    const char* value;  // its text (JSON.stringify of an object)
  };
  const Case cases[] = {
      {"", "object", "{\"a\":[1,\"x\"]}"},
      {"JSON.parse = function (t) { return {seen: t, self: this === window.__json}; }", "object",
       "{\"seen\":\"{\\\"a\\\":[1,\\\"x\\\"]}\",\"self\":true}"},
      {"delete window.JSON", "string", "{\"a\":[1,\"x\"]}"},
      {"JSON.parse = 5", "string", "{\"a\":[1,\"x\"]}"},
      {"JSON.parse = function () { throw new Error('refused'); }", "string", "{\"a\":[1,\"x\"]}"},
  };
  host_->RunScript("window.__json = JSON; window.__parse = JSON.parse;");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    size_t from = host_->reports().size();
    host_->RunScript(std::string(c.setup) +
                     "; async_call('Text', '{\"a\":[1,\"x\"]}', function (flag, back) {"
                     "  window.JSON = window.__json; JSON.parse = window.__parse;"
                     "  report('parsed', {type: typeof back,"
                     "                    value: typeof back === 'string' ? back : JSON.stringify(back)});"
                     "});");
    Json::Value r = host_->WaitReport("parsed", &from);
    EXPECT_EQ(r["type"].asString(), c.type);
    EXPECT_EQ(r["value"].asString(), c.value);
  }
  host_->RunScript("async_call('Text', '{}', function () { throw new Error('page fault'); });");
  EXPECT_TRUE(StillAnswers());
}

class CookieExpiryTest : public BridgeInputTest {};

TEST_F(CookieExpiryTest, FarFutureExpiryStaysPersistentAtTheLatestTime) {
  CefCookie cookie;
  ASSERT_TRUE(ParseCookieLine("127.0.0.1\tFALSE\t/\tFALSE\t99999999999999\tqvx_forever\tyes", cookie));
  struct Done : CefSetCookieCallback {
    bool done = false, ok = false;
    void OnComplete(bool success) override { done = true, ok = success; }
    IMPLEMENT_REFCOUNTING(Done);
  };
  CefRefPtr<Done> done = new Done();
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  ASSERT_TRUE(manager);
  ASSERT_TRUE(manager->SetCookie(server_->base_url(), cookie, done.get()));
  ASSERT_TRUE(harness::PumpUntil([&] { return done->done; }));
  EXPECT_TRUE(done->ok);

  struct Reader : CefCookieVisitor {
    bool done = false, found = false;
    CefCookie seen;
    bool Visit(const CefCookie& c, int count, int total, bool&) override {
      if (c.name == L"qvx_forever") found = true, seen = c;
      if (count + 1 == total) done = true;
      return true;
    }
    IMPLEMENT_REFCOUNTING(Reader);
  };
  CefRefPtr<Reader> reader = new Reader();
  ASSERT_TRUE(manager->VisitUrlCookies(server_->base_url(), true, reader.get()));
  ASSERT_TRUE(harness::PumpUntil([&] { return reader->done; }));
  ASSERT_TRUE(reader->found);
  EXPECT_EQ(reader->seen.has_expires, 1);
  EXPECT_EQ(reader->seen.expires.year, 9999);
}

}  // namespace
