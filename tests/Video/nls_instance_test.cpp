// The live-streaming wrapper against a recording SDK: what it hands the SDK,
// in which order, and how reports, frames and completions come back.
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "Video/NlsInstance.h"
#include "fake_nlss.h"
#include "kit/nbase/thread_registry.h"
#include "test_main_loop.h"

namespace {

using Calls = std::vector<std::string>;

// Rounds of queued work, a millisecond apart.
void Pump(int rounds = 50) {
  // Each round runs what is queued, then sleeps 1 ms so work posted from other threads in between
  // gets its turn; the default 50 rounds last about 50 ms.
  for (int i = 0; i < rounds; ++i) {
    qvxtest::PumpPending();
    g_usleep(1000);
  }
}

class NlsInstanceTest : public ::testing::Test {
 protected:
  // The fake SDK's calls, failures and held outcomes are cleared per test, while the thread
  // registry lasts for the whole process, so id 0 is registered only the first time.
  void SetUp() override {
    fake_nlss::Reset();
    if (!nbase::ThreadRegistry::IsRegistered(0)) {
      ASSERT_TRUE(nbase::ThreadRegistry::RegisterThread(0));
    }
  }
  // Tasks a test left queued run here, before the next test's Reset.
  void TearDown() override { Pump(5); }

  std::unique_ptr<NlsInstance> NewInstance() { return std::make_unique<NlsInstance>("/opt/quorvex", "/opt/quorvex"); }

