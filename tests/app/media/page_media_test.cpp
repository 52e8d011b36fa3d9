// The page media functions end to end below the browser: camera, snapshot,
// push, recording with conversion, stops and players, as the page calls
// them.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "Video/VideoWnd.h"
#include "Video/VlcPlayerMgr.h"
#include "Video/VlcPlayerWnd.h"
#include "kit/nbase/string_util.h"
#include "media_probe.h"
#include "page_media_fixture.h"
#include "test_process.h"

namespace mediatest {
namespace {

// Compared as one vector, so the registration order matters as much as the names.
TEST_F(PageMediaTest, MediaFunctionsAreRegisteredUnderThePagesNames) {
  PageFunctionList list;
  fun_->AddMediaFunctions(list);
  std::vector<std::wstring> names;
  for (const auto& entry : list) names.push_back(entry.first);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"StartPreview", L"StopPreview", L"MoveVideoWindow",
                                              L"ShowVideoWindow", L"CaptureImage", L"SetLivePushUrl",
                                              L"StartLivePush", L"EndLivePush", L"StartRecord", L"EndRecord",
                                              L"NewPlayer", L"ShowPlayer", L"MovePlayer", L"StartPlay", L"StopPlay",
                                              L"DestoryPlay"}));
  // Bound weakly: a call after the object is gone does nothing.
  nim_cef::CppFunction preview = list.front().second;
  // Destroying the object first means the copied function must neither use it nor reply. TearDown
  // then skips stopAll because fun_ is null.
  fun_.reset();
  CefRefPtr<CefListValue> params = CefListValue::Create();
  params->SetString(0, L"{\"resolution_w\":320,\"resolution_h\":240}");
  int replies = 0;
  // The callback counts by reference. It would run synchronously if the call replied at all.
  preview(L"StartPreview", params, 1, [&](bool, const std::string&) { ++replies; });
  EXPECT_EQ(replies, 0);
}

TEST_F(PageMediaTest, UnsupportedSizeRepliesCodeOneAndOpensNoCamera) {
  Reply reply = CallAndWait(&BrowseFun::startPreview,
                            R"({"left":0,"top":0,"width":0,"height":0,"resolution_w":640,"resolution_h":360,)"
                            R"("path":"[DevicePath]synthetic:Test Camera"})");
  EXPECT_TRUE(reply.flag);
  // A size the camera does not offer answers with flag true and code 1, and no window is made.
  EXPECT_EQ(reply.json["code"].asInt(), 1);
  EXPECT_EQ(reply.json["message"].asString(), "不支持的分辨率");
  EXPECT_EQ(fun_->videoMgr().Window(), nullptr);

  // A supported size replies 0 even for a camera that is not there.
  reply = CallAndWait(&BrowseFun::startPreview,
                      R"({"left":0,"top":0,"width":0,"height":0,"resolution_w":320,"resolution_h":240,)"
                      R"("path":"[DevicePath]synthetic:Nobody"})");
  // The reply depends only on the size check, not on whether the camera exists.
  EXPECT_EQ(reply.json["code"].asInt(), 0);
}

TEST_F(PageMediaTest, CaptureImageBeforeAndAfterPreview) {
  Reply before = CallAndWait(&BrowseFun::captureImage, "{}");
  // Before any preview, the flag is false but the code is still 0, with an empty image.
  EXPECT_FALSE(before.flag);
  EXPECT_EQ(before.json["code"].asInt(), 0);
  EXPECT_EQ(before.json["data"]["img"].asString(), "");

  Preview();
  VideoWnd* window = video_test::CameraOf(fun_->videoMgr());
  // The first frames of the camera reach the store.
  ASSERT_TRUE(kit_test::RunUntil([&] { return window->FrameControl()->FrameWidth() > 0; }, 15000));
  // Only log text written after this offset is searched, so earlier captures cannot match.
  const size_t log_start = qvxtest::ReadLog().size();
  Reply after = CallAndWait(&BrowseFun::captureImage, "{}");
  EXPECT_TRUE(after.flag);
  // The log notes the picture's size, never the picture.
  const std::string img = after.json["data"]["img"].asString();
  const std::string log = qvxtest::ReadLog().substr(log_start);
  // The size logged is the length of the base64 text, followed by CRLF.
  EXPECT_NE(log.find("img=(" + std::to_string(img.size()) + " bytes)\r\n"), std::string::npos) << log;
  // The first 64 characters of the image must not appear in the log.
  EXPECT_EQ(log.find(img.substr(0, 64)), std::string::npos);
  std::string jpeg;
  ASSERT_TRUE(nbase::Base64Decode(after.json["data"]["img"].asString(), &jpeg));
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  // Only the JPEG header is read; its size must equal the requested 320 x 240.
  EXPECT_EQ(tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &width,
                                &height, &subsampling, &colorspace),
            0);
  tjDestroy(handle);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  // The snapshot file is gone once read.
  EXPECT_TRUE(FilesBelow(temp_.path()).empty());
}

