// The C functions end to end: camera and microphone pushed to nginx-rtmp and
// read back, the recording of the push, a push without a microphone (silent
// sound), and a server that dies or never answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "held_lookup.h"
#include "media_probe.h"
#include "nls_test_client.h"
#include "test_env.h"
#include "test_files.h"
#include "test_process.h"
#include "SilentServer.h"
#include "test_rtmp.h"

namespace {

using namespace std::chrono_literals;
using nlstest::DeliveredTo;

// Each test gets a fresh RTMP server, started in SetUp, and a temporary directory. The ScopedEnv
// members make the device lists show one synthetic camera named "Test Camera" and one tone
// microphone.
class PushTest : public ::testing::Test {
 protected:
  // A server that cannot start fails the test here with its error log, and gtest then skips the
  // test body.
  void SetUp() override { ASSERT_TRUE(server_.Start()) << server_.ErrorLog(); }
  // Tests that destroy the service themselves set service_ to nullptr, so it is not destroyed a
  // second time here; the server log is printed only when something failed.
  void TearDown() override {
    if (service_) {
      Nlss_Destroy(service_);
      // The reports kept for this handle are dropped, so nothing recorded under it carries over.
      nlstest::ForgetDelivered(service_);
    }
    if (HasFailure()) std::cerr << server_.ErrorLog();
  }

  // A service with the synthetic camera at `level`, and the tone microphone
  // when the microphone list has one.
  void OpenService(const std::string& url, int level = 1) {
    service_ = nlstest::StartService(url);
    ASSERT_NE(service_, nullptr);
    // The preview starts before the camera opens, so the sampler counts frames from the first one
    // captured; the first test relies on that when it compares sampler frames with pushed frames.
    ASSERT_EQ(Nlss_StartVideoPreview(service_), 0);
    camera_ = nlstest::OpenCapturingCamera(service_, "[DevicePath]synthetic:Test Camera", level);
    ASSERT_NE(camera_, nullptr);
    // This is not asserted: with an empty microphone list (as in the silence test) microphone_
    // stays nullptr and the push goes ahead without sound.
    microphone_ = nlstest::OpenFirstMicrophone(service_);
  }

