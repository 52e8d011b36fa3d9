// What the shell's window tests share: the browser role and the toolkit on
// the client's own skins, the demo exam server in test mode, message boxes
// answered by the test hook, and waiting, clicking and screenshots.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWnd.h"

namespace nettest {
class ExamServer;
}

namespace shelltest {

// The demo exam server with the demo seed and its test endpoints, started
// by the tests' one launcher (support/ExamServer.h).
class ExamServer {
 public:
  ExamServer();
  ~ExamServer();
  bool Start();
  const std::string& url() const { return url_; }
  // GET or POST (with a JSON body) of a test endpoint; the parsed reply.
  Json::Value Get(const std::string& path) const;
  Json::Value Post(const std::string& path, const std::string& body) const;
  // Recorded API requests of one endpoint ("login.do").
  int CountRequests(const std::string& endpoint) const;

 private:
  std::unique_ptr<nettest::ExamServer> server_;
  std::string url_;
};

// Runs the main loop until `done` holds; false after `limit_ms` (a hang
// guard, not a speed check).
bool PumpUntil(const std::function<bool()>& done, int limit_ms = 20000);
void PumpFor(int ms);

// Screenshot of a window into the build folder's "screenshots"; the file.
std::string Screenshot(HWND hwnd, const std::string& name);
// The same of the whole screen (windows over the window included), or of an
// X window given by id.
std::string ScreenshotScreen(const std::string& name);
std::string ScreenshotOf(const std::string& x_window, const std::string& name);
// ARGB of a pixel of a PNG file (0 when unreadable).
uint32_t PixelOf(const std::string& png, int x, int y);
// Clicks the middle of a control with the pointer (xdotool).
void Click(ui::Control* control);

// The message boxes shown so far ({"caption", "text", "flags", "answer"}).
std::vector<Json::Value> MessageBoxes();

class ShellWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The main window as the UI thread creates it, showing `url` (empty: the
  // server's platform page).
  MainWnd* OpenMain(const std::string& url = std::string());
  template <typename T>
  T* Find(ui::Window* window, const wchar_t* name) {
    return dynamic_cast<T*>(window->ControlByName(name));
  }
  std::wstring TextOf(ui::Window* window, const wchar_t* name);
  // Counts the main-frame loads of the window's page (set it up before
  // the window's browser exists); waits until `count` have ended.
  void WatchLoads(BrowseWnd* window);
  bool WaitLoaded(BrowseWnd* window, int count = 1);

  std::map<BrowseWnd*, int> loads_;
  ExamServer server_;
  std::string msgbox_log_;
};

}  // namespace shelltest