TEST_F(PageMediaTest, PushRepliesOnceAndASecondStartGetsNoReply) {
  auto early = Replies();
  // Without a camera window this start never replies, not even to refuse.
  Call(&BrowseFun::startLivePush, "{}", early);  // no camera window yet
  PreviewAndPush();
  auto again = Replies();
  // A second start while already pushing gets no reply either. The second of waiting below lets
  // any late reply show.
  Call(&BrowseFun::startLivePush, "{}", again);
  kit_test::RunFor(1000);
  EXPECT_TRUE(early->empty());
  EXPECT_TRUE(again->empty());

  std::string file = temp_.Sub("live.flv");
  std::atomic<bool> done{false};
  bool ok = false;
  // CaptureLive blocks, so it runs on its own thread while the main thread keeps pumping messages
  // for the push. The thread writes ok before done, and join makes ok safe to read afterwards.
  std::thread reader([&] {
    ok = nlstest::CaptureLive(server_.Url("exam"), 3, file);
    done = true;
  });
  kit_test::RunUntil([&] { return done.load(); }, 60000);
  reader.join();
  ASSERT_TRUE(ok);
  Json::Value video = nlstest::StreamOf(nlstest::Probe(file), "video");
  EXPECT_EQ(video["codec_name"].asString(), "h264");
  EXPECT_EQ(video["width"].asInt(), 320);
  EXPECT_EQ(video["height"].asInt(), 240);
  unlink(file.c_str());
}

TEST_F(PageMediaTest, RecordingNeedsThePushAndAPositiveLength) {
  Preview();
  auto none = Replies();
  // A zero length, a missing length and text that is not JSON all get no reply at all.
  Call(&BrowseFun::startRecord, R"({"secend":0,"flvOrMp4":false})", none);
  Call(&BrowseFun::startRecord, R"({"countdown":3})", none);
  Call(&BrowseFun::startRecord, "not json", none);
  // Preview alone, with no push, refuses a valid length with code -1.
  Reply refused = CallAndWait(&BrowseFun::startRecord, R"({"secend":5,"flvOrMp4":false})");
  EXPECT_FALSE(refused.flag);
  EXPECT_EQ(refused.json["code"].asInt(), -1);
  EXPECT_EQ(refused.json["message"].asString(), "开始录制失败");
  // The pause lets any late reply to the three silent calls arrive.
  kit_test::RunFor(300);
  EXPECT_TRUE(none->empty());
}

TEST_F(PageMediaTest, RecordingRepliesTheConvertedClipAndLeavesNoFiles) {
  PreviewAndPush();
  Reply reply = CallAndWait(&BrowseFun::startRecord, R"({"secend":2,"countdown":3,"flvOrMp4":false})", 60000);
  // The reply carries a base64 video, so the failure message is cut to 200 characters.
  ASSERT_TRUE(reply.flag) << reply.json.toStyledString().substr(0, 200);
  EXPECT_EQ(reply.json["code"].asInt(), 0);
  std::string clip;
  ASSERT_TRUE(nbase::Base64Decode(reply.json["data"]["video"].asString(), &clip));
  // Written beside the temporary folder, not in it, so the final empty-folder check sees only the
  // app's own files. The pid keeps parallel runs apart.
  std::string file = temp_.path() + "/../clip-" + std::to_string(getpid()) + ".mp4";
  qvxtest::WriteFile(file, clip);
  Json::Value probe = nlstest::Probe(file);
  unlink(file.c_str());
  EXPECT_NE(probe["format"]["format_name"].asString().find("mp4"), std::string::npos);
  EXPECT_EQ(nlstest::StreamOf(probe, "video")["codec_name"].asString(), "h264");
  EXPECT_NEAR(std::atof(probe["format"]["duration"].asString().c_str()), 2.0, 0.5);
  EXPECT_TRUE(FilesBelow(temp_.path()).empty());
}