  qvxtest::ScopedEnv cameras_{"QUORVEX_TEST_CAMERAS", "Test Camera"};
  qvxtest::ScopedEnv microphones_{"QUORVEX_TEST_MICROPHONES", "Tone"};
  qvxtest::RtmpServer server_;
  qvxtest::TempDir dir_{"nls-push"};
  NlssServiceHandle service_ = nullptr;
  NlssChildHandle camera_ = nullptr;
  NlssChildHandle microphone_ = nullptr;
};

// Pushes with camera and microphone, reads 4 s of the stream back through the server into an FLV,
// and checks the codecs, sizes and rates by probing that copy.
TEST_F(PushTest, PushesH264At20FpsAndAacThatAReaderGetsBack) {
  OpenService(server_.Url("exam"));
  ASSERT_NE(microphone_, nullptr);
  ASSERT_TRUE(nlstest::StartLive(service_).started());
  const std::string copy = dir_.Sub("live.flv");
  ASSERT_TRUE(nlstest::CaptureLive(server_.Url("exam"), 4, copy));
  const Json::Value probe = nlstest::Probe(copy);
  const Json::Value v = nlstest::StreamOf(probe, "video");
  const Json::Value a = nlstest::StreamOf(probe, "audio");
  EXPECT_EQ(v["codec_name"].asString(), "h264");
  EXPECT_EQ(v["width"].asInt(), 320);
  EXPECT_EQ(v["height"].asInt(), 240);
  // Frame rate from timestamps, accepted from 18.5 to 21.5.
  EXPECT_NEAR(nlstest::TimestampFps(copy), 20, 1.5);
  EXPECT_EQ(a["codec_name"].asString(), "aac");
  EXPECT_EQ(a["sample_rate"].asString(), "44100");
  EXPECT_EQ(a["channels"].asInt(), 1);
  // The stop returns before LIVE_STOPPED is reported, so the next check polls for it for up to 5
  // s.
  EXPECT_EQ(Nlss_StopLiveStream(service_), 0);
  EXPECT_TRUE(qvxtest::WaitUntil([&] { return DeliveredTo(service_).HasStatus(NLSS_STATUS_LIVE_STOPPED); }, 5s));
  EXPECT_TRUE(DeliveredTo(service_).HasStatus(NLSS_STATUS_LIVE_STARTED));
  // The preview ran at the push size throughout: every frame pushed was
  // also previewed.
  EXPECT_GE(DeliveredTo(service_).sampler_frames, std::atoi(v["nb_read_frames"].asString().c_str()));
  // The GE check alone would pass with zero frames read, so this one makes sure the sampler really
  // received frames.
  EXPECT_GT(DeliveredTo(service_).sampler_frames, 0);
  EXPECT_EQ(DeliveredTo(service_).sampler_width, 320);
  EXPECT_EQ(DeliveredTo(service_).sampler_height, 240);
}

TEST_F(PushTest, AKeyFrameComesEverySecondWithinTheVideoBitRate) {
  OpenService(server_.Url("keys"));
  ASSERT_TRUE(nlstest::StartLive(service_).started());
  const std::string copy = dir_.Sub("keys.flv");
  ASSERT_TRUE(nlstest::CaptureLive(server_.Url("keys"), 6, copy));
  const nlstest::PacketSummary summary = nlstest::SummarizePackets(copy);
  // A player joining the stream waits for the next key frame.
  ASSERT_GE(summary.key_frames.size(), 5u);
  // Consecutive key-frame times may differ by at most 1.06 s: one second plus one 50 ms frame at
  // 20 fps is 1.05.
  for (std::size_t i = 1; i < summary.key_frames.size(); ++i)
    EXPECT_LE(summary.key_frames[i] - summary.key_frames[i - 1], 1.06) << "key frame " << i;
  // No more than the 92,160 bit/s asked for 320x240 (the rate control's
  // buffer allows a little over in a few seconds).
  EXPECT_LE(summary.video_bits_per_second, 92160 * 1.1);
}

TEST_F(PushTest, RecordsWhatThePushSendsAndOnlyWhileItRuns) {
  OpenService(server_.Url("rec"));
  // Format 0 writes FLV; the null path is filled in below.
  NlssRecordFormat flv{nullptr, 0};
  const std::string flv_path = dir_.Sub("temp.mp4");  // FLV in a ".mp4" name, as the client asks
  flv.path = flv_path.c_str();
  // Before any push, a recording is refused with 1.
  EXPECT_EQ(Nlss_StartRecord(service_, &flv), 1) << "no push, no recording";
  ASSERT_TRUE(nlstest::StartLive(service_).started());
  // Gives the push half a second to run before the recording joins it.
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(Nlss_StartRecord(service_, &flv), 0);
  EXPECT_EQ(Nlss_StartRecord(service_, &flv), 1) << "one recording at a time";
  // Three seconds of recording, so the probed duration must lie between 2.5 and 3.5 s.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(Nlss_StopRecord(service_), 0);
  // A stop with no recording running also returns 0.
  EXPECT_EQ(Nlss_StopRecord(service_), 0) << "nothing to stop";
  const Json::Value probe = nlstest::Probe(flv_path);
  EXPECT_EQ(probe["format"]["format_name"].asString(), "flv");
  const Json::Value v = nlstest::StreamOf(probe, "video");
  EXPECT_EQ(v["codec_name"].asString(), "h264");
  EXPECT_EQ(v["width"].asInt(), 320);
  EXPECT_NEAR(std::atof(probe["format"]["duration"].asString().c_str()), 3.0, 0.5);
  EXPECT_EQ(nlstest::StreamOf(probe, "audio")["codec_name"].asString(), "aac");

  // MP4, ended by the push's stop.
  const std::string mp4_path = dir_.Sub("clip.mp4");
  // This recording is ended by stopping the push, not by StopRecord.
  NlssRecordFormat mp4{mp4_path.c_str(), NLSS_RECORD_MP4};
  ASSERT_EQ(Nlss_StartRecord(service_, &mp4), 0);
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(Nlss_StopLiveStream(service_), 0);
  const Json::Value probe2 = nlstest::Probe(mp4_path);
  // ffprobe names the MP4 family with a list that starts with "mov".
  EXPECT_EQ(probe2["format"]["format_name"].asString().substr(0, 3), "mov");
  EXPECT_NEAR(std::atof(probe2["format"]["duration"].asString().c_str()), 2.0, 0.5);
  // With the push stopped, recording is refused again.
  EXPECT_EQ(Nlss_StartRecord(service_, &mp4), 1);
}

TEST_F(PushTest, ARecordingThatCannotBeCreatedIsRefusedAndDestroyFinishesARunningOne) {
  OpenService(server_.Url("end"));
  ASSERT_TRUE(nlstest::StartLive(service_).started());
  const std::string missing = dir_.Sub("no-such-folder/temp.flv");
  NlssRecordFormat bad{missing.c_str(), 0};
  // A file that cannot be created is refused with 1, and the next, valid request is still taken.
  EXPECT_EQ(Nlss_StartRecord(service_, &bad), 1);
  const std::string path = dir_.Sub("kept.flv");
  NlssRecordFormat good{path.c_str(), 0};
  ASSERT_EQ(Nlss_StartRecord(service_, &good), 0);
  std::this_thread::sleep_for(2s);
  // The service goes with its push and recording running.
  Nlss_Destroy(service_);
  nlstest::ForgetDelivered(service_);
  // Cleared so TearDown does not destroy the handle again.
  service_ = nullptr;
  const Json::Value probe = nlstest::Probe(path);
  EXPECT_EQ(nlstest::StreamOf(probe, "video")["codec_name"].asString(), "h264");
  EXPECT_NEAR(std::atof(probe["format"]["duration"].asString().c_str()), 2.0, 0.5);
}

TEST_F(PushTest, TwoServicesPushTwoStreamsAtOnce) {
  OpenService(server_.Url("first"));
  NlssServiceHandle second = nlstest::StartService(server_.Url("second"));
  ASSERT_NE(second, nullptr);
  // The second service has no preview and a camera at level 0, yet its pushed width is still
  // checked to be 320.
  NlssChildHandle camera = nlstest::OpenCapturingCamera(second, "synthetic:Test Camera", 0);
  ASSERT_NE(camera, nullptr);
  ASSERT_TRUE(nlstest::StartLive(service_).started());
  ASSERT_TRUE(nlstest::StartLive(second).started());
  const std::string one = dir_.Sub("first.flv"), two = dir_.Sub("second.flv");
  // The second stream is read on its own thread while this thread reads the first, so the two
  // reads overlap; the reader's result goes unchecked here, and the probe of `two` below covers
  // it.
  std::thread reader([&] { nlstest::CaptureLive(server_.Url("second"), 2, two); });
  EXPECT_TRUE(nlstest::CaptureLive(server_.Url("first"), 2, one));
  reader.join();
  EXPECT_EQ(nlstest::StreamOf(nlstest::Probe(one), "video")["width"].asInt(), 320);
  EXPECT_EQ(nlstest::StreamOf(nlstest::Probe(two), "video")["width"].asInt(), 320);
  // Each service's reports reach its own callback with its own handle.
  EXPECT_TRUE(DeliveredTo(second).HasStatus(NLSS_STATUS_LIVE_STARTED));
  Nlss_StopLiveStream(second);
  EXPECT_TRUE(qvxtest::WaitUntil([&] { return DeliveredTo(second).HasStatus(NLSS_STATUS_LIVE_STOPPED); }, 5s));
  // Stopping the second service must not show up among the first service's reports.
  EXPECT_FALSE(DeliveredTo(service_).HasStatus(NLSS_STATUS_LIVE_STOPPED));
  // Destroyed here because TearDown only knows service_.
  Nlss_Destroy(second);
  nlstest::ForgetDelivered(second);
}

TEST_F(PushTest, WithoutAMicrophoneThePushCarriesSilenceAlongTheVideo) {
  // Empties the microphone list for this test, overriding the fixture's value.
  qvxtest::ScopedEnv none("QUORVEX_TEST_MICROPHONES", "");
  int video = -1, audio = -1;
  ASSERT_EQ(Nlss_GetFreeDevicesNum(&video, &audio), 0);
  EXPECT_EQ(audio, 0);
  OpenService(server_.Url("mute"));
  EXPECT_EQ(microphone_, nullptr);
  ASSERT_TRUE(nlstest::StartLive(service_).started());
  const std::string copy = dir_.Sub("mute.flv");
  ASSERT_TRUE(nlstest::CaptureLive(server_.Url("mute"), 3, copy));
  const Json::Value probe = nlstest::Probe(copy);
  EXPECT_EQ(nlstest::StreamOf(probe, "video")["codec_name"].asString(), "h264");
  // The sound track every stream has, silent.
  const Json::Value a = nlstest::StreamOf(probe, "audio");
  EXPECT_EQ(a["codec_name"].asString(), "aac");
  EXPECT_EQ(a["sample_rate"].asString(), "44100");
  EXPECT_EQ(a["channels"].asInt(), 1);
  // peak starts at 1, so a MeasureSound call that never wrote it fails the check for 0.
  double peak = 1, seconds = 0;
  ASSERT_TRUE(nlstest::MeasureSound(copy, &peak, &seconds));
  EXPECT_EQ(peak, 0);
  EXPECT_NEAR(seconds, 3, 0.5) << "the silence runs along the pictures";
  // As large as sound at the stream's 64,000 bit/s: players that read in
  // blocks get a silent stream as quickly as any other.
  EXPECT_NEAR(nlstest::SummarizePackets(copy).sound_bits_per_second, 64000, 4000);

  // The recording gets it too.
  const std::string clip = dir_.Sub("mute-clip.flv");
  // Format 0, so this clip is FLV.
  NlssRecordFormat flv{clip.c_str(), 0};
  ASSERT_EQ(Nlss_StartRecord(service_, &flv), 0);
  std::this_thread::sleep_for(2s);
  ASSERT_EQ(Nlss_StopRecord(service_), 0);
  ASSERT_TRUE(nlstest::MeasureSound(clip, &peak, &seconds));
  EXPECT_EQ(peak, 0);
  EXPECT_NEAR(seconds, 2, 0.5);
}

TEST_F(PushTest, AKilledServerEndsThePushWithAReportAndARestartedOneTakesANewPush) {
  OpenService(server_.Url("fault"));
  ASSERT_TRUE(nlstest::StartLive(service_).started());
  std::this_thread::sleep_for(1s);
  // The server dies a second into the push; the service must notice on a send and report it within
  // 30 s.
  server_.Kill();
  ASSERT_TRUE(qvxtest::WaitUntil(
      [&] { return DeliveredTo(service_).HasStatus(NLSS_STATUS_LIVE_ERROR); }, 30s));
  EXPECT_EQ(DeliveredTo(service_).ErrorOf(NLSS_STATUS_LIVE_ERROR), NLSS_ERR_SEND);
  // Stopping after the error still returns 0.
  EXPECT_EQ(Nlss_StopLiveStream(service_), 0);
  // With nobody listening, the start is taken rather than refused, and then reported as a connect
  // error.
  const nlstest::StartOutcome nobody = nlstest::StartLive(service_);
  EXPECT_EQ(nobody.status, NLSS_STATUS_LIVE_ERROR) << "nobody listens";
  EXPECT_EQ(nobody.error, NLSS_ERR_CONNECT);
  // The service still pushes to the URL it was opened with, and the new push is read back through
  // the restarted server.
  ASSERT_TRUE(server_.Start());
  ASSERT_TRUE(nlstest::StartLive(service_).started());
  const std::string copy = dir_.Sub("again.flv");
  ASSERT_TRUE(nlstest::CaptureLive(server_.Url("fault"), 2, copy));
  EXPECT_EQ(nlstest::StreamOf(nlstest::Probe(copy), "video")["width"].asInt(), 320);
}

TEST_F(PushTest, OnlyRtmpAddressesArePushedToAndNothingElseIsOpened) {
  const std::string victim = dir_.Sub("notes.txt");
  const std::string created = dir_.Sub("created.flv");
  const std::string cases[] = {"file:" + victim, victim, "file:" + created, created,
                               "http://127.0.0.1:" + std::to_string(server_.port()) + "/live/x",
                               "rtmpt://127.0.0.1:" + std::to_string(server_.port()) + "/live/x",
                               "RTMP://127.0.0.1/live/x", "rtmp://", "pipe:1", ""};
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    // Rewritten every round, so a change made during one case cannot hide behind the next.
    qvxtest::WriteFile(victim, "the candidate's notes");
    service_ = nlstest::StartService(url);
    ASSERT_NE(service_, nullptr);
    EXPECT_TRUE(nlstest::StartLive(service_).refused);
    EXPECT_EQ(qvxtest::ReadFile(victim), "the candidate's notes");
    EXPECT_NE(access(created.c_str(), F_OK), 0);
    Nlss_Destroy(service_);
    nlstest::ForgetDelivered(service_);
    service_ = nullptr;
  }
  // Only that rtmp and rtmps addresses are not refused is checked here.
  for (const char* scheme : {"rtmp", "rtmps"}) {
    SCOPED_TRACE(scheme);
    service_ = nlstest::StartService(std::string(scheme) + "://127.0.0.1:" + std::to_string(server_.port()) +
                                     "/live/ok");
    ASSERT_NE(service_, nullptr);
    EXPECT_FALSE(nlstest::StartLive(service_).refused);
    Nlss_Destroy(service_);
    nlstest::ForgetDelivered(service_);
    service_ = nullptr;
  }
}

