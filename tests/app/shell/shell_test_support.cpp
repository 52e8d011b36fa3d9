/*
 * Gives the shell window tests a seeded demo exam server, main-loop pumping, screenshots, clicks
 * and a record of message boxes. Screenshots and clicks run the `import` and `xdotool` tools
 * through a shell. Message boxes are read back from a JSON-lines file that a hook writes to the
 * path in an environment variable. ShellWindowTest::SetUp must run first: it creates that file's
 * temporary folder, starts the server and the browser role, loads the default theme and the zh_CN
 * language, and points the app config at the server. OpenMain then shows the main window, and
 * WatchLoads and WaitLoaded count its main-frame loads in loads_.
 */
#include "shell_test_support.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ExamServer.h"
#include "api/LoginAPI.h"
#include "harness.h"
#include "kit/ui/global_resources.h"
#include "utils/AppConfig.h"
#include "utils/TextConvert.h"
#include "win32/window/window_host.h"

namespace shelltest {

namespace {

// Collects the command's whole stdout in 4096-byte chunks and ignores its exit status. Returns an
// empty string when popen fails.
std::string RunCapture(const std::string& command) {
  // In the sanitizer tree the browser role preloads the sanitizer runtime
  // for its web processes; shell tools must not inherit it (they hang).
  const char* preload = std::getenv("LD_PRELOAD");
  std::string saved = preload ? preload : "";
  if (preload) unsetenv("LD_PRELOAD");
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // Restored right after popen: the child has already been spawned with the reduced environment.
  if (preload) setenv("LD_PRELOAD", saved.c_str(), 1);
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Parse errors are not reported; the caller gets whatever value the reader left.
Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

}  // namespace

namespace {

// "/__test__/<route>" as the launcher's inspection route.
std::string TestRoute(const std::string& path) {
  static const std::string kPrefix = "/__test__/";
  // Strips the prefix only when the path starts with it, so "/__test__/requests?endpoint=x"
  // becomes "requests?endpoint=x". Any other path passes through unchanged.
  return path.compare(0, kPrefix.size(), kPrefix) == 0 ? path.substr(kPrefix.size()) : path;
}

}  // namespace

ExamServer::ExamServer() = default;
ExamServer::~ExamServer() = default;

// The seed comes from the source tree. On failure url_ stays empty.
bool ExamServer::Start() {
  nettest::ExamServer::Options options;
  options.seed = std::string(QUORVEX_SOURCE_DIR) + "/testing/server/seed-demo.json";
  server_ = std::make_unique<nettest::ExamServer>(options);
  if (!server_->ok()) return false;
  url_ = server_->base();
  return true;
}

Json::Value ExamServer::Get(const std::string& path) const { return server_->Inspect(TestRoute(path)); }

Json::Value ExamServer::Post(const std::string& path, const std::string& body) const {
  return server_->Inspect(TestRoute(path), body, true);
}

// Accepts either a bare array or an object holding a "requests" array. It returns -1 when the
// reply is neither, which keeps that case apart from zero recorded requests. The endpoint is
// appended without escaping.
int ExamServer::CountRequests(const std::string& endpoint) const {
  Json::Value requests = Get("/__test__/requests?endpoint=" + endpoint);
  if (requests.isObject() && requests.isMember("requests")) requests = requests["requests"];
  return requests.isArray() ? static_cast<int>(requests.size()) : -1;
}

bool PumpUntil(const std::function<bool()>& done, int limit_ms) { return harness::PumpUntil(done, limit_ms); }

void PumpFor(int ms) { harness::PumpFor(ms); }

std::string Screenshot(HWND hwnd, const std::string& name) {
  return ScreenshotOf(std::to_string(GetWindowXid(hwnd)), name);
}

std::string ScreenshotScreen(const std::string& name) { return ScreenshotOf("root", name); }

// Writes to a ".part<pid>" file and then moves it, so the final name never holds a half-written
// PNG. The path is returned even when the capture failed.
std::string ScreenshotOf(const std::string& x_window, const std::string& name) {
  std::string dir = std::string(QUORVEX_BINARY_DIR) + "/screenshots";
  RunCapture("mkdir -p '" + dir + "'");
  std::string file = dir + "/" + name + ".png";
  std::string part = file + ".part" + std::to_string(getpid());
  RunCapture("import -window " + x_window + " png:'" + part + "' && mv -f '" + part +
             "' '" + file + "'");
  return file;
}

// Returns 0 when the file cannot be loaded or x or y lies past the image size.
uint32_t PixelOf(const std::string& png, int x, int y) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (!pixbuf) return 0;
  uint32_t argb = 0;
  if (x < gdk_pixbuf_get_width(pixbuf) && y < gdk_pixbuf_get_height(pixbuf)) {
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
    // The first three channels are read as RGB and the alpha is forced to opaque: bytes 12 34 56
    // give 0xFF123456.
    argb = 0xFF000000u | (p[0] << 16) | (p[1] << 8) | p[2];
  }
  g_object_unref(pixbuf);
  return argb;
}

void Click(ui::Control* control) {
  ui::UiRect rc = control->CurrentRect();
  // The centre of the control's rectangle, converted from client to screen coordinates.
  POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  ClientToScreen(control->GetWindow()->GetHWND(), &pt);
  // "mousemove --sync" waits for a motion that never comes when the pointer
  // is already there.
  static POINT last{-1, -1};
  // The last pointer position is shared by every call in the process, so a repeated click at the
  // same point skips the move.
  std::string move = (last.x == pt.x && last.y == pt.y)
                         ? std::string()
                         : "mousemove --sync " + std::to_string(pt.x) + " " + std::to_string(pt.y) + " ";
  last = pt;
  RunCapture("xdotool " + move + "click 1 2>/dev/null");
}

// Empty when the log variable is unset or its file does not exist. Each non-empty line is parsed
// on its own.
std::vector<Json::Value> MessageBoxes() {
  std::vector<Json::Value> boxes;
  const char* log = std::getenv("QUORVEX_MSGBOX_LOG");
  if (!log) return boxes;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) boxes.push_back(ParseJson(line));
  }
  return boxes;
}