// The clip of a recording reply as a file beside the temporary folder, and
// ffprobe's view of it.
Json::Value ProbeClip(const Reply& reply, const std::string& name) {
  std::string clip;
  // Failed decoding or an empty clip gives null JSON, so DurationOf yields 0 and the nearness
  // check fails instead of crashing.
  if (!nbase::Base64Decode(reply.json["data"]["video"].asString(), &clip) || clip.empty()) return Json::Value();
  std::string file = qvxtest::ProcessTempDir("clips") + "/" + name + ".mp4";
  qvxtest::WriteFile(file, clip);
  Json::Value probe = nlstest::Probe(file);
  unlink(file.c_str());
  return probe;
}

// The probe gives the duration as a string, hence atof; when it is missing, atof("") gives 0.0.
double DurationOf(const Json::Value& probe) { return std::atof(probe["format"]["duration"].asString().c_str()); }

TEST_F(PageMediaTest, ARecordingStartedDuringTheLastOnesConversionHasFilesOfItsOwn) {
  PreviewAndPush();
  auto first = Replies();
  // No countdown is given. The reply comes only after conversion, which lets the second start land
  // while the first is converting.
  Call(&BrowseFun::startRecord, R"({"secend":4,"flvOrMp4":true})", first);
  // The first recording has ended and its conversion runs.
  ASSERT_TRUE(kit_test::RunUntil([&] { return qvxtest::ReadLog().find("stop record, ret = 0") != std::string::npos; },
                                 30000));
  // An empty vector proves the first clip is still converting when the second starts.
  ASSERT_TRUE(first->empty());
  auto second = Replies();
  Call(&BrowseFun::startRecord, R"({"secend":2,"flvOrMp4":true})", second);
  ASSERT_TRUE(kit_test::RunUntil([&] { return !first->empty() && !second->empty(); }, 90000));
  ASSERT_EQ(first->size(), 1u);
  ASSERT_EQ(second->size(), 1u);
  // Expected lengths of 4 and 2 seconds, each within 0.6, show each recording kept its own files.
  // The trace labels failures by the expected length.
  for (const auto& [reply, seconds] : {std::make_pair(first->front(), 4.0), std::make_pair(second->front(), 2.0)}) {
    SCOPED_TRACE(seconds);
    EXPECT_TRUE(reply.flag);
    EXPECT_EQ(reply.json["code"].asInt(), 0);
    Json::Value probe = ProbeClip(reply, "clip");
    EXPECT_EQ(nlstest::StreamOf(probe, "video")["codec_name"].asString(), "h264");
    EXPECT_NEAR(DurationOf(probe), seconds, 0.6);
  }
  EXPECT_TRUE(FilesBelow(temp_.path()).empty());
}

TEST_F(PageMediaTest, ASecondStartRecordBeforeTheFirstBeginsIsRefusedAndTheFirstAnswered) {
  PreviewAndPush();
  auto first = Replies();
  auto second = Replies();
  Call(&BrowseFun::startRecord, R"({"secend":1,"flvOrMp4":true})", first);
  Call(&BrowseFun::startRecord, R"({"secend":1,"flvOrMp4":true})", second);
  // Checked without pumping messages, so the refusal is synchronous inside the call.
  ASSERT_EQ(second->size(), 1u) << "refused at once";
  EXPECT_FALSE(second->front().flag);
  EXPECT_EQ(second->front().json["code"].asInt(), -1);
  EXPECT_EQ(second->front().json["message"].asString(), "开始录制失败");
  ASSERT_TRUE(kit_test::RunUntil([&] { return !first->empty(); }, 60000));
  EXPECT_TRUE(first->front().flag);
  EXPECT_NEAR(DurationOf(ProbeClip(first->front(), "first")), 1.0, 0.6);
  // After half a second, each call has still had exactly one reply.
  kit_test::RunFor(500);
  EXPECT_EQ(first->size(), 1u);
  EXPECT_EQ(second->size(), 1u);
}

