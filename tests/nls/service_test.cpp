// The C functions without a peer: defaults, argument checks, handles, the
// preview and solo-preview frames, and a camera that ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "nls_test_client.h"
#include "test_env.h"
#include "test_files.h"
#include "test_process.h"

namespace {

using namespace std::chrono_literals;
using nlstest::DeliveredTo;

TEST(NlssDefaults, ParametersStartFromTheServicesDefaults) {
  NlssServiceHandle service = nullptr;
  // Create accepts null for both of its first two arguments.
  ASSERT_EQ(Nlss_Create(nullptr, nullptr, &service), 0);
  NlssParam p;
  // Filling the struct with 0x5a means each checked field must have been written by
  // GetDefaultParam.
  std::memset(&p, 0x5a, sizeof p);
  ASSERT_EQ(Nlss_GetDefaultParam(service, &p), 0);
  EXPECT_EQ(p.mediaFlags, 3);
  EXPECT_EQ(p.outputType, NLSS_OUTPUT_RTMP);
  EXPECT_EQ(p.url, nullptr);
  EXPECT_EQ(p.videoWidth, 0);
  EXPECT_EQ(p.videoHeight, 0);
  EXPECT_EQ(p.videoFps, 20);
  EXPECT_EQ(p.videoBitrate, 1000000);
  EXPECT_EQ(p.videoEncoder, 1);
  EXPECT_EQ(p.audioCodec, 0);
  EXPECT_EQ(p.audioBitrate, 64000);
  EXPECT_EQ(p.hardwareEncode, 0);
  EXPECT_EQ(p.syncTimestampType, 0);
  NlssChildAudioParam a;
  ASSERT_EQ(Nlss_ChildAudioGetDefaultParam(service, &a), 0);
  EXPECT_EQ(a.sourceType, 0);
  EXPECT_STREQ(a.devicePath, "");
  EXPECT_EQ(a.sampleRate, 44100);
  EXPECT_EQ(a.channels, 1);
  EXPECT_EQ(a.frameBytes, 2048);
  EXPECT_EQ(a.bitsPerSample, 16);
  EXPECT_EQ(a.reserved, 1);
  Nlss_Destroy(service);
  // After Destroy, the same handle is refused with 1.
  EXPECT_EQ(Nlss_GetDefaultParam(service, &p), 1) << "a destroyed handle is refused";
}

TEST(NlssParams, InitRefusesWhatTheServiceCannotDo) {
  NlssServiceHandle service = nullptr;
  ASSERT_EQ(Nlss_Create("", "", &service), 0);
  struct Case {
    const char* what;
    void (*change)(NlssParam*);
    int result;
  } cases[] = {
      {"defaults at 320x240", [](NlssParam*) {}, 0},
      {"no URL yet", [](NlssParam* p) { p->url = nullptr; }, 0},
      {"no width", [](NlssParam* p) { p->videoWidth = 0; }, 1},
      {"odd height", [](NlssParam* p) { p->videoHeight = 241; }, 1},
      {"no media", [](NlssParam* p) { p->mediaFlags = 0; }, 1},
      {"unknown media bit", [](NlssParam* p) { p->mediaFlags = 7; }, 1},
      {"output type 3", [](NlssParam* p) { p->outputType = 3; }, 1},
      {"0 fps", [](NlssParam* p) { p->videoFps = 0; }, 1},
      {"audio codec 1", [](NlssParam* p) { p->audioCodec = 1; }, 1},
      {"hardware encoding", [](NlssParam* p) { p->hardwareEncode = 1; }, 1},
      {"sync type 2", [](NlssParam* p) { p->syncTimestampType = 2; }, 0},
      {"sync type 3", [](NlssParam* p) { p->syncTimestampType = 3; }, 1},
  };
  for (const Case& c : cases) {
    NlssParam p;
    Nlss_GetDefaultParam(service, &p);
    p.url = "rtmp://127.0.0.1:1/live/x";
    p.videoWidth = 320;
    p.videoHeight = 240;
    c.change(&p);
    EXPECT_EQ(Nlss_InitParam(service, &p), c.result) << c.what;
  }
  // A null parameter struct is refused.
  EXPECT_EQ(Nlss_InitParam(service, nullptr), 1);
  Nlss_Destroy(service);
}

TEST(NlssLifecycle, StartStopAndStartAgainAfterUninit) {
  NlssServiceHandle service = nullptr;
  ASSERT_EQ(Nlss_Create("", "", &service), 0);
  // Start needs parameters, and a preview or live stream needs a started service.
  EXPECT_EQ(Nlss_Start(service), 1) << "no parameters";
  EXPECT_EQ(Nlss_StartVideoPreview(service), 1) << "not started";
  EXPECT_EQ(Nlss_StartLiveStream(service), 1);
  NlssParam p;
  Nlss_GetDefaultParam(service, &p);
  p.videoWidth = 320;
  p.videoHeight = 240;
  ASSERT_EQ(Nlss_InitParam(service, &p), 0);
  ASSERT_EQ(Nlss_Start(service), 0);
  EXPECT_EQ(Nlss_Start(service), 1);
  // InitParam and UninitParam are both refused while the service runs.
  EXPECT_EQ(Nlss_InitParam(service, &p), 1) << "parameters are fixed while running";
  EXPECT_EQ(Nlss_UninitParam(service), 1);
  // The default URL is null, so the live stream is refused even while running.
  EXPECT_EQ(Nlss_StartLiveStream(service), 1) << "no URL";
  EXPECT_EQ(Nlss_Stop(service), 0);
  EXPECT_EQ(Nlss_UninitParam(service), 0);
  // After UninitParam, Start needs a fresh InitParam, here at 640x480.
  EXPECT_EQ(Nlss_Start(service), 1);
  p.videoWidth = 640;
  p.videoHeight = 480;
  ASSERT_EQ(Nlss_InitParam(service, &p), 0);
  EXPECT_EQ(Nlss_Start(service), 0);
  Nlss_Destroy(service);
}

class NlssPreviewTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (service_) {
      Nlss_Destroy(service_);
      nlstest::ForgetDelivered(service_);
    }
  }
  qvxtest::ScopedEnv cameras_{"QUORVEX_TEST_CAMERAS", "Cam A;Cam B"};
  NlssServiceHandle service_ = nullptr;
};