  // An instance initialised for 320 x 240, calls forgotten.
  std::unique_ptr<NlsInstance> Initialised() {
    auto instance = NewInstance();
    // Calls are forgotten after a good Init, so each test sees only the SDK calls its own steps
    // make.
    EXPECT_EQ(instance->Init(320, 240, "rtmp://127.0.0.1/live/a", 0), NLS_OK);
    fake_nlss::ClearCalls();
    return instance;
  }
};

struct InitCase {
  int width, height, sync;
  NLS_ERRNO result;
  int bitrate;  // given to the SDK, when it is called
};

TEST_F(NlsInstanceTest, InitChecksItsArgumentsAndGivesTheSdkThePushSize) {
  // Each accepted case expects a bitrate of 1.2 times the pixel count: 320 * 240 = 76800 gives
  // 92160, 640 * 480 = 307200 gives 368640; sync 0 and 2 pass, 3 does not, and a zero side fails.
  const InitCase cases[] = {
      {320, 240, 0, NLS_OK, 92160},  {640, 480, 0, NLS_OK, 368640}, {640, 480, 2, NLS_OK, 368640},
      {0, 240, 0, NLS_BAD_ARGUMENT, 0}, {320, 0, 0, NLS_BAD_ARGUMENT, 0}, {320, 240, 3, NLS_BAD_ARGUMENT, 0},
  };
  for (const InitCase& c : cases) {
    fake_nlss::Reset();
    auto instance = NewInstance();
    fake_nlss::ClearCalls();
    EXPECT_EQ(instance->Init(c.width, c.height, "rtmp://127.0.0.1/live/x", c.sync), c.result) << c.width;
    if (c.result != NLS_OK) {
      // Bad arguments are refused before any SDK call, and the instance stays uninitialised.
      EXPECT_TRUE(fake_nlss::Calls().empty()) << c.width << "x" << c.height << " sync " << c.sync;
      EXPECT_FALSE(instance->IsInitialised());
      continue;
    }
    // Parameters are fetched and filled before Start, and the two callbacks are set only after
    // Start.
    EXPECT_EQ(fake_nlss::Calls(), (Calls{"Nlss_GetDefaultParam", "Nlss_InitParam", "Nlss_Start", "Nlss_SetStatusCB",
                                         "Nlss_SetVideoSamplerCB"}));
    NlssParam param = fake_nlss::LastInitParam();
    EXPECT_EQ(param.videoBitrate, c.bitrate);
    EXPECT_EQ(param.videoWidth, c.width);
    EXPECT_EQ(param.videoHeight, c.height);
    EXPECT_EQ(param.videoFps, 20);
    EXPECT_EQ(param.mediaFlags, 3);
    EXPECT_EQ(param.syncTimestampType, c.sync);
    EXPECT_EQ(fake_nlss::LastInitUrl(), "rtmp://127.0.0.1/live/x");
    // The SDK's own defaults stay.
    EXPECT_EQ(param.outputType, NLSS_OUTPUT_RTMP);
    EXPECT_EQ(param.audioBitrate, 64000);
    EXPECT_EQ(param.videoEncoder, 1);
    EXPECT_TRUE(instance->IsInitialised());
    EXPECT_EQ(instance->MediaFlags(), 3u);
  }
}

TEST_F(NlsInstanceTest, SecondInitAnswersFourAndCallsNothing) {
  auto instance = Initialised();
  // A second Init answers NLS_NOT_INITIALISED, makes no SDK call and leaves the first
  // configuration in place.
  EXPECT_EQ(instance->Init(640, 480, "rtmp://elsewhere", 0), NLS_NOT_INITIALISED);
  EXPECT_TRUE(fake_nlss::Calls().empty());
  EXPECT_TRUE(instance->IsInitialised());
}

TEST_F(NlsInstanceTest, SdkFailuresDuringInitAnswerOneAndAFailedStartIsUndone) {
  fake_nlss::Fail("Nlss_InitParam");
  auto first = NewInstance();
  EXPECT_EQ(first->Init(320, 240, "u", 0), NLS_SDK_FAILED);
  // A failed InitParam ends Init at once: no Start and no UninitParam.
  EXPECT_EQ(fake_nlss::CallsAmong({"Nlss_Start", "Nlss_UninitParam"}), Calls{});

  fake_nlss::Reset();
  fake_nlss::Fail("Nlss_Start");
  auto second = NewInstance();
  EXPECT_EQ(second->Init(320, 240, "u", 0), NLS_SDK_FAILED);
  // A failed Start is undone with UninitParam, and the status callback is never set.
  EXPECT_EQ(fake_nlss::CallsAmong({"Nlss_Start", "Nlss_UninitParam", "Nlss_SetStatusCB"}),
            (Calls{"Nlss_Start", "Nlss_UninitParam"}));
  EXPECT_FALSE(second->IsInitialised());

  fake_nlss::Reset();
  fake_nlss::FailCreate();
  auto third = NewInstance();
  // When the SDK instance could not be created the handle is null and Init fails.
  EXPECT_EQ(third->Handle(), nullptr);
  EXPECT_EQ(third->Init(320, 240, "u", 0), NLS_SDK_FAILED);
  EXPECT_FALSE(third->IsInitialised());
}

TEST_F(NlsInstanceTest, UninitStopsEverythingInOrderAndInitWorksAgain) {
  auto never = NewInstance();
  fake_nlss::ClearCalls();
  // Uninit on an instance that was never initialised makes no SDK call.
  never->Uninit();
  EXPECT_TRUE(fake_nlss::Calls().empty());

  auto instance = Initialised();
  instance->SetPreviewing(true);
  NlssChildHandle camera = nullptr, microphone = nullptr;
  ASSERT_EQ(instance->OpenChildVideo("[DevicePath]synthetic:a", 0, &camera), NLS_OK);
  ASSERT_EQ(instance->OpenChildAudio("alsa:default", 0, 0, &microphone), NLS_OK);
  instance->PostLive(true, nullptr);
  Pump(3);
  instance->PostRecord(true, true, "/tmp/x.flv", nullptr);
  Pump(3);
  ASSERT_TRUE(instance->IsLive());
  ASSERT_TRUE(instance->IsRecording());
  fake_nlss::ClearCalls();

  instance->Uninit();
  // Teardown runs from the outside in: recording before the push, then preview, each camera and
  // microphone stopped and closed, both callbacks cleared, and only then Stop and UninitParam.
  EXPECT_EQ(fake_nlss::Calls(),
            (Calls{"Nlss_StopRecord", "Nlss_StopLiveStream", "Nlss_StopVideoPreview", "Nlss_ChildVideoStopCapture",
                   "Nlss_ChildVideoClose", "Nlss_ChildAudioStopCapture", "Nlss_ChildAudioClose",
                   "Nlss_SetVideoSamplerCB(none)", "Nlss_SetStatusCB(none)", "Nlss_Stop", "Nlss_UninitParam"}));
  EXPECT_FALSE(instance->IsInitialised());
  EXPECT_FALSE(instance->IsPreviewing());
  EXPECT_FALSE(instance->IsLive());
  EXPECT_FALSE(instance->IsRecording());

  EXPECT_EQ(instance->Init(640, 480, "rtmp://127.0.0.1/live/b", 0), NLS_OK);
  // The new size gives a new bitrate, 640 * 480 * 1.2 = 368640.
  EXPECT_EQ(fake_nlss::LastInitParam().videoBitrate, 368640);
  // The sources are gone with the old configuration: the camera opens anew.
  NlssChildHandle again = nullptr;
  EXPECT_EQ(instance->OpenChildVideo("[DevicePath]synthetic:a", 0, &again), NLS_OK);
}

TEST_F(NlsInstanceTest, StatusReportsReachOnlyTheirInstanceOnTheUiThread) {
  auto first = Initialised();
  auto second = Initialised();
  std::vector<std::pair<std::string, std::thread::id>> heard;
  first->SetStatusCallback([&](enum_NLSS_STATUS, enum_NLSS_ERRCODE) {
    heard.push_back({"first", std::this_thread::get_id()});
  });
  second->SetStatusCallback([&](enum_NLSS_STATUS status, enum_NLSS_ERRCODE error) {
    EXPECT_EQ(status, NLSS_STATUS_LIVE_ERROR);
    EXPECT_EQ(error, NLSS_ERR_SEND);
    heard.push_back({"second", std::this_thread::get_id()});
  });
  std::thread manager([&] {
    fake_nlss::DeliverStatus(second->Handle(), NLSS_STATUS_LIVE_ERROR, NLSS_ERR_SEND);
    // Handle 0x7 belongs to no instance, so this report reaches no callback, as the single entry
    // heard below shows.
    NlsInstance::StatusCB(reinterpret_cast<NlssServiceHandle>(0x7), NLSS_STATUS_LIVE_ERROR, NLSS_ERR_SEND);
  });
  manager.join();
  // Reports are queued for the thread that runs the loop, not called on the thread that delivers
  // them.
  EXPECT_TRUE(heard.empty());  // not inside the SDK's thread
  Pump();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, "second");
  // The callback runs on the pumping test thread, the one registered in SetUp.
  EXPECT_EQ(heard[0].second, std::this_thread::get_id());
  // A report does not touch the live flag.
  EXPECT_FALSE(second->IsLive());
}

