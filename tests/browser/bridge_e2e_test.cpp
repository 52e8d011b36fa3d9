// End-to-end: a kit window with the web-view control, WebKit's web process
// with the renderer module, pages served by the demo exam server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "browser/CefControlBase.h"
#include "demo_server.h"
#include "harness.h"
#include "include/cef_cookie.h"
#include "kit/nbase/thread_registry.h"
#include "log/loguru2.h"
#include "SilentServer.h"
#include "server_page_test.h"
#include "test_files.h"
#include "test_rtmp.h"
#include "win32/window/window_host.h"

using harness::HostWindow;

namespace {

// Each test gets a browser window and the demo server from ServerPageTest. This fixture adds three
// things: the Echo function is registered as soon as the browser exists, a recording opener is
// installed, and there are short helpers to open pages and run script. Tests that need other
// functions register them after Open(), or they replace host_->on_created before the browser
// appears.
class BridgeTest : public harness::ServerPageTest {
 protected:
  void SetUp() override {
    harness::ServerPageTest::SetUp();
    // After a fatal failure in the base SetUp, return at once so that nothing is hooked onto a
    // host that failed to start.
    if (HasFatalFailure()) return;
    // This assignment replaces whatever on_created held before. A test that sets on_created itself
    // (as BuiltInsAreAnsweredInTheRendererAndLogged does) therefore runs without Echo.
    host_->on_created = [this](CefRefPtr<CefBrowser>) { OnCreated(); };
  }
  // PATH must already name the recording opener when the web process is launched, because the
  // process takes its environment at start. So the opener is put in place in this hook and not in
  // SetUp.
  void BeforeBrowserRole() override { UseRecordingOpener(); }

  // Registers the functions a test needs once the browser exists.
  virtual void OnCreated() {
    // Echo stores one Json record per call in echo_calls_: the name, the callback id, the thread,
    // the parameter count, and every parameter converted by its list type. Its reply has flag
    // true, code 0 and data.echo set to the name. For example, AppHost.call('Echo', {a: 1})
    // records size 1, and params[0] holds the object's JSON text.
    Register(L"Echo", [this](const std::wstring& name, CefRefPtr<CefListValue> params, int id,
                             nim_cef::BridgeReplyCallback reply) {
      Json::Value call;
      call["name"] = CefString(name).ToString();
      call["id"] = id;
      // The thread id is recorded so that tests can check the function ran on thread 0 and not on
      // a worker.
      call["thread"] = nbase::ThreadRegistry::CurrentThreadId();
      call["size"] = static_cast<int>(params->GetSize());
      // The entry types are read one index at a time. A list that mixes types, as async_call
      // sends, keeps its order in call["params"].
      for (size_t i = 0; i < params->GetSize(); ++i) {
        Json::Value item;
        switch (params->GetType(i)) {
          case VTYPE_STRING: item = params->GetString(i).ToString(); break;
          case VTYPE_INT: item = params->GetInt(i); break;
          case VTYPE_BOOL: item = params->GetBool(i); break;
          case VTYPE_DOUBLE: item = params->GetDouble(i); break;
          // A null entry becomes the string "<null>", which the tests compare as text. Types
          // outside the cases above become "<other>".
          case VTYPE_NULL: item = "<null>"; break;
          default: item = "<other>"; break;
        }
        call["params"].append(item);
      }
      echo_calls_.push_back(call);
      // The reply text is built by hand. The page sees obj.code as 0 and obj.data.echo as the
      // function's name, for example "Echo".
      reply(true, "{\"code\":0,\"message\":\"\", \"data\":{\"echo\":\"" + CefString(name).ToString() + "\"}}");
    });
  }

  void Register(const std::wstring& name, nim_cef::CppFunction fn) {
    // EXPECT and not ASSERT: if a registration fails, the failure is reported, but the test goes
    // on and later fails where the function is missing.
    EXPECT_TRUE(host_->control()->RegisterCppFunc(name, std::move(fn)));
  }

  std::string Page(const std::string& name = "bridge.html") {
    // With the default this gives base_url + "/bridge/bridge.html". Callers append queries such as
    // "?second" to force a new document at the same path.
    return server_->base_url() + "/bridge/" + name;
  }

  bool Open(const std::string& page = "bridge.html") {
    // Short-circuit: if the browser never appears, no load is tried and the call returns false.
    return host_->WaitForBrowser() && host_->LoadAndWait(Page(page));
  }

  // The result carries "ok" and either "value" or, when the page threw, "error". The tests read
  // those keys.
  Json::Value Eval(const std::string& expr) { return host_->Eval(expr); }

  // The system's opener, as the web process finds it on PATH, records what
  // it is asked to open in opened_. The web process starts with the browser
  // role, so this comes first.
  void UseRecordingOpener() {
    // The opener script appends its first argument as one line to opened_. Several opens therefore
    // pile up as lines, in the order their processes write.
    const std::string bin = qvxtest::ProcessTempDir("bridge-bin");
    opened_ = bin + "/opened";
    const std::string opener = bin + "/xdg-open";
    qvxtest::WriteFile(opener, "#!/bin/sh\necho \"$1\" >> '" + opened_ + "'\n");
    // Without the execute bit the web process could not run the script and would go on to the next
    // xdg-open on PATH. Because this is ASSERT, a failure here leaves this void function early.
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
    // The directory is put first so that its xdg-open shadows the system one.
    std::string path = bin + ":" + g_getenv("PATH");
    // TRUE overwrites the existing PATH in this process's environment, which the web process then
    // inherits.
    g_setenv("PATH", path.c_str(), TRUE);
  }

  // Filled by Echo in the order calls arrive. Tests read [0], back() or size() after waiting for a
  // round trip.
  std::vector<Json::Value> echo_calls_;
  // The path of the file the recording opener appends to. It stays empty until UseRecordingOpener
  // runs.
  std::string opened_;
};

// For every "CallCppFunction" that reaches the browser, queues a marker task
// on thread 0 before the message is handled. A native function that runs in
// a later task than the message that carried its call finds its marker run.
class CallMarkers {
 public:
  // The emission hook fires for every "user-message-received" emission on any WebKitWebView, not
  // only this test's view. Only the message name is checked in OnMessage.
  CallMarkers() {
    signal_ = g_signal_lookup("user-message-received", WEBKIT_TYPE_WEB_VIEW);
    hook_ = g_signal_add_emission_hook(signal_, 0, &CallMarkers::OnMessage, this, nullptr);
  }
  // The hook is removed here. Otherwise GLib would later call OnMessage with a pointer to a
  // destroyed object.
  ~CallMarkers() { g_signal_remove_emission_hook(signal_, hook_); }
  // posted counts the "CallCppFunction" messages seen since construction. run counts how many of
  // the marker tasks queued for them have run on thread 0.
  int posted() const { return *posted_; }
  int run() const { return *run_; }