// The log variable is set before the server, browser or toolkit start, so that any box they show
// is recorded. Each test gets a fresh temporary folder. A failed ASSERT ends SetUp early.
void ShellWindowTest::SetUp() {
  gchar* dir = g_dir_make_tmp("shell-msgbox-XXXXXX", nullptr);
  msgbox_log_ = std::string(dir) + "/boxes.jsonl";
  g_free(dir);
  setenv("QUORVEX_MSGBOX_LOG", msgbox_log_.c_str(), 1);
  ASSERT_TRUE(server_.Start());
  ASSERT_TRUE(harness::StartBrowserRole());
  std::string source = QUORVEX_SOURCE_DIR;
  ASSERT_TRUE(ui::GlobalResources::Startup(Utf8ToWide(source + "/resources/themes/default"), nullptr,
                                           Utf8ToWide(source + "/resources/lang/zh_CN")));
  // The server of this test, as config.ini would name it.
  AppConfig* config = AppConfig::Instance();
  // Copied with a bound of kApiHostCapacity into the global API host buffer.
  CopyUtf8Bounded(server_.url(), g_apiHost, kApiHostCapacity);
  config->mainUrl = Utf8ToWide(server_.url() + "/index.html");
  harness::TrustPlatform(server_.url());
  config->examRunning = false;
  config->screenLocked = false;
}

// Only the variable is unset; the temporary folder and its log file remain.
void ShellWindowTest::TearDown() { unsetenv("QUORVEX_MSGBOX_LOG"); }

// A non-empty url replaces the configured main URL before the window is created. The visibility
// wait's result is ignored, and the extra 300 ms lets the first paint settle.
MainWnd* ShellWindowTest::OpenMain(const std::string& url) {
  if (!url.empty()) AppConfig::Instance()->mainUrl = Utf8ToWide(url);
  auto* window = new MainWnd();
  HWND hwnd = window->CreateNativeWindow(nullptr, L"MainWnd", 0x06CF0000, 0, false, ui::UiRect());
  EXPECT_NE(hwnd, nullptr);
  WatchLoads(window);
  window->MoveToCenter();
  ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  PumpUntil([&] { return IsWindowVisible(hwnd) != FALSE; });
  PumpFor(300);
  return window;
}

std::wstring ShellWindowTest::TextOf(ui::Window* window, const wchar_t* name) {
  ui::Control* control = window->ControlByName(name);
  if (auto* label = dynamic_cast<ui::Label*>(control)) return label->ReadText();
  if (auto* button = dynamic_cast<ui::Button*>(control)) return button->ReadText();
  if (auto* edit = dynamic_cast<ui::RichEdit*>(control)) return edit->ReadText();
  return L"<none>";
}

// Taking the address of the map entry is sound because std::map nodes keep their address across
// later inserts. Without a page control nothing is counted and WaitLoaded times out. Any earlier
// load_end_callback is replaced.
void ShellWindowTest::WatchLoads(BrowseWnd* window) {
  ui::CefControlBase* control = window->PageControl();
  if (!control) return;
  int* count = &loads_[window];
  control->load_end_callback = [count](CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) {
    if (frame && frame->IsMain()) ++*count;
  };
}

// `count` is the running total of loads since WatchLoads, so waiting for a second load needs 2. A
// window that was never watched gets an entry of 0 here.
bool ShellWindowTest::WaitLoaded(BrowseWnd* window, int count) {
  bool ok = PumpUntil([&] { return loads_[window] >= count; });
  PumpFor(300);
  return ok;
}

}  // namespace shelltest
