// What a hostile page may hand the media functions: camera paths that are
// not cameras, and rectangles far beyond the screen or the range of int.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "Video/BitmapControl.h"
#include "Video/VideoWnd.h"
#include "Video/VlcPlayerMgr.h"
#include "Video/VlcPlayerWnd.h"
#include "page_media_fixture.h"

namespace mediatest {
namespace {

// Notes every open of one file (of any kind) from the time it is made.
class OpenWatch {
 public:
  // The instance is non-blocking, so Opened() returns at once when nothing is queued, and
  // close-on-exec keeps it out of child processes. If the instance or the watch cannot be made,
  // watch_ stays -1 and watching() reports false.
  explicit OpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) watch_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool watching() const { return watch_ >= 0; }
  // Only IN_OPEN is watched, so any queued event means an open since construction. On the
  // non-blocking descriptor an empty queue makes read return -1, which gives false. The read
  // consumes the events, so a second call sees only newer opens.
  bool Opened() const {
    alignas(inotify_event) char buffer[4096];
    return read(fd_, buffer, sizeof(buffer)) > 0;
  }

 private:
  int fd_;
  int watch_ = -1;
};

// The path is spliced in without escaping, so it must hold no quote or backslash. For example,
// PreviewJson("x") gives
// {"left":0,"top":0,"width":0,"height":0,"resolution_w":320,"resolution_h":240,"path":"x"}.
std::string PreviewJson(const std::string& path, const std::string& rect = R"("left":0,"top":0,"width":0,"height":0)") {
  return "{" + rect + R"(,"resolution_w":320,"resolution_h":240,"path":")" + path + "\"}";
}

// Takes long long so values past int, such as 1LL << 40 = 1099511627776, reach the JSON digit for
// digit. Returns bare members without braces, so callers wrap them.
std::string RectJson(long long left, long long top, long long width, long long height) {
  return "\"left\":" + std::to_string(left) + ",\"top\":" + std::to_string(top) + ",\"width\":" +
         std::to_string(width) + ",\"height\":" + std::to_string(height);
}

struct HugeRect {
  const char* name;
  long long left, top, width, height;
};

