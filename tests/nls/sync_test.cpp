// Sound and picture of a long push stay together: a microphone whose sample
// clock runs 0.5 % fast and a camera that flashes while it beeps, pushed to
// nginx-rtmp for ten minutes of stream (the media clock runs five times
// faster than real time) and read back as a player gets it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "media_probe.h"
#include "nls_test_client.h"
#include "test_env.h"
#include "test_files.h"
#include "test_rtmp.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

TEST(SoundAndPicture, StayTogetherOverTenMinutesFromAMicrophoneThatRunsFast) {
  // Read once a process, before any capture starts.
  qvxtest::ScopedEnv speed("QUORVEX_TEST_MEDIA_CLOCK_SPEED", "5");
  qvxtest::ScopedEnv beeps("QUORVEX_TEST_BEEP_EVERY_MS", "2000");
  qvxtest::ScopedEnv fast("QUORVEX_TEST_MICROPHONE_CLOCK", "1.005");
  qvxtest::ScopedEnv cameras("QUORVEX_TEST_CAMERAS", "Clapper");
  qvxtest::ScopedEnv microphones("QUORVEX_TEST_MICROPHONES", "Beeper");
  qvxtest::RtmpServer server;
  ASSERT_TRUE(server.Start()) << server.ErrorLog();
  qvxtest::TempDir dir("nls-sync");
  NlssServiceHandle service = nlstest::StartService(server.Url("sync"));
  ASSERT_NE(service, nullptr);
  ASSERT_NE(nlstest::OpenCapturingCamera(service, "synthetic:Clapper", 0), nullptr);
  ASSERT_NE(nlstest::OpenFirstMicrophone(service), nullptr);
  ASSERT_TRUE(nlstest::StartLive(service).started());
  const std::string copy = dir.Sub("sync.flv");
  const bool read = nlstest::CaptureLive(server.Url("sync"), 600, copy);
  Nlss_Destroy(service);
  nlstest::ForgetDelivered(service);
  ASSERT_TRUE(read) << server.ErrorLog();

  nlstest::Onsets onsets;
  ASSERT_TRUE(nlstest::FindOnsets(copy, &onsets));
  const auto offsets = nlstest::FlashOffsets(onsets);
  std::cout << onsets.flashes.size() << " flashes, " << onsets.beeps.size() << " beeps, " << offsets.size()
            << " pairs\n";
  ASSERT_FALSE(offsets.empty());
  const double first = offsets.front().first, last = offsets.back().first;
  ASSERT_GE(last - first, 540) << "the pairs cover the ten minutes";
  // A beep every two seconds: 45 in a minute and a half. A loaded machine
  // may lose a flash's first picture (the next comes 50 ms later) or a
  // whole beep, so the start and the end are judged by their medians.
  std::vector<double> start, end;
  for (const auto& [at, offset] : offsets) {
    if (at < first + 90) start.push_back(offset);
    if (at > last - 90) end.push_back(offset);
  }
  ASSERT_GE(start.size(), 10u);
  ASSERT_GE(end.size(), 10u);
  EXPECT_LT(std::fabs(Median(start)), 0.1) << "picture after sound at the start, seconds";
  EXPECT_LT(std::fabs(Median(end)), 0.1) << "picture after sound after ten minutes, seconds";
  for (std::size_t i = 0; i < offsets.size(); i += 25)
    std::cout << "flash at " << offsets[i].first << " s: " << offsets[i].second * 1000 << " ms after its beep\n";
}

}  // namespace