TEST_F(NlssPreviewTest, SamplerGetsPushSizeFramesOnlyWhilePreviewing) {
  service_ = nlstest::StartService("");
  ASSERT_NE(service_, nullptr);
  NlssChildHandle camera = nlstest::OpenCapturingCamera(service_, "synthetic:Cam A", 1);
  ASSERT_NE(camera, nullptr);
  std::this_thread::sleep_for(300ms);
  // 300 ms with the camera capturing but no preview yields no sampler frames.
  EXPECT_EQ(DeliveredTo(service_).sampler_frames, 0) << "no preview yet";
  ASSERT_EQ(Nlss_StartVideoPreview(service_), 0);
  ASSERT_TRUE(qvxtest::WaitUntil([&] { return DeliveredTo(service_).sampler_frames >= 5; }, 10s));
  EXPECT_EQ(DeliveredTo(service_).sampler_width, 320);
  EXPECT_EQ(DeliveredTo(service_).sampler_height, 240);
  ASSERT_EQ(Nlss_StopVideoPreview(service_), 0);
  const int stopped_at = DeliveredTo(service_).sampler_frames;
  std::this_thread::sleep_for(300ms);
  // No frame may arrive once StopVideoPreview has returned.
  EXPECT_EQ(DeliveredTo(service_).sampler_frames, stopped_at) << "nothing after the stop returned";
  // Solo preview is off until switched on; then the camera's own size.
  EXPECT_EQ(DeliveredTo(service_).solo_frames, 0);
  ASSERT_EQ(Nlss_ChildVideoSwitchSoloPreview(camera, true), 0);
  ASSERT_TRUE(qvxtest::WaitUntil([&] { return DeliveredTo(service_).solo_frames >= 3; }, 10s));
  // Solo frames come at the camera's own width, not at the 320 of the push.
  EXPECT_EQ(DeliveredTo(service_).solo_width, 640);
  ASSERT_EQ(Nlss_ChildVideoSwitchSoloPreview(camera, false), 0);
  EXPECT_EQ(Nlss_ChildVideoClose(camera), 0);
  // After the first close the handle is refused by both close and start capture.
  EXPECT_EQ(Nlss_ChildVideoClose(camera), 1) << "a closed child is gone";
  EXPECT_EQ(Nlss_ChildVideoStartCapture(camera), 1);
}