TEST_F(NlsInstanceTest, StatusTaskOfADestroyedInstanceDoesNothing) {
  auto instance = Initialised();
  int heard = 0;
  instance->SetStatusCallback([&](enum_NLSS_STATUS, enum_NLSS_ERRCODE) { ++heard; });
  fake_nlss::DeliverStatus(instance->Handle(), NLSS_STATUS_LIVE_STARTED, NLSS_ERR_NONE);
  // The report is still queued when the instance goes, and the queued task then calls nothing.
  instance.reset();
  Pump();
  EXPECT_EQ(heard, 0);
}

TEST_F(NlsInstanceTest, FramesReachTheFrameCallbackAtOnceOnTheSdkThread) {
  auto instance = Initialised();
  std::vector<unsigned char> pixels(8 * 6 * 4, 0x7F);
  int width = 0, height = 0, bytes = 0;
  std::thread::id where;
  instance->SetFrameCallback([&](int w, int h, int n, const uint8_t* p) {
    width = w;
    height = h;
    bytes = n;
    where = std::this_thread::get_id();
    // The pixels are passed straight through without a copy, and the call is made before
    // DeliverFrame returns.
    EXPECT_EQ(p, pixels.data());
  });
  std::thread video([&] { fake_nlss::DeliverFrame(instance->Handle(), 8, 6, pixels.data()); });
  // Taken before join, since a joined std::thread no longer has an id.
  std::thread::id video_id = video.get_id();
  video.join();
  EXPECT_EQ(width, 8);
  EXPECT_EQ(height, 6);
  // The byte count is width * height * 4: 8 * 6 * 4 = 192.
  EXPECT_EQ(bytes, 8 * 6 * 4);
  EXPECT_EQ(where, video_id);
}