 private:
  // values[0] is the emitting web view and values[1] the message object. Returning TRUE keeps the
  // hook installed; in GLib, returning FALSE would remove it after this emission.
  static gboolean OnMessage(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
    auto* self = static_cast<CallMarkers*>(data);
    auto* message = WEBKIT_USER_MESSAGE(g_value_get_object(&values[1]));
    if (g_strcmp0(webkit_user_message_get_name(message), "CallCppFunction") == 0) {
      ++*self->posted_;
      // The shared_ptr is copied into the task, so a marker that runs after this CallMarkers is
      // destroyed still increments memory that is alive.
      std::shared_ptr<int> run = self->run_;
      // The marker is queued on thread 0, the same thread the tests expect native functions to run
      // on. Marker and function are then ordered in one queue.
      nbase::ThreadRegistry::PostTo(0, [run] { ++*run; });
    }
    return TRUE;
  }

  guint signal_ = 0;
  gulong hook_ = 0;
  // The counters live on the heap and are shared with queued tasks, which may outlive the object.
  std::shared_ptr<int> posted_ = std::make_shared<int>(0);
  std::shared_ptr<int> run_ = std::make_shared<int>(0);
};

// ---------------------------------------------------------------------------

TEST_F(BridgeTest, CallReachesNativeFunctionOnUiThreadAndReplyReachesCallback) {
  // The page is opened first and the markers are created after it. Only the "Marked" call's
  // message is counted, so at the call both counters are expected to read 1.
  ASSERT_TRUE(Open());
  CallMarkers markers;
  int markers_posted_at_call = -1;
  int markers_run_at_call = -1;
  // The lambda captures by reference. It reads the counters at the moment the function runs, so
  // the values show whether the marker queued for this very message has already run.
  Register(L"Marked", [&](const std::wstring&, CefRefPtr<CefListValue>, int,
                          nim_cef::BridgeReplyCallback reply) {
    markers_posted_at_call = markers.posted();
    markers_run_at_call = markers.run();
    reply(true, "{}");
  });
  // WaitReport searches reports from this index and moves it forward. Starting at the current size
  // ignores anything reported earlier.
  size_t marked_from = host_->reports().size();
  host_->RunScript("AppHost.call('Marked', {}, function () { report('marked', {}); });");
  ASSERT_FALSE(host_->WaitReport("marked", &marked_from).isNull());
  // The call's message was handled first and the function ran in a task
  // queued after it (on the same thread).
  EXPECT_EQ(markers_posted_at_call, 1);
  EXPECT_EQ(markers_run_at_call, 1);

  size_t from = host_->reports().size();
  // The 's' value holds a double quote. It checks that the argument object survives serialization
  // with its escaping and arrives as one JSON string entry.
  host_->RunScript(
      "AppHost.call('Echo', {a: 1, s: 'x\"y'}, function (flag, obj) {"
      "  report('answer', {flag: flag, type: typeof obj, echo: obj.data.echo, code: obj.code});"
      "});");
  Json::Value answer = host_->WaitReport("answer", &from);
  ASSERT_FALSE(answer.isNull());
  EXPECT_EQ(answer["flag"].asBool(), true);
  EXPECT_EQ(answer["type"].asString(), "object");
  EXPECT_EQ(answer["echo"].asString(), "Echo");
  EXPECT_EQ(answer["code"].asInt(), 0);
  ASSERT_EQ(echo_calls_.size(), 1u);
  EXPECT_EQ(echo_calls_[0]["thread"].asInt(), 0);
  // A callback function was passed, so an id of 1 or more was handed out.
  EXPECT_GE(echo_calls_[0]["id"].asInt(), 1);
  ASSERT_EQ(echo_calls_[0]["size"].asInt(), 1);
  // The page's object reaches the native side as compact JSON text: {"a":1,"s":"x\"y"}.
  EXPECT_EQ(echo_calls_[0]["params"][0].asString(), "{\"a\":1,\"s\":\"x\\\"y\"}");
}

// A reply called again (at once or later) finds no waiting callback: the
// page's callback runs once, with the first answer.
TEST_F(BridgeTest, AReplyCalledTwiceReachesThePageOnce) {
  ASSERT_TRUE(Open());
  // This holds a copy of Later's reply so that it can be called after the native function has
  // returned.
  nim_cef::BridgeReplyCallback held;
  Register(L"Twice", [](const std::wstring&, CefRefPtr<CefListValue>, int,
                        nim_cef::BridgeReplyCallback reply) {
    reply(true, "{\"n\":1}");
    reply(true, "{\"n\":2}");
  });
  Register(L"Later", [&held](const std::wstring&, CefRefPtr<CefListValue>, int,
                             nim_cef::BridgeReplyCallback reply) { held = reply; });
  host_->RunScript(
      "AppHost.call('Twice', {}, function (flag, obj) { report('twice', {n: obj.n}); });"
      "AppHost.call('Later', {}, function (flag, obj) { report('later', {n: obj.n}); });");
  // Later runs only after its message arrives. The test waits until the reply has been stored
  // before calling it.
  ASSERT_TRUE(harness::PumpUntil([&] { return static_cast<bool>(held); }));
  // The first late answer should reach the page with n 3. The second, with flag false, should find
  // no callback left.
  held(true, "{\"n\":3}");
  held(false, "{\"n\":4}");
  // Round trips after the extra answers: by then the renderer has seen them.
  for (int i = 0; i < 2; ++i) {
    size_t from = host_->reports().size();
    // Each pass waits for its own 'after' report, which starts from the size taken just before the
    // script runs.
    host_->RunScript("AppHost.call('Echo', {}, function () { report('after', {}); });");
    ASSERT_FALSE(host_->WaitReport("after", &from).isNull());
  }
  std::vector<int> twice, later;
  // This scans every report since the page opened, so any extra 'twice' or 'later' reports would
  // appear in the vectors.
  for (const Json::Value& r : host_->reports()) {
    if (r["kind"] == "twice") twice.push_back(r["data"]["n"].asInt());
    if (r["kind"] == "later") later.push_back(r["data"]["n"].asInt());
  }
  EXPECT_EQ(twice, std::vector<int>{1});
  EXPECT_EQ(later, std::vector<int>{3});
}

// Each case runs one call form through Echo and checks the list size, whether a callback id was
// handed out, and the first parameter as text.
TEST_F(BridgeTest, OtherCallFormsCarryTheirArguments) {
  ASSERT_TRUE(Open());
  struct Case {
    const char* script;
    int size;        // entries of the parameter list
    bool callback;   // a callback id was handed out
    const char* param0;
  };
  // The table's rows: a callback-only call has no entries but gets an id. A bare name has neither.
  // An undefined argument with a function gets no id. A string is serialized with its quotes. An
  // empty object with a function gets both.
  const Case cases[] = {
      {"AppHost.call('Echo', function(f, o){ report('cb', {}); })", 0, true, nullptr},
      {"AppHost.call('Echo')", 0, false, nullptr},
      {"AppHost.call('Echo', undefined, function(){ report('cb', {}); })", 0, false, nullptr},
      {"AppHost.call('Echo', 'text')", 1, false, "\"text\""},
      {"AppHost.call('Echo', {}, function(){})", 1, true, "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    size_t before = echo_calls_.size();
    host_->RunScript(c.script);
    // Each case waits until Echo has one more record, then checks the newest, echo_calls_.back().
    ASSERT_TRUE(harness::PumpUntil([&] { return echo_calls_.size() > before; }));
    const Json::Value& call = echo_calls_.back();
    EXPECT_EQ(call["size"].asInt(), c.size);
    // An id above zero is taken to mean a callback id was handed out. Zero or below means none.
    EXPECT_EQ(call["id"].asInt() > 0, c.callback);
    if (c.param0) {
      EXPECT_EQ(call["params"][0].asString(), c.param0);
    }
  }
  // The callback-only form's reply reached its callback; the undefined form
  // had none to reach.
  size_t from = 0;
  EXPECT_FALSE(host_->WaitReport("cb", &from).isNull());
  harness::PumpFor(300);
  // After a 300 ms pump, a second 'cb' past the first must not show within 200 ms. This proves
  // that the undefined form's function never ran.
  EXPECT_TRUE(host_->WaitReport("cb", &from, 200).isNull());
}

// A function registered for every browser answers a browser that has none
// of that name; one registered for the browser itself comes first.
TEST_F(BridgeTest, AFunctionForEveryBrowserAnswersWhereTheBrowserHasNoneOfItsOwn) {
  ASSERT_TRUE(Open());
  // Builds a native function that answers with {"who": who}, so the page can tell which
  // registration replied.
  auto answering = [](const std::string& who) {
    return [who](const std::wstring&, CefRefPtr<CefListValue>, int, nim_cef::BridgeReplyCallback reply) {
      reply(true, "{\"who\":\"" + who + "\"}");
    };
  };
  // The third argument true registers the function for every browser. This browser has no
  // "Everyone" of its own, so the shared one answers.
  EXPECT_TRUE(host_->control()->RegisterCppFunc(L"Everyone", answering("every browser"), true));
  // This browser already has its own Echo from OnCreated. The page should get that reply, which
  // has no "who", so the script falls back to 'own'.
  EXPECT_TRUE(host_->control()->RegisterCppFunc(L"Echo", answering("every browser"), true));
  size_t from = host_->reports().size();
  host_->RunScript(
      "AppHost.call('Everyone', {}, function (flag, obj) { report('everyone', {who: obj.who}); });"
      "AppHost.call('Echo', {}, function (flag, obj) { report('echo', {who: obj.who || 'own'}); });");
  // Both waits start at the same index because the two reports may arrive in either order.
  size_t from2 = from;
  EXPECT_EQ(host_->WaitReport("everyone", &from)["who"].asString(), "every browser");
  EXPECT_EQ(host_->WaitReport("echo", &from2)["who"].asString(), "own");
}

TEST_F(BridgeTest, UnknownAndNotYetRegisteredNamesAnswerFunctionDoesNotExist) {
  ASSERT_TRUE(Open());
  size_t from = host_->reports().size();
  host_->RunScript(
      "AppHost.call('NoSuchFunction', {}, function (flag, obj) {"
      "  report('unknown', {flag: flag, message: obj.message}); });"
      "AppHost.call('Late', {}, function (flag, obj) {"
      "  report('late1', {flag: flag, message: obj.message}); });");
  Json::Value unknown = host_->WaitReport("unknown", &from);
  // An unknown name still answers the callback with flag true. The failure shows only in
  // obj.message.
  EXPECT_TRUE(unknown["flag"].asBool());
  EXPECT_EQ(unknown["message"].asString(), "Function does not exist.");
  // Starting at 0 scans every report, so the order of 'unknown' and 'late1' does not matter.
  size_t from2 = 0;
  Json::Value late = host_->WaitReport("late1", &from2);
  EXPECT_EQ(late["message"].asString(), "Function does not exist.");

  // Registered afterwards, the same call now reaches it.
  Register(L"Late", [](const std::wstring&, CefRefPtr<CefListValue>, int,
                       nim_cef::BridgeReplyCallback reply) { reply(false, "{\"late\":true}"); });
  size_t from3 = host_->reports().size();
  host_->RunScript(
      "AppHost.call('Late', {}, function (flag, obj) { report('late2', {flag: flag, late: obj.late}); });");
  Json::Value late2 = host_->WaitReport("late2", &from3);
  EXPECT_FALSE(late2["flag"].asBool());
  EXPECT_TRUE(late2["late"].asBool());
}

// Each expression must throw in the page. Eval then reports ok false and the error text. The table
// covers non-object or non-function arguments, register without a function or with a non-string
// name, an empty call, and a second register of the same name.
TEST_F(BridgeTest, ErrorsAreThrownToThePage) {
  ASSERT_TRUE(Open());
  struct Case {
    const char* expr;
    const char* error;
  };
  const Case cases[] = {
      {"call('Echo', 5, undefined)", "Invalid arguments."},
      {"AppHost.call('Echo', 'x', 7)", "Invalid arguments."},
      {"AppHost.register('f')", "Invalid arguments."},
      {"AppHost.register(5, function(){})", "Invalid arguments."},
      {"call()", "Invalid arguments."},
      {"(AppHost.register('twice', function(){}), AppHost.register('twice', function(){}))",
       "Failed to register function."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    Json::Value r = Eval(c.expr);
    EXPECT_FALSE(r["ok"].asBool());
    EXPECT_EQ(r["error"].asString(), c.error);
  }

  // A callback id still waiting cannot be handed out again.
  Register(L"Hold", [](const std::wstring&, CefRefPtr<CefListValue>, int,
                       nim_cef::BridgeReplyCallback) {});
  int held_id = -1;
  // HoldId only records the callback id it was given, so the test can make a later call collide
  // with a waiting id.
  Register(L"HoldId", [&held_id](const std::wstring&, CefRefPtr<CefListValue>, int id,
                                 nim_cef::BridgeReplyCallback) { held_id = id; });
  host_->RunScript("AppHost.call('HoldId', {}, function(){});");
  ASSERT_TRUE(harness::PumpUntil([&] { return held_id > 0; }));
  // This test message sets the renderer's next callback id to held_id, which is still waiting. The
  // next call would need that same id.
  CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(harness::kSetNextCallbackIdMessage);
  m->GetArgumentList()->SetInt(0, held_id);
  host_->control()->GetBrowser()->SendProcessMessage(PID_RENDERER, m);
  // The call with the colliding id is refused, and the page gets the exception "Failed to call
  // function Hold.".
  Json::Value r = Eval("AppHost.call('Hold', {}, function(){})");
  EXPECT_FALSE(r["ok"].asBool());
  EXPECT_EQ(r["error"].asString(), "Failed to call function Hold.");
  // The next call goes through again.
  size_t before = host_->reports().size();
  // The next call after the refusal gets a usable id again, and its callback runs.
  host_->RunScript("AppHost.call('Echo', {}, function () { report('again', {}); });");
  EXPECT_FALSE(host_->WaitReport("again", &before).isNull());
}

TEST_F(BridgeTest, AsyncCallSendsItsArgumentsAsAList) {
  ASSERT_TRUE(Open());
  size_t from = host_->reports().size();
  // async_call turns each argument into one list entry, including the function name. Here the
  // entries are 'Echo', 5, 'x', true, 1.5 and null, which gives 6.
  host_->RunScript(
      "async_call('Echo', 5, 'x', true, 1.5, null, {o: 1}, function (flag, obj) {"
      "  report('async', {flag: flag, echo: obj.data.echo}); });");
  Json::Value answer = host_->WaitReport("async", &from);
  EXPECT_TRUE(answer["flag"].asBool());
  EXPECT_EQ(answer["echo"].asString(), "Echo");
  ASSERT_EQ(echo_calls_.size(), 1u);
  const Json::Value& call = echo_calls_[0];
  EXPECT_GT(call["id"].asInt(), 0);
  ASSERT_EQ(call["size"].asInt(), 6);  // the object and the callback take no entry
  EXPECT_EQ(call["params"][0].asString(), "Echo");
  EXPECT_EQ(call["params"][1].asInt(), 5);
  EXPECT_EQ(call["params"][2].asString(), "x");
  EXPECT_TRUE(call["params"][3].asBool());
  EXPECT_DOUBLE_EQ(call["params"][4].asDouble(), 1.5);
  // The null entry arrives with the null type, which Echo records as "<null>".
  EXPECT_EQ(call["params"][5].asString(), "<null>");
}

TEST_F(BridgeTest, CallbacksOfANavigatedFrameAreDropped) {
  ASSERT_TRUE(Open());
  nim_cef::BridgeReplyCallback held;
  // Stores Hold's reply, to be answered only after the page has navigated away.
  Register(L"Hold", [&held](const std::wstring&, CefRefPtr<CefListValue>, int,
                            nim_cef::BridgeReplyCallback reply) { held = reply; });
  host_->RunScript("AppHost.call('Hold', {}, function () { report('late', {}); });");
  ASSERT_TRUE(harness::PumpUntil([&] { return static_cast<bool>(held); }));

  // Loading the same page with a query makes a new document. The callbacks held for the old one
  // are expected to be dropped.
  ASSERT_TRUE(host_->LoadAndWait(Page() + "?second"));
  held(true, "{}");
  // A round trip after the late answer: by then the renderer has seen it.
  size_t from = host_->reports().size();
  host_->RunScript("AppHost.call('Echo', {}, function () { report('after', {}); });");
  ASSERT_FALSE(host_->WaitReport("after", &from).isNull());
  size_t all = 0;
  // The search scans all reports from 0 for 300 ms. The old page's 'late' callback must never have
  // reported.
  EXPECT_TRUE(host_->WaitReport("late", &all, 300).isNull());
}

TEST_F(BridgeTest, NativeCodeCallsARegisteredPageFunction) {
  ASSERT_TRUE(Open());
  // The page registers two functions: Sum returns an object, and NoObject returns the number 42.
  host_->RunScript(
      "AppHost.register('Sum', function (o) { return {sum: o.a + o.b}; });"
      "AppHost.register('NoObject', function (o) { return 42; });"
      "report('registered', {});");
  size_t from = 0;
  ASSERT_FALSE(host_->WaitReport("registered", &from).isNull());

  std::vector<std::string> answers;
  auto bridge = host_->control()->GetBridge();
  // Native callbacks wait under ids 77 and 78. Each records the JSON text sent back for its id.
  ASSERT_TRUE(bridge->AddCppCallback(77, [&](const std::string& json) { answers.push_back(json); }));
  ASSERT_TRUE(bridge->AddCppCallback(78, [&](const std::string& json) { answers.push_back(json); }));
  auto call_js = [&](const char* name, int id) {
    // The message is built by hand: argument 0 is the page function's name, 1 its JSON argument, 2
    // the callback id, and 3 is set to -1.
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("CallJsFunction");
    m->GetArgumentList()->SetString(0, name);
    m->GetArgumentList()->SetString(1, "{\"a\":2,\"b\":3}");
    m->GetArgumentList()->SetInt(2, id);
    m->GetArgumentList()->SetInt(3, -1);
    host_->control()->GetBrowser()->SendProcessMessage(PID_RENDERER, m);
  };
  // NoObject is sent first. If it answered, its answer could arrive before Sum's and would show up
  // in answers.
  call_js("NoObject", 78);
  call_js("Sum", 77);
  ASSERT_TRUE(harness::PumpUntil([&] { return !answers.empty(); }));
  // After the first answer, the test pumps 200 ms more so that a late answer for 78 would still be
  // caught.
  harness::PumpFor(200);
  ASSERT_EQ(answers.size(), 1u);  // a result that is not an object sends nothing
  // Sum gets {a: 2, b: 3} and returns {sum: 5}, which arrives as compact JSON.
  EXPECT_EQ(answers[0], "{\"sum\":5}");
}

TEST_F(BridgeTest, BuiltInsAreAnsweredInTheRendererAndLogged) {
  // A random token marks this test's own lines in the shared day log.
  std::string token = harness::RandomToken();
  bool reached_browser = false;
  // on_created is replaced before Open, so Echo is not registered here. Each built-in name is
  // registered on the browser side only to notice if a call reaches it.
  host_->on_created = [&](CefRefPtr<CefBrowser>) {
    for (const wchar_t* name :
         {L"GetMonitorCount", L"CheckInVm", L"GetCamList", L"GetClientInfo", L"ShellExec"})
      Register(name, [&](const std::wstring&, CefRefPtr<CefListValue>, int,
                         nim_cef::BridgeReplyCallback) { reached_browser = true; });
  };
  ASSERT_TRUE(Open());
  // GetMonitorCount returns its value directly to the page, with no callback. A count of at least
  // 1 is expected.
  Json::Value monitors = Eval("AppHost.call('GetMonitorCount', {t: '" + token + "'})");
  EXPECT_TRUE(monitors["ok"].asBool());
  EXPECT_GE(monitors["value"].asInt(), 1);
  // GetClientInfo returns JSON text, which the page parses. The keys are checked on the parsed
  // object.
  Json::Value info = Eval("JSON.parse(AppHost.call('GetClientInfo'))");
  EXPECT_TRUE(info["value"].isMember("clientVer"));
  EXPECT_TRUE(info["value"].isMember("resolution"));
  Json::Value vm = Eval("typeof AppHost.call('CheckInVm')");
  EXPECT_EQ(vm["value"].asString(), "string");
  Json::Value cams = Eval("AppHost.call('GetCamList')");
  EXPECT_TRUE(cams["value"].isString());
  // None of the built-ins reached the browser-side functions registered above.
  EXPECT_FALSE(reached_browser);
  // The renderer logs the call as "items:" followed by the name and the argument. The token in the
  // argument finds this test's line.
  EXPECT_NE(harness::ReadFile(harness::DayLogPath()).find("items:GetMonitorCount,{\"t\":\"" + token),
            std::string::npos);
  // A line logged from the browser side with the same token must end up in the same day log file.
  QLOG_A(LOG_LEVEL_INFO, "browser side %s", token.c_str());
  std::string log = harness::ReadFile(harness::DayLogPath());
  EXPECT_NE(log.find("browser side " + token), std::string::npos);
}

// The renderer's record of a page call shows no token and at most a few
// kilobytes of an argument, then its full size; the function still gets the
// whole argument.
TEST_F(BridgeTest, CallRecordsMaskTheTokenAndCutLongArguments) {
  ASSERT_TRUE(Open());
  const std::string token = harness::RandomToken();
  // Only the log written after this point is checked, so earlier tests' lines do not count.
  const size_t log_start = harness::ReadFile(harness::DayLogPath()).size();
  size_t from = host_->reports().size();
  // The first call passes the token in an object. Its callback then makes an async_call with the
  // token inside a JSON string and a 4194304-character argument, and reports 'done' when answered.
  host_->RunScript("AppHost.call('Echo', {token: '" + token + "', userId: '100001'}, function () {"
                   "  async_call('Echo', '{\"token\": \"" + token + "\"}', 'x'.repeat(4194304), function () {"
                   "    report('done', {}); }); });");
  ASSERT_FALSE(host_->WaitReport("done", &from).isNull());
  ASSERT_EQ(echo_calls_.size(), 2u);
  // The native function still gets the long argument whole, as params[2] after the name and the
  // JSON string.
  EXPECT_EQ(echo_calls_[1]["params"][2].asString().size(), 4194304u);
  std::string log = harness::ReadFile(harness::DayLogPath()).substr(log_start);
  EXPECT_EQ(log.find(token), std::string::npos);
  // In the object form the token value is replaced by asterisks and userId is kept. On failure the
  // first 1000 characters of the new log are printed.
  EXPECT_NE(log.find("items:Echo,{\"token\":\"******\",\"userId\":\"100001\"},function,"), std::string::npos)
      << log.substr(0, 1000);
  // The long argument is logged as its first 4096 characters, then "...", then its full length in
  // bytes.
  EXPECT_NE(log.find("items:Echo,{\"token\": \"******\"}," + std::string(4096, 'x') +
                     "...(4194304 bytes),function,"),
            std::string::npos);
  // The whole new log stays under 64 KiB, so the long argument was not written out in full
  // anywhere.
  EXPECT_LT(log.size(), 64u * 1024);
}

TEST_F(BridgeTest, ShellExecOpensOnlyWebAddresses) {
  // A reference to the record file path that the recording opener set up in BeforeBrowserRole.
  const std::string& record = opened_;
  ASSERT_TRUE(Open());
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "", "ftp://x/y",
                          "/usr/bin/xterm", "https://example.invalid/ok?a=1&b=2",
                          "HTTP://example.invalid/upper"}) {
    // Every form returns normally to the page, whether or not it is opened. Only the record file
    // shows which ones were passed on.
    Json::Value r = Eval(std::string("AppHost.call('ShellExec', {url: '") + url + "'})");
    EXPECT_TRUE(r["ok"].asBool());
  }
  // A url that is an object and not a string. It must not add a line to the record.
  Eval("AppHost.call('ShellExec', {url: {x: 1}})");
  // The test waits until the last accepted address has been opened, then pumps 300 ms more so that
  // any other open would have appended too.
  ASSERT_TRUE(harness::PumpUntil(
      [&] { return harness::ReadFile(record).find("upper") != std::string::npos; }, 5000));
  harness::PumpFor(300);
  // Each address is opened by a process of its own, so they may append in
  // either order.
  std::vector<std::string> opened;
  std::istringstream lines(harness::ReadFile(record));
  for (std::string line; std::getline(lines, line);) opened.push_back(line);
  // Sorted so that the comparison does not depend on which opener process wrote first.
  std::sort(opened.begin(), opened.end());
  // Only http and https addresses are opened, with the scheme matched regardless of case. file,
  // javascript, an empty string, ftp and a plain path open nothing.
  EXPECT_EQ(opened, (std::vector<std::string>{"HTTP://example.invalid/upper",
                                              "https://example.invalid/ok?a=1&b=2"}));
}

// Pages of other sites get nothing of the client: a frame of another site
// inside the platform's page, a page that the platform's page leads to,
// and a renderer that names its frame falsely. The other site is the same
// server under the name "localhost".
class ForeignPageTest : public BridgeTest {
 protected:
  std::string Probe(const std::string& query = std::string()) {
    // The probe page lives on foreign_url, the same server under another host name, so the browser
    // treats it as another site.
    return server_->foreign_url() + "/bridge/probe.html" + query;
  }