TEST_F(PushTest, ARecordingOutlivesABrokenPushAndANewPushJoinsIt) {
  OpenService(server_.Url("survive"));
  ASSERT_TRUE(nlstest::StartLive(service_).started());
  const std::string path = dir_.Sub("temp.flv");
  NlssRecordFormat flv{path.c_str(), 0};
  ASSERT_EQ(Nlss_StartRecord(service_, &flv), 0);
  // Taken right after the recording starts, so the 8 s expected below is measured from that
  // moment.
  const auto recording_since = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1500ms);
  server_.Kill();
  ASSERT_TRUE(qvxtest::WaitUntil(
      [&] { return DeliveredTo(service_).ErrorOf(NLSS_STATUS_LIVE_ERROR) == NLSS_ERR_SEND; }, 30s));
  // The broken push must neither stop the recording nor report an error for it.
  EXPECT_FALSE(DeliveredTo(service_).HasStatus(NLSS_STATUS_RECORD_STOPPED));
  EXPECT_FALSE(DeliveredTo(service_).HasStatus(NLSS_STATUS_RECORD_ERROR));
  EXPECT_EQ(Nlss_StartRecord(service_, &flv), 1) << "the recording still runs";
  // The server comes back: a new push joins the running recording.
  ASSERT_TRUE(server_.Start()) << server_.ErrorLog();
  ASSERT_TRUE(nlstest::StartLive(service_).started());
  const std::string copy = dir_.Sub("again.flv");
  ASSERT_TRUE(nlstest::CaptureLive(server_.Url("survive"), 2, copy));
  EXPECT_EQ(nlstest::StreamOf(nlstest::Probe(copy), "video")["codec_name"].asString(), "h264");
  // sleep_until makes the recording last about 8 s however long the kill, restart and read-back
  // took, so the expected duration includes the time without a push.
  std::this_thread::sleep_until(recording_since + 8s);
  EXPECT_EQ(Nlss_StopRecord(service_), 0);
  const Json::Value probe = nlstest::Probe(path);
  EXPECT_EQ(nlstest::StreamOf(probe, "video")["codec_name"].asString(), "h264");
  EXPECT_NEAR(std::atof(probe["format"]["duration"].asString().c_str()), 8.0, 0.6);
  EXPECT_TRUE(DeliveredTo(service_).HasStatus(NLSS_STATUS_LIVE_STARTED));
}