TEST_F(NlsInstanceTest, DestroyingARunningInstanceCallsOnlyDestroy) {
  auto instance = Initialised();
  instance->SetPreviewing(true);
  NlssChildHandle camera = nullptr;
  ASSERT_EQ(instance->OpenChildVideo("[DevicePath]synthetic:a", 1, &camera), NLS_OK);
  instance->PostLive(true, nullptr);
  Pump(3);
  ASSERT_TRUE(instance->IsLive());
  fake_nlss::ClearCalls();
  instance.reset();
  // Unlike Uninit, destruction makes no stop calls: Nlss_Destroy is the only call even with a live
  // push and an open camera.
  EXPECT_EQ(fake_nlss::Calls(), Calls{"Nlss_Destroy"});
}

TEST_F(NlsInstanceTest, CameraOpenChecksArgumentsAndTheSameDeviceTwice) {
  auto idle = NewInstance();
  NlssChildHandle child = nullptr;
  EXPECT_EQ(idle->OpenChildVideo("[DevicePath]synthetic:a", 0, &child), NLS_NOT_INITIALISED);

  auto instance = Initialised();
  EXPECT_EQ(instance->OpenChildVideo("", 0, &child), NLS_BAD_ARGUMENT);
  // Level 5 is refused while level 4 is accepted below; none of these three refusals calls the
  // SDK.
  EXPECT_EQ(instance->OpenChildVideo("[DevicePath]synthetic:a", 5, &child), NLS_BAD_ARGUMENT);
  EXPECT_EQ(instance->OpenChildVideo("[DevicePath]synthetic:a", 0, nullptr), NLS_BAD_ARGUMENT);
  EXPECT_TRUE(fake_nlss::Calls().empty());

  ASSERT_EQ(instance->OpenChildVideo("[DevicePath]synthetic:a", 4, &child), NLS_OK);
  EXPECT_NE(child, nullptr);
  EXPECT_EQ(fake_nlss::Calls(),
            (Calls{"Nlss_ChildVideoOpen", "Nlss_ChildVideoStartCapture", "Nlss_ChildVideoSetSoloPreviewCB"}));
  NlssChildVideoParam param = fake_nlss::LastChildVideoParam();
  EXPECT_EQ(param.sourceType, 1);
  EXPECT_EQ(param.fps, 20);
  EXPECT_EQ(param.level, 4);
  EXPECT_EQ(param.reserved1, 0);
  EXPECT_EQ(param.reserved2, 0);
  EXPECT_EQ(fake_nlss::LastChildVideoPath(), "[DevicePath]synthetic:a");

  fake_nlss::ClearCalls();
  NlssChildHandle second = nullptr;
  EXPECT_EQ(instance->OpenChildVideo("[DevicePath]synthetic:a", 0, &second), NLS_ALREADY_OPEN);
  // A duplicate path is refused before the SDK, and the out handle is left null.
  EXPECT_EQ(second, nullptr);
  // Paths compare byte for byte.
  EXPECT_EQ(instance->OpenChildVideo("[DevicePath]SYNTHETIC:a", 0, &second), NLS_OK);
  // Since the calls were cleared, only the upper-case path reached Nlss_ChildVideoOpen.
  EXPECT_EQ(fake_nlss::CallsAmong({"Nlss_ChildVideoOpen"}).size(), 1u);

  // Closed, the device can be opened again.
  instance->CloseChildVideo(child);
  EXPECT_EQ(instance->OpenChildVideo("[DevicePath]synthetic:a", 0, &child), NLS_OK);
}

TEST_F(NlsInstanceTest, CameraSdkFailuresAnswerOneAndAFailedCaptureIsClosed) {
  auto instance = Initialised();
  NlssChildHandle child = nullptr;
  fake_nlss::Fail("Nlss_ChildVideoOpen");
  EXPECT_EQ(instance->OpenChildVideo("[DevicePath]synthetic:a", 0, &child), NLS_SDK_FAILED);
  // A failed open leaves the out handle null.
  EXPECT_EQ(child, nullptr);
  fake_nlss::ClearCalls();
  fake_nlss::Fail("Nlss_ChildVideoStartCapture");
  EXPECT_EQ(instance->OpenChildVideo("[DevicePath]synthetic:a", 0, &child), NLS_SDK_FAILED);
  // A capture that will not start is closed again before the failure is answered.
  EXPECT_EQ(fake_nlss::Calls(), (Calls{"Nlss_ChildVideoOpen", "Nlss_ChildVideoStartCapture", "Nlss_ChildVideoClose"}));
  // Nothing was kept: the next open goes to the SDK again.
  EXPECT_EQ(instance->OpenChildVideo("[DevicePath]synthetic:a", 0, &child), NLS_OK);
}