TEST_F(NlssPreviewTest, ChildrenAreCheckedAndStopCaptureStartsAgain) {
  service_ = nlstest::StartService("");
  ASSERT_NE(service_, nullptr);
  struct Case {
    const char* what;
    NlssChildVideoParam param;
  } refused[] = {
      {"unknown camera", {NLSS_SOURCE_CAMERA, 20, "synthetic:Nobody", 0, 0, 0}},
      {"empty path", {NLSS_SOURCE_CAMERA, 20, "", 0, 0, 0}},
      {"no path", {NLSS_SOURCE_CAMERA, 20, nullptr, 0, 0, 0}},
      {"level 5", {NLSS_SOURCE_CAMERA, 20, "synthetic:Cam A", 5, 0, 0}},
      {"source type 2", {2, 20, "synthetic:Cam A", 0, 0, 0}},
  };
  // Each refused case returns nullptr instead of a child handle.
  for (auto& c : refused) EXPECT_EQ(Nlss_ChildVideoOpen(service_, &c.param), nullptr) << c.what;
  NlssChildHandle camera = nlstest::OpenCapturingCamera(service_, "synthetic:Cam B", 0);
  ASSERT_NE(camera, nullptr);
  // A stopped capture can be started again on the same handle, and the preview then gets frames.
  EXPECT_EQ(Nlss_ChildVideoStopCapture(camera), 0);
  EXPECT_EQ(Nlss_ChildVideoStartCapture(camera), 0);
  ASSERT_EQ(Nlss_StartVideoPreview(service_), 0);
  ASSERT_TRUE(qvxtest::WaitUntil([&] { return DeliveredTo(service_).sampler_frames >= 3; }, 10s));
  NlssChildAudioParam audio;
  Nlss_ChildAudioGetDefaultParam(service_, &audio);
  // The default audio parameters have an empty path and source type 0, so opening is refused.
  EXPECT_EQ(Nlss_ChildAudioOpen(service_, &audio), nullptr) << "no path, source type 0";
  // A camera handle passed to the audio close is refused.
  EXPECT_EQ(Nlss_ChildAudioClose(camera), 1) << "a camera is not a microphone";
  // Destroy with the camera capturing and the preview running.
}

TEST_F(NlssPreviewTest, ACameraThatEndsIsReported) {
  qvxtest::ScopedEnv end("QUORVEX_TEST_CAMERA_END_AFTER", "5");
  service_ = nlstest::StartService("");
  ASSERT_NE(service_, nullptr);
  ASSERT_NE(nlstest::OpenCapturingCamera(service_, "synthetic:Cam A", 0), nullptr);
  ASSERT_TRUE(qvxtest::WaitUntil(
      [&] { return DeliveredTo(service_).HasStatus(NLSS_STATUS_CAPTURE_ENDED); }, 10s));
  // The ended capture is reported with a device error.
  EXPECT_EQ(DeliveredTo(service_).ErrorOf(NLSS_STATUS_CAPTURE_ENDED), NLSS_ERR_DEVICE);
}

TEST(NlssTrace, TestBuildsWriteEveryCallToTheTraceFile) {
  qvxtest::TempDir dir("nls-trace");
  // Every call is written as its name, a tab and the handle, one line each, in call order.
  qvxtest::ScopedEnv trace("QUORVEX_TEST_NLSS_TRACE", dir.Sub("calls").c_str());
  NlssServiceHandle service = nullptr;
  ASSERT_EQ(Nlss_Create("", "", &service), 0);
  NlssParam p;
  Nlss_GetDefaultParam(service, &p);
  Nlss_SetStatusCB(service, nullptr);
  Nlss_Destroy(service);
  char handle[32];
  // Only the pointer value is formatted; the destroyed handle is never used.
  std::snprintf(handle, sizeof handle, "%p", static_cast<void*>(service));
  const std::string h = handle;
  EXPECT_EQ(qvxtest::ReadFile(dir.Sub("calls")),
            "Nlss_Create\t" + h + "\nNlss_GetDefaultParam\t" + h + "\nNlss_SetStatusCB\t" + h +
                "\nNlss_Destroy\t" + h + "\n");
}

TEST(NlssDevices, MicrophoneListFillsTheCallersBuffers) {
  qvxtest::ScopedEnv microphones("QUORVEX_TEST_MICROPHONES", "Tone One;Tone Two");
  int video = -1, audio = -1;
  // Either count pointer may be null; only the other one is filled.
  ASSERT_EQ(Nlss_GetFreeDevicesNum(nullptr, &audio), 0);
  EXPECT_EQ(audio, 2);
  ASSERT_EQ(Nlss_GetFreeDevicesNum(&video, nullptr), 0);
  EXPECT_GE(video, 0);
  char names[2][NLSS_DEVICE_TEXT_SIZE] = {}, paths[2][NLSS_DEVICE_TEXT_SIZE] = {};
  NlssDeviceInfo devices[2] = {{names[0], paths[0]}, {names[1], paths[1]}};
  // Names and paths are copied into the caller's buffers, and paths carry the "synthetic:" prefix.
  ASSERT_EQ(Nlss_GetFreeDeviceInf(nullptr, 0, devices, 2), 0);
  EXPECT_STREQ(names[1], "Tone Two");
  EXPECT_STREQ(paths[0], "synthetic:Tone One");
  // A null device array is refused.
  EXPECT_EQ(Nlss_GetFreeDeviceInf(nullptr, 0, nullptr, 2), 1);
}

}  // namespace
