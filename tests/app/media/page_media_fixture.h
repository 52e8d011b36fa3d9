// What the page media tests share: a page window that keeps the scripts
// sent to it, its BrowseFun, a synthetic camera and microphone, nginx-rtmp
// and a private temporary folder; calls of page functions with their
// replies.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "app/BrowseFun.h"
#include "include/cef_values.h"
#include "kit/nbase/thread_registry.h"
#include "test_env.h"
#include "test_files.h"
#include "test_log.h"
#include "test_rtmp.h"
#include "video_test_window.h"

namespace mediatest {

class PageWnd : public nim_comp::WindowEx {
 public:
  std::wstring WindowClassName() const override { return L"PageTestWnd"; }
  std::wstring SkinFolderName() const override { return L"vlcplayerwnd"; }
  std::wstring SkinFileName() const override { return L"vlcplayerwnd.xml"; }
  LRESULT OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_USER + 103) {
      auto* text = reinterpret_cast<wchar_t*>(wparam);
      scripts.push_back(win32::WideToUtf8(text));
      delete[] text;
      return 0;
    }
    return nim_comp::WindowEx::OnWindowMessage(msg, wparam, lparam);
  }
  std::vector<std::string> scripts;
};

struct Reply {
  bool flag = false;
  Json::Value json;
};

// Every file below `folder` (not the folders).
inline std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return files;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    if (entry->d_type == DT_DIR) {
      for (const std::string& inner : FilesBelow(path)) files.push_back(inner);
    } else {
      files.push_back(path);
    }
  }
  closedir(dir);
  return files;
}

class PageMediaTest : public ::testing::Test {
 protected:
  using Method = void (BrowseFun::*)(const std::wstring&, CefRefPtr<CefListValue>, int, nim_cef::BridgeReplyCallback);

  void SetUp() override {
    ASSERT_TRUE(video_test::StartKit());
    if (!nbase::ThreadRegistry::IsRegistered(0)) {
      ASSERT_TRUE(nbase::ThreadRegistry::RegisterThread(0));
    }
    ASSERT_TRUE(server_.Start()) << server_.ErrorLog();
    page_ = new PageWnd();
    hwnd_ = page_->CreateNativeWindow(nullptr, L"page", WS_OVERLAPPEDWINDOW, 0, false, ui::UiRect());
    ASSERT_NE(hwnd_, nullptr);
    SetWindowPos(hwnd_, nullptr, 50, 50, 900, 700, SWP_NOZORDER);
    page_->ShowOrHide(true, true);
    ASSERT_TRUE(kit_test::WaitShown(hwnd_));
    fun_ = std::make_unique<BrowseFun>();
    fun_->SetOwner(hwnd_);
  }
  void TearDown() override {
    if (fun_) {
      bool stopped = false;
      fun_->stopAll([&](int) { stopped = true; });
      kit_test::RunUntil([&] { return stopped; });
      fun_.reset();
    }
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    kit_test::RunFor(200);
  }

  // Calls a page function with `json` as its argument object; the replies
  // it has given so far go to `replies`.
  void Call(Method method, const std::string& json, std::shared_ptr<std::vector<Reply>> replies) {
    CefRefPtr<CefListValue> params = CefListValue::Create();
    params->SetString(0, win32::Utf8ToWide(json));
    (fun_.get()->*method)(L"name", params, 1, [replies](bool flag, const std::string& text) {
      Reply reply;
      reply.flag = flag;
      Json::Reader reader;
      EXPECT_TRUE(reader.parse(text, reply.json)) << text;
      replies->push_back(reply);
    });
  }
  std::shared_ptr<std::vector<Reply>> Replies() { return std::make_shared<std::vector<Reply>>(); }

  // Calls and waits for the first reply (up to `limit_ms`); null json when
  // none came.
  Reply CallAndWait(Method method, const std::string& json, int limit_ms = 10000) {
    auto replies = Replies();
    Call(method, json, replies);
    kit_test::RunUntil([&] { return !replies->empty(); }, limit_ms);
    return replies->empty() ? Reply() : replies->front();
  }

  void Preview() {
    Reply reply = CallAndWait(&BrowseFun::startPreview,
                              R"({"left":0,"top":0,"width":0,"height":0,"resolution_w":320,"resolution_h":240,)"
                              R"("path":"[DevicePath]synthetic:Test Camera"})");
    ASSERT_EQ(reply.json["code"].asInt(), 0);
    ASSERT_NE(fun_->videoMgr().Window(), nullptr);
  }

  void PreviewAndPush() {
    Preview();
    auto replies = Replies();
    Call(&BrowseFun::setLivePushUrl, R"({"push_url":")" + server_.Url("exam") + R"("})", replies);
    Reply pushed = CallAndWait(&BrowseFun::startLivePush, "{}", 30000);
    ASSERT_TRUE(pushed.flag);
    ASSERT_EQ(pushed.json["code"].asInt(), 0);
  }

  // Starts a recording (after PreviewAndPush), its replies going to
  // `replies`: the camera window once it records, else null.
  VideoWnd* StartRecording(const std::string& params, std::shared_ptr<std::vector<Reply>> replies) {
    Call(&BrowseFun::startRecord, params, replies);
    VideoWnd* window = video_test::CameraOf(fun_->videoMgr());
    return kit_test::RunUntil([&] { return window->Media()->IsRecording(); }) ? window : nullptr;
  }

  // The log and the RTMP server keep their files outside the temporary
  // folder the page functions use.
  bool log_started_ = (qvxtest::StartLog(), true);
  qvxtest::RtmpServer server_;
  qvxtest::TempDir temp_{"pagemedia"};
  qvxtest::ScopedEnv tmpdir_{"TMPDIR", temp_.path().c_str()};
  qvxtest::ScopedEnv cameras_{"QUORVEX_TEST_CAMERAS", "Test Camera"};
  qvxtest::ScopedEnv microphones_{"QUORVEX_TEST_MICROPHONES", "Tone"};
  PageWnd* page_ = nullptr;
  HWND hwnd_ = nullptr;
  std::unique_ptr<BrowseFun> fun_;
};

}  // namespace mediatest