TEST_F(PushTest, AStopDuringTheConnectIsTheStartsOneOutcome) {
  // Takes the connection but never speaks RTMP.
  nettest::SilentServer silent;
  ASSERT_TRUE(silent.ok());
  OpenService(qvxtest::RtmpUrl(silent.port(), "silent"));
  // The start returns 0 at once; its outcome is reported later.
  ASSERT_EQ(Nlss_StartLiveStream(service_), 0);
  // A second start while the first one is still connecting is refused.
  EXPECT_EQ(Nlss_StartLiveStream(service_), 1) << "one start at a time";
  EXPECT_EQ(Nlss_StopLiveStream(service_), 0);
  ASSERT_TRUE(qvxtest::WaitUntil([&] { return DeliveredTo(service_).HasStatus(NLSS_STATUS_LIVE_ERROR); }, 10s));
  // Waits past the connect's own time-out so that a second, late outcome would be counted; exactly
  // one LIVE_STARTED or LIVE_ERROR may appear.
  std::this_thread::sleep_for(6s);  // past the connect's own time-out
  const auto reports = DeliveredTo(service_).Since(0);
  const auto outcomes = std::count_if(reports.begin(), reports.end(), [](const auto& r) {
    return r.first == NLSS_STATUS_LIVE_STARTED || r.first == NLSS_STATUS_LIVE_ERROR;
  });
  EXPECT_EQ(outcomes, 1);
  // A stop during the connect is reported as a connect error.
  EXPECT_EQ(DeliveredTo(service_).ErrorOf(NLSS_STATUS_LIVE_ERROR), NLSS_ERR_CONNECT);
}