TEST_F(PageMediaTest, ADeadServerKeepsTheRecordingsLengthAndTheNextPushAnswers) {
  PreviewAndPush();
  auto recorded = Replies();
  // The recording is 6 s. After 1.5 s the server dies, so the rest of the clip is taken without a
  // push.
  VideoWnd* window = StartRecording(R"({"secend":6,"flvOrMp4":true})", recorded);
  ASSERT_NE(window, nullptr);
  kit_test::RunFor(1500);
  server_.Kill();
  // Only the push stops; the recording and the preview go on.
  ASSERT_TRUE(kit_test::RunUntil([&] { return !window->Media()->IsLive(); }, 30000));
  EXPECT_TRUE(window->Media()->IsRecording());
  EXPECT_TRUE(window->Media()->IsPreviewing());
  // No server: the start is answered, as failed.
  Reply refused = CallAndWait(&BrowseFun::startLivePush, "{}", 30000);
  EXPECT_TRUE(refused.flag);
  EXPECT_EQ(refused.json["code"].asInt(), 1);
  EXPECT_EQ(refused.json["message"].asString(), "失败");
  ASSERT_TRUE(kit_test::RunUntil([&] { return !recorded->empty(); }, 60000));
  EXPECT_TRUE(recorded->front().flag);
  // The clip still covers the full 6 s requested, within 0.6.
  EXPECT_NEAR(DurationOf(ProbeClip(recorded->front(), "survived")), 6.0, 0.6);
  // The server is back: a new push.
  ASSERT_TRUE(server_.Start()) << server_.ErrorLog();
  Reply pushed = CallAndWait(&BrowseFun::startLivePush, "{}", 30000);
  EXPECT_TRUE(pushed.flag);
  EXPECT_EQ(pushed.json["code"].asInt(), 0);
  // The log records the broken push, which the new push follows.
  EXPECT_NE(qvxtest::ReadLog().find("live push broke"), std::string::npos);
}

TEST_F(PageMediaTest, APushAddressThatIsNoRtmpServerIsRefusedAndOpensNothing) {
  Preview();
  const std::string victim = temp_.path() + "/../notes-" + std::to_string(getpid()) + ".txt";
  // Both a file URL and a bare path are tried. The victim file is rewritten in each pass, so both
  // start from the same contents.
  for (const std::string& url : {"file:" + victim, victim}) {
    SCOPED_TRACE(url);
    qvxtest::WriteFile(victim, "the candidate's notes");
    auto none = Replies();
    Call(&BrowseFun::setLivePushUrl, R"({"push_url":")" + url + R"("})", none);
    Reply reply = CallAndWait(&BrowseFun::startLivePush, "{}", 30000);
    EXPECT_TRUE(reply.flag);
    EXPECT_EQ(reply.json["code"].asInt(), 1);
    EXPECT_EQ(reply.json["message"].asString(), "失败");
    kit_test::RunFor(1000);
    // After a second the contents are unchanged, so the refused push wrote nothing to the file.
    EXPECT_EQ(qvxtest::ReadFile(victim), "the candidate's notes");
  }
  unlink(victim.c_str());
}

TEST_F(PageMediaTest, EndLivePushDuringARecordingEndsBothWithoutAReply) {
  PreviewAndPush();
  auto replies = Replies();
  VideoWnd* window = StartRecording(R"({"secend":1,"flvOrMp4":true})", replies);
  ASSERT_NE(window, nullptr);
  // The same vector is shared, so a reply from either endLivePush or the recording would show.
  Call(&BrowseFun::endLivePush, "{}", replies);
  ASSERT_TRUE(kit_test::RunUntil([&] { return !window->Media()->IsLive(); }));
  EXPECT_FALSE(window->Media()->IsRecording());
  // The wait outlasts the 1 s recording, so a late reply would have arrived by now.
  kit_test::RunFor(2500);
  EXPECT_TRUE(replies->empty());
}