// Windows X11 refuses, windows larger than the screen, and far edges
// beyond int.
const HugeRect kHugeRects[] = {
    {"40000", 10, 10, 40000, 40000},
    {"int max size", 10, 10, INT_MAX, INT_MAX},
    {"20000", 0, 0, 20000, 20000},
    {"edges beyond int", INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    {"from int min", INT_MIN, INT_MIN, INT_MAX, INT_MAX},
    {"negative size", 100, 100, INT_MIN, INT_MIN},
    {"beyond int in JSON", 1LL << 40, 1LL << 40, 1LL << 40, 1LL << 40},
};

// The window lies within the range X11 can address and is no larger than
// the screen.
void ExpectHeldToTheScreen(HWND hwnd, const char* name) {
  // The ASSERT inside this void helper returns only from the helper, and the caller's loop goes
  // on.
  RECT rc{};
  ASSERT_TRUE(GetWindowRect(hwnd, &rc)) << name;
  // Widened before subtracting, so that edges near INT_MIN or INT_MAX cannot overflow int in right
  // - left.
  long long width = static_cast<long long>(rc.right) - rc.left;
  long long height = static_cast<long long>(rc.bottom) - rc.top;
  EXPECT_GE(width, 1) << name;
  EXPECT_GE(height, 1) << name;
  EXPECT_LE(width, GetSystemMetrics(SM_CXSCREEN)) << name;
  EXPECT_LE(height, GetSystemMetrics(SM_CYSCREEN)) << name;
  // 32767 is the largest magnitude of a signed 16-bit X11 coordinate.
  EXPECT_LE(std::abs(static_cast<long long>(rc.left)), 32767) << name;
  EXPECT_LE(std::abs(static_cast<long long>(rc.top)), 32767) << name;
}

TEST_F(PageMediaTest, StartPreviewOpensNothingButACamera) {
  std::string file = temp_.Sub("notes.txt");
  qvxtest::WriteFile(file, "the candidate's notes\n");
  std::string fifo = temp_.Sub("fifo");
  // Opening a FIFO for reading blocks until a writer appears, so an attempt to open it would hang
  // the call as well as trip the watch.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string link = temp_.Sub("camera-link");
  // The watch is on the target, and inotify watches the inode, so an open that follows the link is
  // noticed too.
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  struct Case {
    const char* name;
    std::string path;     // as the page gives it
    std::string watched;  // the file it names
  };
  const Case cases[] = {
      {"file", file, file},
      {"tagged file", "[DevicePath]" + file, file},
      {"fifo", fifo, fifo},
      {"link to a file", "[DevicePath]" + link, file},
      {"folder", temp_.path(), temp_.path()},
  };
  for (const Case& c : cases) {
    // A fresh watch for each case keeps events from an earlier case out of this one.
    OpenWatch watch(c.watched);
    ASSERT_TRUE(watch.watching()) << c.name;
    Reply reply = CallAndWait(&BrowseFun::startPreview, PreviewJson(c.path));
    // startPreview answers 0 for any supported size, so the reply alone cannot tell a rejected
    // path; the watch does.
    EXPECT_EQ(reply.json["code"].asInt(), 0) << c.name;
    ASSERT_NE(fun_->videoMgr().Window(), nullptr);
    EXPECT_FALSE(watch.Opened()) << c.name;
  }
  // The contents are unchanged, so nothing wrote through any of the paths.
  EXPECT_EQ(qvxtest::ReadFile(file), "the candidate's notes\n");
  // A camera of the camera list still opens after all of them.
  Preview();
  VideoWnd* window = video_test::CameraOf(fun_->videoMgr());
  // Frames arriving show that the refused paths left the real camera path working.
  EXPECT_TRUE(kit_test::RunUntil([&] { return window->FrameControl()->FrameWidth() > 0; }, 15000));
}

TEST_F(PageMediaTest, CameraWindowIsHeldToTheScreenAndItsFrameToTheWindow) {
  // Each rectangle goes first through creation by startPreview, then through moveVideoWindow in
  // the second loop.
  for (const HugeRect& r : kHugeRects) {
    Reply reply = CallAndWait(&BrowseFun::startPreview,
                              PreviewJson("[DevicePath]synthetic:Test Camera", RectJson(r.left, r.top, r.width, r.height)));
    EXPECT_EQ(reply.json["code"].asInt(), 0) << r.name;
    VideoWnd* window = video_test::CameraOf(fun_->videoMgr());
    ASSERT_NE(window, nullptr) << r.name;
    ExpectHeldToTheScreen(window->GetHWND(), r.name);
  }
  for (const HugeRect& r : kHugeRects) {
    auto none = Replies();
    Call(&BrowseFun::moveVideoWindow, "{" + RectJson(r.left, r.top, r.width, r.height) + "}", none);
    kit_test::RunFor(100);
    VideoWnd* window = video_test::CameraOf(fun_->videoMgr());
    ExpectHeldToTheScreen(window->GetHWND(), r.name);
    // moveVideoWindow never replies, so the vector stays empty.
    EXPECT_TRUE(none->empty());
  }
  // The camera's 320 x 240 picture, fitted to the largest window the
  // screen allows, and never larger than the window.
  VideoWnd* window = video_test::CameraOf(fun_->videoMgr());
  // The temporary vector from Replies() lives on in the callback's captured copy of the shared
  // pointer.
  Call(&BrowseFun::moveVideoWindow, "{" + RectJson(0, 0, 20000, 20000) + "}", Replies());
  CBitmapControl* control = window->FrameControl();
  RECT client{};
  GetClientRect(window->GetHWND(), &client);
  // The rescale shows up only on later frames, hence the wait. Growing past 320 shows the picture
  // was scaled up to fill the clamped window.
  ASSERT_TRUE(kit_test::RunUntil([&] { return control->FrameWidth() > 320; }, 15000));
  EXPECT_LE(control->FrameWidth(), client.right);
  EXPECT_LE(control->FrameHeight(), client.bottom);
}

TEST_F(PageMediaTest, PlayerWindowsAreHeldToTheScreen) {
  VlcPlayerMgr* players = VlcPlayerMgr::GetInstance();
  // Each rectangle gets a fresh player, ids 20 to 26 for the seven cases.
  int id = 20;
  for (const HugeRect& r : kHugeRects) {
    std::string rect = "\"rect\":{" + RectJson(r.left, r.top, r.width, r.height) + "}";
    Reply created = CallAndWait(&BrowseFun::newPlayer, "{\"id\":" + std::to_string(id) + "," + rect + "}");
    EXPECT_EQ(created.json["code"].asInt(), 0) << r.name;
    ASSERT_NE(players->Find(id), nullptr) << r.name;
    ExpectHeldToTheScreen(players->Find(id)->GetHWND(), r.name);
    // Moved from a sane place to the far one.
    CallAndWait(&BrowseFun::movePlayer,
                "{\"id\":" + std::to_string(id) + ",\"rect\":{" + RectJson(10, 10, 320, 240) + "}}");
    // The player is first put at a sane place, so this checks clamping on the move path as well as
    // on creation.
    Reply moved = CallAndWait(&BrowseFun::movePlayer, "{\"id\":" + std::to_string(id) + "," + rect + "}");
    EXPECT_EQ(moved.json["code"].asInt(), 0) << r.name;
    ExpectHeldToTheScreen(players->Find(id)->GetHWND(), r.name);
    ++id;
  }
  // Id -1 destroys every player, which leaves nothing for later tests.
  EXPECT_EQ(CallAndWait(&BrowseFun::destoryPlay, R"({"id":-1})").json["code"].asInt(), 0);
}

TEST_F(PageMediaTest, StartPlayRefusesAddressesThatAreNotStreams) {
  ASSERT_EQ(CallAndWait(&BrowseFun::newPlayer, R"({"id":30})").json["code"].asInt(), 0);
  // Both the empty address and a file URL must be refused with code -1 and flag false, while stop
  // on the same player still answers 0.
  for (const char* url : {"", "file:///etc/passwd"}) {
    Reply played = CallAndWait(&BrowseFun::play, std::string(R"({"id":30,"url":")") + url + "\"}");
    EXPECT_FALSE(played.flag) << url;
    EXPECT_EQ(played.json["code"].asInt(), -1) << url;
    EXPECT_FALSE(VlcPlayerMgr::GetInstance()->Find(30)->IsPlaying()) << url;
    EXPECT_EQ(CallAndWait(&BrowseFun::stop, R"({"id":30})").json["code"].asInt(), 0) << url;
  }
  EXPECT_EQ(CallAndWait(&BrowseFun::destoryPlay, R"({"id":30})").json["code"].asInt(), 0);
  // The pause gives any late status script time to arrive before the page's scripts are checked.
  kit_test::RunFor(500);
  // No player status was reported to the page for the refused addresses.
  EXPECT_TRUE(page_->scripts.empty());
}

}  // namespace
}  // namespace mediatest
