// Page -> native -> page round trip of the script bridge, against a bare
// WebKitGTK extension making the same trip in the same run (bare_extension.c).
// Three replies: a small JSON text, a small text that is not JSON, and a
// 1 MiB JSON text (snapshots and clips travel as such replies). Each figure
// is the median time between two calls of the native function, with the
// page calling again from each reply's callback. Needs a display
// (scripts/bench runs it under tests/support/with-display).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <glib.h>

#include "demo_server.h"
#include "harness.h"

namespace {

enum class Reply { kJson, kNotJson, kMebibyte };

// The native function's reply to the parameter text `param` ({"n":...}).
std::string ReplyText(Reply kind, const std::string& param) {
  switch (kind) {
    case Reply::kJson: return "{\"code\":0,\"message\":\"\", \"data\":" + param + "}";
    case Reply::kNotJson: return "{\"code\":0,\"message\":\"\", \"data\":{" + param.substr(1);
    case Reply::kMebibyte: {
      static const std::string big = "{\"code\":0,\"message\":\"\", \"data\":{\"img\":\"" +
                                     std::string(1 << 20, 'Q') + "\"}}";
      return big;
    }
  }
  return std::string();
}

// The page's loop: `rounds` + 1 calls, each from the previous reply's
// callback; `call` is the call expression with CALLBACK for the callback.
std::string LoopScript(int rounds, const std::string& call, const std::string& done) {
  std::string one = call;
  one.replace(one.find("CALLBACK"), 8,
              "function (flag, obj) { if (--left > 0) one(); else " + done + "; }");
  return "(function () { var left = " + std::to_string(rounds + 1) + "; function one() { " + one +
         "; } one(); })();";
}

// Runs the main loop, blocking between events, until `done` holds: the shared
// test pump sleeps a millisecond when idle, which would swamp a round trip.
bool RunUntil(const std::function<bool()>& done, int limit_ms) {
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(limit_ms) * 1000;
  GSource* tick = g_timeout_source_new(50);  // looks at the limit now and then
  g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(tick, nullptr);
  bool ok = true;
  while (!done()) {
    if (g_get_monotonic_time() > end) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_destroy(tick);
  g_source_unref(tick);
  return ok;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void AddIntervals(const std::vector<gint64>& calls, std::vector<double>* out) {
  for (size_t i = 1; i < calls.size(); ++i) out->push_back(static_cast<double>(calls[i] - calls[i - 1]));
}

// The client's bridge: the harness window with the web-view control.
class ClientSide {
 public:
  bool Start(const std::string& url) {
    host_.on_created = [this](CefRefPtr<CefBrowser>) {
      host_.control()->RegisterCppFunc(
          L"Echo", [this](const std::wstring&, CefRefPtr<CefListValue> params, int,
                          nim_cef::BridgeReplyCallback reply) {
            calls_.push_back(g_get_monotonic_time());
            reply(true, ReplyText(kind_, params->GetString(0).ToString()));
          });
    };
    return host_.WaitForBrowser() && host_.LoadAndWait(url);
  }

  bool Run(Reply kind, int rounds, std::vector<double>* out) {
    kind_ = kind;
    calls_.clear();
    size_t from = host_.reports().size();
    host_.RunScript(LoopScript(rounds, "AppHost.call('Echo', {n: left}, CALLBACK)", "report('times', {})"));
    auto& reports = host_.reports();
    if (!RunUntil([&] { return reports.size() > from && reports.back()["kind"].asString() == "times"; },
                  120000))
      return false;
    AddIntervals(calls_, out);
    return true;
  }

 private:
  harness::HostWindow host_;
  Reply kind_ = Reply::kJson;
  std::vector<gint64> calls_;
};

// The bare extension in a web context of its own.
class BareSide {
 public:
  ~BareSide() {
    if (window_) gtk_widget_destroy(window_);
  }

  bool Start(const std::string& url) {
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_web_extensions_directory(context, QUORVEX_BARE_EXTENSION_DIR);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    g_object_unref(context);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(OnMessage), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 900, 640);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    webkit_web_view_load_uri(view_, url.c_str());
    return harness::PumpUntil([this] { return loaded_; });
  }

  bool Run(Reply kind, int rounds, std::vector<double>* out) {
    kind_ = kind;
    calls_.clear();
    done_ = false;
    std::string script = LoopScript(rounds, "bareCall('Echo', JSON.stringify({n: left}), CALLBACK)",
                                    "bareCall('Done', '', function () {})");
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    if (!RunUntil([this] { return done_; }, 120000)) return false;
    AddIntervals(calls_, out);
    return true;
  }

 private:
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, BareSide* self) {
    if (event == WEBKIT_LOAD_FINISHED) self->loaded_ = true;
  }

  static gboolean OnMessage(WebKitWebView* view, WebKitUserMessage* message, BareSide* self) {
    const char* name = nullptr;
    const char* param = nullptr;
    gint id = 0;
    g_variant_get(webkit_user_message_get_parameters(message), "(&s&si)", &name, &param, &id);
    if (g_strcmp0(name, "Done") == 0) {
      self->done_ = true;
      return TRUE;
    }
    self->calls_.push_back(g_get_monotonic_time());
    std::string reply = ReplyText(self->kind_, param);
    webkit_web_view_send_message_to_page(
        view, webkit_user_message_new("reply", g_variant_new("(ibs)", id, TRUE, reply.c_str())),
        nullptr, nullptr, nullptr);
    return TRUE;
  }

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool loaded_ = false;
  bool done_ = false;
  Reply kind_ = Reply::kJson;
  std::vector<gint64> calls_;
};

constexpr int kBatches = 20;

harness::DemoServer* server = nullptr;
ClientSide* client = nullptr;
BareSide* bare = nullptr;

void RoundTrip(benchmark::State& state, Reply kind) {
  if (!server) {
    server = new harness::DemoServer();
    if (!server->Start() || !harness::StartBrowserRole()) {
      state.SkipWithError("no demo server or no browser");
      return;
    }
    client = new ClientSide();
    bare = new BareSide();
    if (!client->Start(server->base_url() + "/bridge/bridge.html") ||
        !bare->Start(server->base_url() + "/bridge/plain.html")) {
      state.SkipWithError("page did not load");
      return;
    }
  }
  const int rounds = static_cast<int>(state.range(0));
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    // Many short alternating batches, so that both see the same machine
    // load: on a shared machine it drifts within a second.
    for (int batch = 0; batch < kBatches; ++batch) {
      if (!client->Run(kind, rounds, &ours) || !bare->Run(kind, rounds, &theirs)) {
        state.SkipWithError("round trips did not finish");
        return;
      }
    }
  }
  double median = Median(ours);
  double baseline = Median(theirs);
  state.counters["median_us"] = median;
  state.counters["bare_median_us"] = baseline;
  state.counters["ratio"] = baseline > 0 ? median / baseline : 0;
  state.counters["round_trips"] = static_cast<double>(ours.size());
}

// The argument is the round trips per batch.
BENCHMARK_CAPTURE(RoundTrip, json_reply, Reply::kJson)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RoundTrip, not_json_reply, Reply::kNotJson)
    ->Arg(40)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RoundTrip, mebibyte_reply, Reply::kMebibyte)
    ->Arg(5)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete bare;
  delete client;
  delete server;  // ends the demo server
  return 0;
}