TEST_F(NlsInstanceTest, SoloPreviewFramesReachTheChildsCallbackUntilItCloses) {
  auto instance = Initialised();
  NlssChildHandle child = nullptr;
  ASSERT_EQ(instance->OpenChildVideo("[DevicePath]synthetic:a", 0, &child), NLS_OK);
  int frames = 0;
  std::vector<unsigned char> pixels(4 * 4 * 4);
  // Without a callback set for the child, the frame is dropped.
  fake_nlss::DeliverSoloFrame(instance->Handle(), child, 4, 4, pixels.data());  // no callback yet
  instance->SetChildVideoFrameCallback(child, [&](int w, int, int, const uint8_t*) {
    EXPECT_EQ(w, 4);
    ++frames;
  });
  fake_nlss::DeliverSoloFrame(instance->Handle(), child, 4, 4, pixels.data());
  EXPECT_EQ(frames, 1);
  instance->CloseChildVideo(child);
  EXPECT_EQ(fake_nlss::CallsAmong({"Nlss_ChildVideoStopCapture", "Nlss_ChildVideoClose"}),
            (Calls{"Nlss_ChildVideoStopCapture", "Nlss_ChildVideoClose"}));
  // After the close the child is gone from the table, so even a direct call reaches no callback.
  NlsInstance::SoloPreviewCB(instance->Handle(), child, nullptr);
  EXPECT_EQ(frames, 1);
  fake_nlss::ClearCalls();
  instance->CloseChildVideo(child);  // not in the table any more
  EXPECT_TRUE(fake_nlss::Calls().empty());
}