// Whether `call`, made while name lookups are held, returns before they are
// let go (a hang guard of 10 s, not a speed check).
bool ReturnsWhileTheLookupIsHeld(const std::function<void()>& call) {
  // The call runs on its own thread, and the result is true only if it returned within 10 s and
  // the lookups were still held after that wait.
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    call();
    returned = true;
  });
  const bool in_time = qvxtest::WaitUntil([&] { return returned.load(); }, 10s);
  // Read after the wait, so a return that came only because the lookups were released does not
  // count.
  const bool held = nlstest::LookupsHeld();
  // Releasing the lookups on a time-out lets the call finish, so the join below can return.
  if (!in_time) nlstest::ReleaseLookups();
  caller.join();
  return in_time && held;
}

TEST_F(PushTest, ASlowNameLookupHoldsUpNoCallAndIsLeftToEndOnItsOwn) {
  // Lookups are held before the service opens, so resolving kHeldHost blocks.
  nlstest::HoldLookups();
  OpenService(std::string("rtmp://") + nlstest::kHeldHost + "/live/exam");
  int started = -1;
  EXPECT_TRUE(ReturnsWhileTheLookupIsHeld([&] { started = Nlss_StartLiveStream(service_); }));
  EXPECT_EQ(started, 0);
  // Exactly one lookup is waiting: the one this start began.
  ASSERT_TRUE(qvxtest::WaitUntil([] { return nlstest::HeldLookupsWaiting() == 1; }, 10s));
  // A stop ends the start (its one outcome) while the lookup still runs.
  EXPECT_TRUE(ReturnsWhileTheLookupIsHeld([&] { Nlss_StopLiveStream(service_); }));
  EXPECT_TRUE(qvxtest::WaitUntil(
      [&] { return DeliveredTo(service_).ErrorOf(NLSS_STATUS_LIVE_ERROR) == NLSS_ERR_CONNECT; }, 10s));
  // The stop left the lookup running instead of waiting for it.
  EXPECT_EQ(nlstest::HeldLookupsWaiting(), 1);
  // The service goes without waiting for the lookup either.
  EXPECT_EQ(Nlss_StartLiveStream(service_), 0);
  ASSERT_EQ(nlstest::HeldLookupsWaiting(), 1);
  // The handle moves to a local and service_ is cleared before Destroy, so TearDown never destroys
  // it again even if the check fails.
  NlssServiceHandle service = service_;
  service_ = nullptr;
  EXPECT_TRUE(ReturnsWhileTheLookupIsHeld([&] { Nlss_Destroy(service); }));
  nlstest::ForgetDelivered(service);
  // Released only after Destroy; the wait makes sure every held lookup has ended before the test
  // does.
  nlstest::ReleaseLookups();
  EXPECT_TRUE(qvxtest::WaitUntil([] { return nlstest::HeldLookupsWaiting() == 0; }, 10s));
}

TEST_F(PushTest, AServerThatNeverAnswersFailsTheStartInsteadOfHanging) {
  // Takes the connection but never speaks RTMP.
  nettest::SilentServer silent;
  ASSERT_TRUE(silent.ok());
  OpenService(qvxtest::RtmpUrl(silent.port(), "silent"));
  // The start is taken, and fails once the connect times out.
  const nlstest::StartOutcome outcome = nlstest::StartLive(service_);
  EXPECT_FALSE(outcome.refused);
  EXPECT_EQ(outcome.status, NLSS_STATUS_LIVE_ERROR);
  EXPECT_EQ(outcome.error, NLSS_ERR_CONNECT);
}

}  // namespace