TEST_F(PageMediaTest, StopAllStopsEverythingAndHidesTheCameraWindow) {
  PreviewAndPush();
  auto replies = Replies();
  VideoWnd* window = StartRecording(R"({"secend":30,"flvOrMp4":true})", replies);
  ASSERT_NE(window, nullptr);
  int done = -1;
  fun_->stopAll([&](int r) { done = r; });
  // Checked before any pumping, so stopAll hides the window synchronously. Its callback, with 0,
  // comes later.
  EXPECT_FALSE(IsWindowVisible(window->GetHWND()));
  ASSERT_TRUE(kit_test::RunUntil([&] { return done == 0; }));
  EXPECT_FALSE(window->Media()->IsInitialised());
  // The 30 s recording, cut short, never replies.
  EXPECT_TRUE(replies->empty());
  std::string log = qvxtest::ReadLog();
  EXPECT_NE(log.find("stopall,stop record, ret = 0"), std::string::npos);
}

TEST_F(PageMediaTest, WindowGoneDuringARecordingDropsItsReply) {
  PreviewAndPush();
  auto replies = Replies();
  Call(&BrowseFun::startRecord, R"({"secend":1,"flvOrMp4":false})", replies);
  ASSERT_TRUE(kit_test::RunUntil([&] { return video_test::CameraOf(fun_->videoMgr())->Media()->IsRecording(); }));
  // The recording is still running when BrowseFun is destroyed. The 2.5 s wait outlasts its 1 s
  // length, so a reply would show.
  fun_.reset();
  kit_test::RunFor(2500);
  EXPECT_TRUE(replies->empty());
}

TEST_F(PageMediaTest, PlayersOfThePushedStreamReportToThePage) {
  PreviewAndPush();
  Reply created = CallAndWait(&BrowseFun::newPlayer,
                              R"({"id":11,"rect":{"left":20,"top":30,"width":320,"height":240},"show":true})");
  EXPECT_TRUE(created.flag);
  EXPECT_EQ(created.json["code"].asInt(), 0);
  VlcPlayerWnd* player = VlcPlayerMgr::GetInstance()->Find(11);
  ASSERT_NE(player, nullptr);
  // The page's client rectangle, on the screen.
  POINT origin{20, 30};
  // The player's rectangle is taken as relative to the page's client area, so its top-left must
  // equal (20, 30) converted to screen coordinates.
  ClientToScreen(hwnd_, &origin);
  RECT placed;
  GetWindowRect(player->GetHWND(), &placed);
  EXPECT_EQ(placed.left, origin.x);
  EXPECT_EQ(placed.top, origin.y);

  Reply played = CallAndWait(&BrowseFun::play, R"({"id":11,"url":")" + server_.Url("exam") + R"("})");
  EXPECT_TRUE(played.flag);
  // Searches the scripts PageWnd has collected from its messages.
  auto has = [&](const std::string& text) {
    return std::any_of(page_->scripts.begin(), page_->scripts.end(),
                       [&](const std::string& s) { return s.find(text) != std::string::npos; });
  };
  // Status 3 is awaited first; the opening and buffering statuses must already be there by then.
  ASSERT_TRUE(kit_test::RunUntil([&] { return has("\"status\":3"); }, 30000));
  EXPECT_TRUE(has("c2j_OnPlayerStatusChanged({\"status\":1,\"statusText\":\"playerOpening\"})"));
  EXPECT_TRUE(has("\"status\":2,\"statusText\":\"playerBuffering\",\"value\":"));

  // An unknown id is refused with code -1, while id -1 stops every player.
  Reply unknown = CallAndWait(&BrowseFun::stop, R"({"id":99})");
  EXPECT_FALSE(unknown.flag);
  EXPECT_EQ(unknown.json["code"].asInt(), -1);
  Reply all = CallAndWait(&BrowseFun::stop, R"({"id":-1})");
  EXPECT_TRUE(all.flag);
  EXPECT_EQ(all.json["code"].asInt(), 0);
  Reply destroyed = CallAndWait(&BrowseFun::destoryPlay, R"({"id":-1})");
  EXPECT_TRUE(destroyed.flag);
  EXPECT_EQ(VlcPlayerMgr::GetInstance()->Count(), 0u);

  auto none = Replies();
  // Broken JSON gets no reply, only a log line naming the function and the text.
  Call(&BrowseFun::newPlayer, "{broken", none);
  EXPECT_TRUE(none->empty());
  EXPECT_NE(qvxtest::ReadLog().find("BrowseFun::newPlayer:json={broken, can't parse"), std::string::npos);
}

}  // namespace
}  // namespace mediatest