TEST_F(NlsInstanceTest, MicrophoneListLeavesOutEntriesWithoutNameOrPath) {
  fake_nlss::SetMicrophones({{"Mic A", "alsa:a"}, {"", "alsa:b"}, {"Mic C", ""}, {"Mic D", "pulse:d"}});
  std::vector<MicrophoneInfo> list = {{"stale", "stale"}};
  // The list is cleared before filling, so the stale entry goes, and only entries with both a name
  // and a path are kept; 0 means success.
  EXPECT_EQ(GetMicrophoneList(&list), 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Mic A");
  EXPECT_EQ(list[0].path, "alsa:a");
  EXPECT_EQ(list[1].name, "Mic D");

  fake_nlss::SetMicrophones({});
  EXPECT_EQ(GetMicrophoneList(&list), 0);
  EXPECT_TRUE(list.empty());

  for (const char* failing : {"Nlss_GetFreeDevicesNum", "Nlss_GetFreeDeviceInf"}) {
    fake_nlss::SetMicrophones({{"Mic A", "alsa:a"}});
    fake_nlss::Fail(failing);
    list = {{"stale", "stale"}};
    // Either SDK failure answers 1 and still leaves the list empty.
    EXPECT_EQ(GetMicrophoneList(&list), 1) << failing;
    EXPECT_TRUE(list.empty()) << failing;
  }
}

TEST_F(NlsInstanceTest, MicrophoneOpenFillsTheAudioRecord) {
  auto instance = Initialised();
  NlssChildHandle child = nullptr;
  EXPECT_EQ(instance->OpenChildAudio("", 0, 0, &child), NLS_BAD_ARGUMENT);
  ASSERT_EQ(instance->OpenChildAudio("alsa:default", 0, 0, &child), NLS_OK);
  NlssChildAudioParam param = fake_nlss::LastChildAudioParam();
  // Capture settings are fixed: 44100 Hz, one channel, 16 bits a sample, 2048 bytes a frame.
  EXPECT_EQ(param.sourceType, 1);
  EXPECT_EQ(param.sampleRate, 44100);
  EXPECT_EQ(param.channels, 1);
  EXPECT_EQ(param.frameBytes, 2048);
  EXPECT_EQ(param.bitsPerSample, 16);
  // The same path twice is refused, as with cameras.
  EXPECT_EQ(instance->OpenChildAudio("alsa:default", 0, 0, &child), NLS_ALREADY_OPEN);
  fake_nlss::Fail("Nlss_ChildAudioStartCapture");
  EXPECT_EQ(instance->OpenChildAudio("alsa:other", 0, 0, &child), NLS_SDK_FAILED);
  // A failed start is followed by closing the microphone just opened.
  EXPECT_EQ(fake_nlss::Calls().back(), "Nlss_ChildAudioClose");
}

TEST_F(NlsInstanceTest, PostLiveTwiceStartsOnceAndBothCompletionsArriveLater) {
  auto instance = Initialised();
  std::vector<int> results;
  instance->PostLive(true, [&](NLS_ERRNO result) { results.push_back(result); });
  instance->PostLive(true, [&](NLS_ERRNO result) { results.push_back(result); });
  // PostLive only queues work: no completion and no SDK call until the loop runs.
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(fake_nlss::Calls().empty());
  Pump();
  // Both posted starts complete with 0, yet only one calls StartLiveStream.
  EXPECT_EQ(results, (std::vector<int>{0, 0}));
  EXPECT_EQ(fake_nlss::CallsAmong({"Nlss_StartLiveStream"}).size(), 1u);
  EXPECT_TRUE(instance->IsLive());

  // A failing start reports 1 and leaves the flag.
  auto failing = Initialised();
  fake_nlss::Fail("Nlss_StartLiveStream");
  results.clear();
  failing->PostLive(true, [&](NLS_ERRNO result) { results.push_back(result); });
  failing->PostLive(false, [&](NLS_ERRNO result) { results.push_back(result); });
  Pump();
  // The failed start answers 1 and the stop that follows answers 0 without calling StopLiveStream,
  // since nothing went live.
  EXPECT_EQ(results, (std::vector<int>{1, 0}));
  EXPECT_FALSE(failing->IsLive());
  EXPECT_TRUE(fake_nlss::CallsAmong({"Nlss_StopLiveStream"}).empty());

  // Not initialised: 4.
  auto idle = NewInstance();
  results.clear();
  idle->PostLive(true, [&](NLS_ERRNO result) { results.push_back(result); });
  idle->PostRecord(true, true, "/tmp/a.flv", [&](NLS_ERRNO result) { results.push_back(result); });
  Pump();
  // Both kinds of request answer 4, NLS_NOT_INITIALISED, and do so through the loop like any other
  // completion.
  EXPECT_EQ(results, (std::vector<int>{4, 4}));
}

TEST_F(NlsInstanceTest, APushStartIsAnsweredByTheSdksReportOfItsOutcome) {
  // With the outcome held, a start completes only when the SDK reports how it went.
  fake_nlss::HoldLiveOutcome(true);
  struct Case {
    enum_NLSS_STATUS status;
    enum_NLSS_ERRCODE error;
    int result;
    bool live;
  } cases[] = {
      {NLSS_STATUS_LIVE_STARTED, NLSS_ERR_NONE, NLS_OK, true},
      {NLSS_STATUS_LIVE_ERROR, NLSS_ERR_CONNECT, NLS_SDK_FAILED, false},
      {NLSS_STATUS_LIVE_ERROR, NLSS_ERR_ENCODE, NLS_SDK_FAILED, false},
  };
  for (const Case& c : cases) {
    // Status and error are folded into one number just to tell the cases apart in failure output.
    SCOPED_TRACE(c.status * 10 + c.error);
    auto instance = Initialised();
    std::vector<int> results;
    instance->PostLive(true, [&](NLS_ERRNO result) { results.push_back(result); });
    Pump();
    EXPECT_TRUE(results.empty()) << "no answer before the outcome";
    // Between the call and its report the instance is starting but not yet live.
    EXPECT_TRUE(instance->IsLiveStarting());
    EXPECT_FALSE(instance->IsLive());
    // A start asked for meanwhile shares the outcome.
    instance->PostLive(true, [&](NLS_ERRNO result) { results.push_back(result); });
    Pump();
    // The second request joins the one waiting, so StartLiveStream is still called once.
    EXPECT_EQ(fake_nlss::CallsAmong({"Nlss_StartLiveStream"}).size(), 1u);
    std::thread manager([&] { fake_nlss::DeliverStatus(instance->Handle(), c.status, c.error); });
    manager.join();
    Pump();
    // Both completions get the same answer: LIVE_STARTED gives 0 and live, a LIVE_ERROR gives 1
    // and not live.
    EXPECT_EQ(results, (std::vector<int>{c.result, c.result}));
    EXPECT_EQ(instance->IsLive(), c.live);
    EXPECT_FALSE(instance->IsLiveStarting());
    // The start had its one outcome; its stop reports none.
    int heard = 0;
    instance->SetStatusCallback([&](enum_NLSS_STATUS, enum_NLSS_ERRCODE) { ++heard; });
    instance->DoLive(false, nullptr);
    Pump();
    // DoLive runs the stop right away, and the status callback hears nothing from it.
    EXPECT_EQ(heard, 0);
  }
}

TEST_F(NlsInstanceTest, APushTheSdkEndsByAnErrorIsNoLongerLiveAndARecordingGoesOn) {
  auto instance = Initialised();
  instance->PostLive(true, nullptr);
  instance->PostRecord(true, true, "/tmp/quorvex/temp.flv", nullptr);
  Pump();
  ASSERT_TRUE(instance->IsLive());
  ASSERT_TRUE(instance->IsRecording());
  std::vector<std::pair<int, int>> heard;
  instance->SetStatusCallback([&](enum_NLSS_STATUS status, enum_NLSS_ERRCODE error) { heard.push_back({status, error}); });
  fake_nlss::DeliverStatus(instance->Handle(), NLSS_STATUS_LIVE_ERROR, NLSS_ERR_SEND);
  Pump();
  // The error report clears the live flag but leaves the recording running, and the report still
  // reaches the status callback.
  EXPECT_FALSE(instance->IsLive());
  EXPECT_TRUE(instance->IsRecording());
  EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{NLSS_STATUS_LIVE_ERROR, NLSS_ERR_SEND}}));
  // A new start pushes again.
  fake_nlss::ClearCalls();
  std::vector<int> results;
  instance->PostLive(true, [&](NLS_ERRNO result) { results.push_back(result); });
  Pump();
  EXPECT_EQ(results, std::vector<int>{0});
  // Only the push is started again; the recording is not touched.
  EXPECT_EQ(fake_nlss::Calls(), Calls{"Nlss_StartLiveStream"});
  EXPECT_TRUE(instance->IsLive());
}