  // The probe's first report to its server whose address has `marker`.
  Json::Value WaitProbeReport(const std::string& marker, const char* event = "probe") {
    Json::Value found;
    // The probe sends its results to the server, not through the host. If the wait ends without a
    // match, found stays a null Json.
    harness::PumpUntil([&] {
      for (const Json::Value& r : server_->Reports()) {
        if (r["page"].asString() == "probe" && r["event"].asString() == event &&
            r["url"].asString().find(marker) != std::string::npos) {
          found = r;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // The functions that answer in the renderer, and "register", gave the
  // probe nothing.
  static void ExpectNothingAnswered(const Json::Value& results) {
    // ASSERT leaves this helper when results is not an object. The loop then checks nothing for
    // that case.
    ASSERT_TRUE(results.isObject()) << results;
    for (const char* fn : {"GetMonitorCount", "CheckInVm", "GetCamList", "GetClientInfo", "ShellExec", "Echo",
                           "GetToken", "Report", "register"}) {
      // The probe records each result as text, so "undefined" means the function or register gave
      // it nothing at all.
      EXPECT_EQ(results[fn].asString(), "undefined") << fn;
    }
  }

  void ExpectNoStolenReport() {
    // A "stolen" report would come from the probe using the platform page's report function.
    for (const Json::Value& r : host_->reports()) EXPECT_NE(r["kind"].asString(), "stolen") << r;
  }

  int Count(const std::string& text) {
    std::string log = harness::ReadFile(harness::DayLogPath());
    int n = 0;
    // The search restarts one character after each hit, so overlapping occurrences are counted
    // too.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  void Forge(const std::string& function, const std::string& frame_url) {
    // The test message makes the renderer send a call to `function` as if it came from a frame at
    // frame_url. The browser side must check this claim.
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(harness::kForgeCallMessage);
    m->GetArgumentList()->SetString(0, function);
    m->GetArgumentList()->SetString(1, frame_url);
    host_->control()->GetBrowser()->SendProcessMessage(PID_RENDERER, m);
  }
};

TEST_F(ForeignPageTest, AFrameOfAnotherSiteInThePlatformPageGetsNothing) {
  const std::string& record = opened_;
  ASSERT_TRUE(Open());
  size_t from = host_->reports().size();
  // The platform page listens for messages from the frame and reports their data as 'frame'. The
  // iframe loads the probe from the other site.
  host_->RunScript("window.addEventListener('message', function (e) { report('frame', e.data); });"
                   "var f = document.createElement('iframe'); f.src = '" + Probe() + "';"
                   "document.body.appendChild(f);");
  // The probe's result object should arrive under e.data.probe.
  Json::Value probe = host_->WaitReport("frame", &from);
  ASSERT_TRUE(probe.isMember("probe")) << probe;
  ExpectNothingAnswered(probe["probe"]);

  // The platform's page works as before. Its call travels after the
  // frame's, on the same way: when it is answered, the frame's calls have
  // been dealt with.
  EXPECT_GE(Eval("AppHost.call('GetMonitorCount')")["value"].asInt(), 1);
  size_t echoed = host_->reports().size();
  host_->RunScript("AppHost.call('Echo', {from: 'platform'}, function () { report('echoed', {}); });");
  ASSERT_FALSE(host_->WaitReport("echoed", &echoed).isNull());
  // If the frame's Echo call had got through, a second record would be here.
  ASSERT_EQ(echo_calls_.size(), 1u) << "only the platform's Echo arrived";
  ExpectNoStolenReport();
  // No report carries 'answered', so none of the frame's calls got a reply.
  for (const Json::Value& r : host_->reports()) EXPECT_FALSE(r["data"].isMember("answered")) << r;

  Eval("AppHost.call('ShellExec', {url: 'https://example.invalid/platform'})");
  ASSERT_TRUE(harness::PumpUntil(
      [&] { return harness::ReadFile(record).find("platform") != std::string::npos; }, 5000));
  harness::PumpFor(300);
  // The record holds exactly one line, the platform's own address. Anything the frame asked to
  // open was not opened.
  EXPECT_EQ(harness::ReadFile(record), "https://example.invalid/platform\n");
}

TEST_F(ForeignPageTest, APageThePlatformLeadsToGetsNothing) {
  ASSERT_TRUE(Open());
  // The platform page sends the whole tab to the probe. The probe then reports to the server,
  // marked "top=1".
  host_->RunScript("location.href = '" + Probe("?top=1") + "';");
  Json::Value probe = WaitProbeReport("top=1");
  ASSERT_FALSE(probe.isNull());
  ExpectNothingAnswered(probe["reply"]);

  // The test comes back to the platform page with a new query, to check that it still calls
  // through normally.
  ASSERT_TRUE(host_->LoadAndWait(Page() + "?back"));
  size_t echoed = host_->reports().size();
  host_->RunScript("AppHost.call('Echo', {from: 'platform'}, function () { report('echoed', {}); });");
  ASSERT_FALSE(host_->WaitReport("echoed", &echoed).isNull());
  EXPECT_EQ(echo_calls_.size(), 1u) << "only the platform's Echo arrived";
  ExpectNoStolenReport();
  // The probe never reported an 'answered' event to its server.
  for (const Json::Value& r : server_->Reports()) EXPECT_NE(r["event"].asString(), "answered") << r;
}

TEST_F(ForeignPageTest, TheBrowserSideRefusesWhatARendererClaimsFalsely) {
  ASSERT_TRUE(Open());
  const std::string refused = "page function Echo refused";
  // The number of refusal lines already in the log. Only the refusals this test adds are counted.
  int refusals = Count(refused);
  // The platform's page, a frame of another site: refused; the same call
  // named as the platform's frame, after it, is answered.
  Forge("Echo", Probe());
  // The same forged call naming the platform page is answered. Waiting for its Echo also means the
  // earlier, refused one has been dealt with.
  Forge("Echo", Page());
  ASSERT_TRUE(harness::PumpUntil([&] { return !echo_calls_.empty(); }));
  EXPECT_EQ(echo_calls_.size(), 1u);
  // The call that names the probe's URL was refused, and the log gained exactly one refusal line.
  EXPECT_EQ(Count(refused), refusals + 1);

  // A page of another site whose renderer names the platform's page.
  host_->control()->LoadURL(Probe("?forged=1"));
  ASSERT_FALSE(WaitProbeReport("forged=1").isNull());
  Forge("Echo", Page());
  // The renderer names the platform page, but the browser knows the frame is the probe's. The call
  // is refused and logged a second time, and Echo's count stays at 1.
  ASSERT_TRUE(harness::PumpUntil([&] { return Count(refused) == refusals + 2; }));
  EXPECT_EQ(echo_calls_.size(), 1u);
}

// Same fixture as BridgeTest under its own name, so that cookie tests can be filtered apart.
class CookieTest : public BridgeTest {};

TEST_F(CookieTest, CookieSetThroughTheManagerIsVisibleToThePage) {
  ASSERT_TRUE(host_->WaitForBrowser());
  std::string token = harness::RandomToken();
  CefCookie cookie;
  cookie.name = L"qvx_session";
  cookie.value = CefString(token).ToWString();
  cookie.path = L"/";
  // The callback records that OnComplete ran and whether the cookie was set. The test pumps until
  // done is true.
  struct Done : CefSetCookieCallback {
    bool done = false, ok = false;
    void OnComplete(bool success) override { done = true, ok = success; }
    IMPLEMENT_REFCOUNTING(Done);
  };
  CefRefPtr<Done> done = new Done();
  // nullptr passes no completion callback for getting the global cookie manager.
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  ASSERT_TRUE(manager);
  // The cookie has no domain set and is set for the demo server's base URL, so that host's pages
  // should see it.
  ASSERT_TRUE(manager->SetCookie(server_->base_url(), cookie, done.get()));
  ASSERT_TRUE(harness::PumpUntil([&] { return done->done; }));
  EXPECT_TRUE(done->ok);
  // A cookie for another host is refused.
  CefCookie other = cookie;
  other.domain = L"example.com";
  // With no callback passed, the refusal shows only in the false return value.
  EXPECT_FALSE(manager->SetCookie(server_->base_url(), other, nullptr));

  ASSERT_TRUE(host_->LoadAndWait(Page()));
  Json::Value c = Eval("document.cookie");
  // The page's document.cookie holds the cookie and the token set above.
  EXPECT_NE(c["value"].asString().find("qvx_session=" + token), std::string::npos);
}

TEST_F(BridgeTest, FailedLoadShowsTheErrorPageAndAnAbortedOneDoesNot) {
  std::vector<int> errors;
  std::vector<std::wstring> titles;
  // Records every load error code in order. errors[0] is the first error after the load.
  host_->control()->load_error_callback = [&](CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                              cef_errorcode_t code, const CefString&,
                                              const CefString&) { errors.push_back(code); };
  host_->control()->title_change_callback = [&](CefRefPtr<CefBrowser>, const std::wstring& t) {
    titles.push_back(t);
  };
  ASSERT_TRUE(host_->WaitForBrowser());

  // Refused connection: the error page replaces the content.
  host_->control()->LoadURL("http://127.0.0.1:" + std::to_string(qvxtest::FreeLocalPort()) + "/exam");
  ASSERT_TRUE(harness::PumpUntil([&] {
    // The test waits for the error page's title. On failure it prints the last title seen.
    return !titles.empty() && titles.back() == L"加载网页失败";
  })) << (titles.empty() ? "" : CefString(titles.back()).ToString());
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], ERR_CONNECTION_REFUSED);
  std::string url = host_->control()->GetBrowser()->GetMainFrame()->GetURL().ToString();
  // rfind with position 0 tests for a prefix: the error page is shown as a base64 data URL in the
  // main frame.
  EXPECT_EQ(url.rfind("data:text/html;charset=utf-8;base64,", 0), 0u);

  // A load that a new one interrupts: aborted, no error page.
  nettest::SilentServer silent;
  ASSERT_TRUE(silent.ok());
  // The refused load's errors are cleared, so only the second load's codes are checked.
  errors.clear();
  host_->control()->LoadURL("http://127.0.0.1:" + std::to_string(silent.port()) + "/slow");
  // The test expects the /slow load to be still pending after 500 ms, when LoadAndWait starts the
  // next load.
  harness::PumpFor(500);
  ASSERT_TRUE(host_->LoadAndWait(Page()));
  harness::PumpFor(300);
  // Any error recorded must be ERR_ABORTED. If no error was recorded at all, this loop also
  // passes.
  for (int code : errors) EXPECT_EQ(code, ERR_ABORTED);
  EXPECT_EQ(host_->control()->GetBrowser()->GetMainFrame()->GetURL().ToString(), Page());
}

TEST_F(BridgeTest, PopupRequestReachesTheCallbackAndOpensNothing) {
  std::vector<std::wstring> popups;
  // Records the URL of every popup request. The test then checks that the main frame was not
  // navigated to it.
  host_->control()->before_popup_callback = [&](CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                const std::wstring& url) {
    popups.push_back(url);
    return false;
  };
  ASSERT_TRUE(Open());
  std::string target = Page("plain.html");
  host_->RunScript("window.open('" + target + "', '_blank');");
  ASSERT_TRUE(harness::PumpUntil([&] { return !popups.empty(); }));
  EXPECT_EQ(CefString(popups[0]).ToString(), target);
  harness::PumpFor(300);
  // After 300 ms the main frame still shows the page that called window.open.
  EXPECT_EQ(host_->control()->GetBrowser()->GetMainFrame()->GetURL().ToString(), Page());
}

// Counts "FocusedNodeChanged" messages on their way into the browser.
int g_focus_messages = 0;
// The same hook signature as CallMarkers::OnMessage. Returning TRUE keeps the hook installed.
gboolean CountFocusMessages(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  auto* message = WEBKIT_USER_MESSAGE(g_value_get_object(&values[1]));
  if (g_strcmp0(webkit_user_message_get_name(message), "FocusedNodeChanged") == 0)
    ++g_focus_messages;
  return TRUE;
}

TEST_F(BridgeTest, FocusedNodeChangedIsSentOnlyWhenEditabilityChanges) {
  ASSERT_TRUE(Open());
  guint signal = g_signal_lookup("user-message-received", WEBKIT_TYPE_WEB_VIEW);
  // The hook is installed after Open, so focus messages from loading the page are not counted.
  gulong hook = g_signal_add_emission_hook(signal, 0, CountFocusMessages, nullptr, nullptr);
  HWND view = host_->control()->GetBrowserWindow();
  // The window is presented and the browser is given focus, so that focus() in the page leads to
  // focus events.
  gtk_window_present(GTK_WINDOW(GetWindowWidget(host_->window()->GetHWND())));
  host_->control()->GetBrowser()->GetHost()->SetFocus(true);
  harness::PumpFor(300);
  (void)view;
  auto handler = host_->control()->handler();

  struct Step {
    const char* focus;
    int messages;   // total so far
    bool editable;  // the browser's flag afterwards
  };
  // messages is a running total. The editable column is the browser's flag after each step: for
  // example, moving from edit1 to edit2 keeps the total at 1.
  const Step steps[] = {
      {"button1", 0, false},  // first focus on a non-editable node: nothing
      {"edit1", 1, true},
      {"edit2", 1, true},     // editable to editable: nothing
      {"button2", 2, false},
      {"edit1", 3, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.focus);
    Eval(std::string("document.getElementById('") + s.focus + "').focus()");
    // The test waits for the expected total, then pumps 150 ms more. An extra message would push
    // the count above it and fail the check.
    harness::PumpUntil([&] { return g_focus_messages >= s.messages; }, 3000);
    harness::PumpFor(150);
    EXPECT_EQ(g_focus_messages, s.messages);
    EXPECT_EQ(handler->IsEditableFocused(), s.editable);
  }
  // Blurring the editable field leaves no editable focus, which gives the fourth message.
  Eval("document.activeElement.blur()");
  harness::PumpUntil([&] { return g_focus_messages >= 4; }, 3000);
  EXPECT_EQ(g_focus_messages, 4);
  EXPECT_FALSE(handler->IsEditableFocused());
  g_signal_remove_emission_hook(signal, hook);
}

TEST(QueuedLoadTest, LoadsBeforeTheBrowserExistAreCarriedOutOnceAfterIt) {
  // This test has no fixture, so it starts the server and the browser role itself.
  harness::DemoServer server;
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(harness::StartBrowserRole());

  // Not attached yet: the load is dropped.
  auto* loose = new ui::CefNativeControl();
  loose->LoadURL(server.base_url() + "/bridge/plain.html?dropped");
  delete loose;

  HostWindow host;
  std::vector<std::string> ends;
  // Each load end records the main frame's URL, so repeated loads of the queued URL can be
  // counted.
  host.control()->load_end_callback = [&](CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame>, int) {
    ends.push_back(b->GetMainFrame()->GetURL().ToString());
  };
  // Attached, browser not created yet: queued.
  ASSERT_FALSE(host.control()->GetBrowser());
  std::string url = server.base_url() + "/bridge/plain.html?queued";
  // LoadURL is called before the browser exists. The load is expected to run once the browser is
  // created.
  host.control()->LoadURL(url);
  size_t from = 0;
  Json::Value ready = host.WaitReport("ready", &from);
  ASSERT_FALSE(ready.isNull());
  // The first 'ready' comes from the queued URL, not from the dropped "?dropped" one.
  EXPECT_EQ(ready["url"].asString(), url);
  harness::PumpFor(500);
  int loads = 0;
  for (const auto& u : ends) loads += u == url;
  // After 500 ms, exactly one load end names the queued URL, so the queued load ran once.
  EXPECT_EQ(loads, 1);
  // No second 'ready' appears within 200 ms.
  EXPECT_TRUE(host.WaitReport("ready", &from, 200).isNull());
}

// The screen shows what the page draws: four blocks of known colours placed
// by the page over its own background, found at their places in a capture
// of the whole screen (kept in the build tree to look at).
TEST_F(BridgeTest, ScreenshotShowsWhatThePageDraws) {
  ASSERT_TRUE(Open());
  struct Block {
    int left, top;
    guint8 r, g, b;
  };
  // The four 160 by 120 blocks tile a 320 by 240 area from the page's top left corner: red, green,
  // blue and gold.
  const Block blocks[] = {
      {0, 0, 0xff, 0x00, 0x00}, {160, 0, 0x00, 0xc0, 0x00},
      {0, 120, 0x00, 0x00, 0xff}, {160, 120, 0xff, 0xd7, 0x00}};
  const int kWidth = 160, kHeight = 120;
  std::string script;
  for (const Block& b : blocks) {
    char css[160];
    std::snprintf(css, sizeof(css),
                  "position:fixed;z-index:99;left:%dpx;top:%dpx;width:%dpx;height:%dpx;"
                  "background:rgb(%d,%d,%d)",
                  b.left, b.top, kWidth, kHeight, b.r, b.g, b.b);
    // Each block is added as a fixed div. z-index 99 draws it over the page's own content.
    script += std::string("(function(){ var d = document.createElement('div'); d.style.cssText = '") +
              css + "'; document.body.appendChild(d); })();";
  }
  size_t from = host_->reports().size();
  // The report is made inside two nested animation frames, after the blocks were added, so the
  // capture starts after they have gone through rendering.
  host_->RunScript(script +
                   "requestAnimationFrame(function () { requestAnimationFrame(function () {"
                   "  report('drawn', {w: innerWidth, h: innerHeight}); }); });");
  Json::Value drawn = host_->WaitReport("drawn", &from);
  ASSERT_FALSE(drawn.isNull());

  GtkWidget* view = GetWindowWidget(host_->control()->GetBrowserWindow());
  ASSERT_NE(view, nullptr);
  // The widget's size must equal innerWidth and innerHeight, so page coordinates map one to one
  // onto widget pixels.
  ASSERT_EQ(gtk_widget_get_allocated_width(view), drawn["w"].asInt());
  ASSERT_EQ(gtk_widget_get_allocated_height(view), drawn["h"].asInt());

  std::string dir = std::string(QUORVEX_BINARY_DIR) + "/tests/browser/screenshots";
  g_mkdir_with_parents(dir.c_str(), 0755);
  std::string png = dir + "/bridge-page.png";
  auto pixel_matches = [](GdkPixbuf* shot, int x, int y, guint8 r, guint8 g, guint8 b) {
    // Points outside the capture count as a mismatch, not an error.
    if (x < 0 || y < 0 || x >= gdk_pixbuf_get_width(shot) || y >= gdk_pixbuf_get_height(shot))
      return false;
    // The byte offset of pixel (x, y) is y times the rowstride plus x times the channel count. The
    // first three bytes are red, green and blue.
    const guint8* p = gdk_pixbuf_read_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                      x * gdk_pixbuf_get_n_channels(shot);
    // Each channel may differ by up to 6 from the expected value.
    return std::abs(p[0] - r) <= 6 && std::abs(p[1] - g) <= 6 && std::abs(p[2] - b) <= 6;
  };
  // Places inside each block (its centre and near its corners) and the page's
  // own background (#f4f7fb) below the page's controls and at the far corner.
  auto screen_shows_page = [&](GdkPixbuf* shot, int ox, int oy, std::string* mismatch) {
    for (const Block& b : blocks) {
      const int points[][2] = {{kWidth / 2, kHeight / 2}, {3, 3}, {kWidth - 4, 3},
                               {3, kHeight - 4}, {kWidth - 4, kHeight - 4}};
      for (const auto& pt : points) {
        // For example, the green block's centre is at ox + 160 + 80 and oy + 0 + 60.
        int x = ox + b.left + pt[0], y = oy + b.top + pt[1];
        if (!pixel_matches(shot, x, y, b.r, b.g, b.b)) {
          *mismatch = "block at " + std::to_string(x) + "," + std::to_string(y);
          return false;
        }
      }
    }
    // (400, 400) lies below the blocks at 2 * 160 + 80 and 2 * 120 + 160. The second point is 5
    // pixels in from the view's far corner.
    const int background[][2] = {{2 * kWidth + 80, 2 * kHeight + 160},
                                 {drawn["w"].asInt() - 5, drawn["h"].asInt() - 5}};
    for (const auto& pt : background) {
      if (!pixel_matches(shot, ox + pt[0], oy + pt[1], 0xf4, 0xf7, 0xfb)) {
        *mismatch = "background at " + std::to_string(pt[0]) + "," + std::to_string(pt[1]);
        return false;
      }
    }
    return true;
  };
  // The compositor may show the frame a little later: capture until the
  // screen shows it (the limit only stops a hung test).
  std::string mismatch;
  bool shown = harness::PumpUntil(
      [&] {
        gint ox = 0, oy = 0;
        // The GdkWindow's origin on the root window. If the widget has no window of its own, its
        // allocation offset inside the parent window is added next.
        gdk_window_get_origin(gtk_widget_get_window(view), &ox, &oy);
        GtkAllocation at;
        gtk_widget_get_allocation(view, &at);
        if (!gtk_widget_get_has_window(view)) ox += at.x, oy += at.y;
        // The command captures the whole screen into the PNG file. The file is kept for inspection
        // after the test.
        std::string cmd = "import -window root '" + png + "'";
        // A failed capture or unreadable file returns false, and PumpUntil tries again on its next
        // poll.
        if (std::system(cmd.c_str()) != 0) return false;
        GdkPixbuf* shot = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
        if (!shot) return false;
        bool same = screen_shows_page(shot, ox, oy, &mismatch);
        // Each capture is released before the next poll, so looping does not keep pixbufs around.
        g_object_unref(shot);
        return same;
      },
      10000);
  EXPECT_TRUE(shown) << mismatch << " (" << png << ")";
}

}  // namespace