TEST_F(NlsInstanceTest, AStartThatIsStoppedIsAnsweredAndItsLateOutcomeChangesNothing) {
  fake_nlss::HoldLiveOutcome(true);
  auto instance = Initialised();
  std::vector<int> results;
  instance->PostLive(true, [&](NLS_ERRNO result) { results.push_back(result); });
  Pump();
  // An outcome the SDK reported before the stop arrives after it.
  std::thread manager([&] { fake_nlss::DeliverStatus(instance->Handle(), NLSS_STATUS_LIVE_STARTED, NLSS_ERR_NONE); });
  manager.join();
  // The report is queued but not yet run when DoLive stops the start synchronously, which clears
  // the starting state at once.
  instance->DoLive(false, nullptr);
  EXPECT_FALSE(instance->IsLiveStarting());
  Pump();
  // The stopped start is answered 1, and the STARTED report run after it sets nothing.
  EXPECT_EQ(results, std::vector<int>{1});
  EXPECT_FALSE(instance->IsLive());
  // The next start waits for its own outcome, past the stale ones.
  instance->PostLive(true, [&](NLS_ERRNO result) { results.push_back(result); });
  Pump();
  // The stale report is passed by; this start still waits for its own.
  EXPECT_EQ(results, std::vector<int>{1});
  fake_nlss::DeliverStatus(instance->Handle(), NLSS_STATUS_LIVE_STARTED, NLSS_ERR_NONE);
  Pump();
  EXPECT_EQ(results, (std::vector<int>{1, 0}));
  EXPECT_TRUE(instance->IsLive());

  // Uninit answers a start that waits; a report from before it is passed by.
  instance->DoLive(false, nullptr);
  instance->PostLive(true, [&](NLS_ERRNO result) { results.push_back(result); });
  Pump();
  std::thread late([&] { fake_nlss::DeliverStatus(instance->Handle(), NLSS_STATUS_LIVE_STARTED, NLSS_ERR_NONE); });
  late.join();
  // Uninit answers the waiting start with 1, and the STARTED report queued before it does not
  // answer the start made after the new Init.
  instance->Uninit();
  ASSERT_EQ(instance->Init(320, 240, "rtmp://127.0.0.1/live/a", 0), NLS_OK);
  instance->PostLive(true, [&](NLS_ERRNO result) { results.push_back(result); });
  Pump();
  EXPECT_EQ(results, (std::vector<int>{1, 0, 1}));
  EXPECT_FALSE(instance->IsLive());
  // So that start is still waiting and not live.
  EXPECT_TRUE(instance->IsLiveStarting());
  // An instance that goes answers the start that waits.
  instance.reset();
  Pump();
  // Destroying the instance answers its waiting start with 1.
  EXPECT_EQ(results, (std::vector<int>{1, 0, 1, 1}));
}

TEST_F(NlsInstanceTest, StoppingThePushWhileRecordingStopsTheRecordingFirst) {
  auto instance = Initialised();
  std::vector<int> results;
  instance->PostLive(true, nullptr);
  instance->PostRecord(true, true, "/tmp/quorvex/temp.mp4", [&](NLS_ERRNO result) { results.push_back(result); });
  Pump();
  ASSERT_TRUE(instance->IsRecording());
  EXPECT_EQ(fake_nlss::LastRecordPath(), "/tmp/quorvex/temp.mp4");
  // The format follows the second flag, not the file's extension: a .mp4 path still records with
  // format 0.
  EXPECT_EQ(fake_nlss::LastRecordFormat(), 0);  // FLV
  fake_nlss::ClearCalls();
  instance->PostLive(false, [&](NLS_ERRNO result) { results.push_back(result); });
  Pump();
  // Stopping the push while recording stops the recording first, and both flags drop.
  EXPECT_EQ(fake_nlss::Calls(), (Calls{"Nlss_StopRecord", "Nlss_StopLiveStream"}));
  EXPECT_FALSE(instance->IsRecording());
  EXPECT_FALSE(instance->IsLive());
  // The record start and the push stop each complete with 0.
  EXPECT_EQ(results, (std::vector<int>{0, 0}));
}

TEST_F(NlsInstanceTest, RecordingWithoutThePushIsRefusedBySdk) {
  auto instance = Initialised();
  std::vector<int> results;
  instance->PostRecord(true, false, "/tmp/temp.mp4", [&](NLS_ERRNO result) { results.push_back(result); });
  Pump();
  // With the second flag false the fake SDK is asked for MP4, and the start answers 1 with no
  // recording kept.
  EXPECT_EQ(results, (std::vector<int>{1}));
  EXPECT_EQ(fake_nlss::LastRecordFormat(), NLSS_RECORD_MP4);
  EXPECT_FALSE(instance->IsRecording());
  results.clear();
  instance->PostRecord(false, false, "", [&](NLS_ERRNO result) { results.push_back(result); });
  Pump();
  EXPECT_EQ(results, (std::vector<int>{0}));
  // Stopping a recording that never started answers 0 without calling StopRecord.
  EXPECT_TRUE(fake_nlss::CallsAmong({"Nlss_StopRecord"}).empty());
}

TEST_F(NlsInstanceTest, InstanceDestroyedBeforeItsPostedTaskMakesNoCallAndNoCompletion) {
  auto instance = Initialised();
  int completions = 0;
  instance->PostLive(true, [&](NLS_ERRNO) { ++completions; });
  instance->PostRecord(true, true, "/tmp/x.flv", [&](NLS_ERRNO) { ++completions; });
  instance.reset();
  Pump();
  // Tasks posted for an instance destroyed before they ran neither call the SDK nor run their
  // completion; Nlss_Destroy is the only call.
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(fake_nlss::Calls(), Calls{"Nlss_Destroy"});
}

TEST_F(NlsInstanceTest, CompletionRunsEvenWhenTheInstanceIsGoneByThen) {
  auto instance = Initialised();
  int completions = 0;
  instance->PostLive(true, [&](NLS_ERRNO) { ++completions; });
  // Run the posted start only; its completion is queued behind it.
  while (fake_nlss::CallsAmong({"Nlss_StartLiveStream"}).empty()) g_main_context_iteration(nullptr, TRUE);
  instance.reset();
  Pump();
  // Once queued, a completion runs even though its instance is gone.
  EXPECT_EQ(completions, 1);
}

}  // namespace
