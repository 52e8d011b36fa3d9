// The environment checks against real processes, the processor probes on
// this (physical or non-VMware) machine, and the list matches.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <random>
#include <thread>

#include "app/Detector.h"
#include "test_env.h"
#include "test_files.h"
#include "test_log.h"
#include "test_process.h"
#include "utils/TextConvert.h"

using qvxtest::NamedProcess;
using qvxtest::ReadLog;
using qvxtest::ScopedEnv;
using qvxtest::StartLog;

namespace {

// Process names of a test's own, so parallel tests do not see each other's.
std::string UniqueName(const std::string& base) {
  // The process id and a random suffix of up to five digits give names such as
  // "TeamViewer-4321-17.exe", so tests running at once do not find each other's processes.
  std::random_device rd;
  return base + "-" + std::to_string(getpid()) + "-" + std::to_string(rd() % 100000) + ".exe";
}

std::unique_ptr<NamedProcess> Sleeper(const std::string& name) {
  return std::make_unique<NamedProcess>("/bin/sleep", name, std::vector<std::string>{"600"});
}

}  // namespace

TEST(VirtualMachineProbes, AreFalseHereAndRaiseNothing) {
  for (int i = 0; i < 50; ++i) {
    ASSERT_FALSE(DetectVmware());
    ASSERT_FALSE(DetectVirtualPc());
  }
}

// Four threads each make 50 rounds of both probes, 400 calls in all; every true result would add 1
// to the atomic total, which must stay 0.
TEST(VirtualMachineProbes, RunOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&found] {
      for (int i = 0; i < 50; ++i) found += DetectVmware() + DetectVirtualPc();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(found.load(), 0);
}

// SSH_CONNECTION alone, with DISPLAY unset, is not taken as a remote desktop. A false result
// leaves the name untouched and writes nothing to the log.
TEST(DetectVirtualMachine, FalseOnALocalSessionLeavesTheOutputAndLogsNothing) {
  StartLog();
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv ssh("SSH_CONNECTION", "10.0.0.1 5000 10.0.0.2 22");
  std::wstring name = L"untouched";
  std::string before = ReadLog();
  EXPECT_FALSE(DetectVirtualMachine(name));
  EXPECT_EQ(name, L"untouched");
  EXPECT_EQ(ReadLog().substr(before.size()), "");
}

// An SSH session whose DISPLAY names localhost:10.0 counts as a remote desktop, and the log
// receives "checked " followed by the name.
TEST(DetectVirtualMachine, ForwardedXOverSshIsARemoteDesktop) {
  StartLog();
  ScopedEnv display("DISPLAY", "localhost:10.0");
  ScopedEnv ssh("SSH_CONNECTION", "10.0.0.1 5000 10.0.0.2 22");
  std::wstring name;
  std::string before = ReadLog();
  EXPECT_TRUE(DetectVirtualMachine(name));
  EXPECT_EQ(name, L"远程桌面");
  EXPECT_NE(ReadLog().substr(before.size()).find("checked 远程桌面"), std::string::npos);
}

// XRDP_SESSION marks a remote desktop even when DISPLAY has the local ":10.0" form.
TEST(DetectVirtualMachine, XrdpSessionIsARemoteDesktop) {
  ScopedEnv display("DISPLAY", ":10.0");
  ScopedEnv xrdp("XRDP_SESSION", "1");
  std::wstring name;
  EXPECT_TRUE(DetectVirtualMachine(name));
  EXPECT_EQ(name, L"远程桌面");
}

// Walks the list in order, skipping names that are not running and repeating names listed twice.
// Here list [absent, desk, viewer, desk] yields "desk,viewer,desk". The viewer runs in lower case
// but is reported as listed, so process names match whatever their letter case.
TEST(FindRemoteControlSoftware, ReportsRunningProgramsAsListedInListOrder) {
  std::string viewer = UniqueName("TeamViewer");
  std::string desk = UniqueName("AnyDesk");
  std::string absent = UniqueName("Radmin");
  std::string lower = viewer;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  auto p1 = Sleeper(lower);  // runs in lower case, listed in mixed case
  auto p2 = Sleeper(desk);
  std::vector<std::wstring> list = {Utf8ToWide(absent), Utf8ToWide(desk), Utf8ToWide(viewer),
                                    Utf8ToWide(desk)};
  std::wstring found;
  EXPECT_TRUE(FindRemoteControlSoftware(list, found));
  EXPECT_EQ(found, Utf8ToWide(desk + "," + viewer + "," + desk));
}

// found stays empty for both an unmatched list and an empty list.
TEST(FindRemoteControlSoftware, NothingRunningOrAnEmptyListGivesFalse) {
  std::wstring found;
  EXPECT_FALSE(FindRemoteControlSoftware({Utf8ToWide(UniqueName("Sunlogin"))}, found));
  EXPECT_EQ(found, L"");
  EXPECT_FALSE(FindRemoteControlSoftware({}, found));
  EXPECT_EQ(found, L"");
}

namespace {

// Five devices: the fourth repeats the third's name. The fifth's format has formatType
// "VideoInfo2", and the tests below show it is neither logged nor matched.
const char kCameraFixture[] = R"({"devices": [
  {"friendlyName": "Integrated Camera", "devicePath": "fixture:0",
   "pins": [{"formats": [{"sizes": [[640, 480], [1280, 720]]}]}]},
  {"friendlyName": "OBS Virtual Camera", "devicePath": "fixture:1",
   "pins": [{"formats": [{"sizes": [[1920, 1080]]}]}]},
  {"friendlyName": "e2eSoft VCam", "devicePath": "fixture:2",
   "pins": [{"formats": [{"sizes": [[320, 240]]}]}]},
  {"friendlyName": "e2eSoft VCam", "devicePath": "fixture:3",
   "pins": [{"formats": [{"sizes": [[320, 240]]}]}]},
  {"friendlyName": "No Sizes Cam", "devicePath": "fixture:4",
   "pins": [{"formats": [{"formatType": "VideoInfo2", "sizes": [[320, 240]]}]}]}
]})";

// SetUp writes the fixture file into a fresh temporary directory and points QUORVEX_CAMERA_FIXTURE
// at it, so the devices come from kCameraFixture.
class FindVirtualCamerasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartLog();
    qvxtest::WriteFile(dir_.path() + "/cameras.json", kCameraFixture);
    fixture_ = std::make_unique<ScopedEnv>("QUORVEX_CAMERA_FIXTURE",
                                           (dir_.path() + "/cameras.json").c_str());
  }
  qvxtest::TempDir dir_;
  std::unique_ptr<ScopedEnv> fixture_;
  // Unsets QUORVEX_TEST_CAMERAS so no extra camera names join the fixture's devices (see
  // FindsASyntheticCamera).
  ScopedEnv no_synthetic_{"QUORVEX_TEST_CAMERAS", nullptr};
};

}  // namespace

TEST_F(FindVirtualCamerasTest, MatchesExactNamesAndLogsEveryCamera) {
  std::wstring found;
  std::string before = ReadLog();
  EXPECT_TRUE(FindVirtualCameras({L"OBS Virtual Camera", L"ManyCam"}, found));
  EXPECT_EQ(found, L"OBS Virtual Camera");
  std::string logged = ReadLog().substr(before.size());
  // After "vcam:", each camera name and each of its sizes takes a line ending in "\r\n", in
  // fixture order. This logging happens even for cameras that match nothing.
  EXPECT_NE(logged.find("vcam:Integrated Camera\r\n(640,480)\r\n(1280,720)\r\nOBS Virtual "
                        "Camera\r\n(1920,1080)\r\ne2eSoft VCam\r\n(320,240)\r\n"),
            std::string::npos)
      << logged;
  EXPECT_EQ(logged.find("No Sizes Cam"), std::string::npos);
}

TEST_F(FindVirtualCamerasTest, LetterCaseCounts) {
  std::wstring found;
  // Unlike process names, camera names match only with the same letter case.
  EXPECT_FALSE(FindVirtualCameras({L"obs virtual camera", L"OBS VIRTUAL CAMERA"}, found));
  EXPECT_EQ(found, L"");
}

// Only a whole name matches: an entry that is a part of a camera's name, or
// holds the name and more, flags nothing.
TEST_F(FindVirtualCamerasTest, PartsAndExtensionsOfANameDoNotMatch) {
  // The empty entry also flags nothing.
  const wchar_t* entries[] = {
      L"Camera",  L"Integrated",          L"Integrated Camer",    L"ntegrated Camera",
      L"VCam",    L"e2eSoft",             L"OBS Virtual Camera ", L" OBS Virtual Camera",
      L"OBS",     L"Integrated Camera 2", L"e2eSoft VCam,",       L"",
  };
  for (const wchar_t* entry : entries) {
    SCOPED_TRACE(WideToUtf8(entry));
    std::wstring found;
    EXPECT_FALSE(FindVirtualCameras({entry}, found));
    EXPECT_EQ(found, L"");
  }
  // Among such entries the whole name is still found, once.
  std::wstring found;
  // Only the one entry equal to a camera's whole name matches, so the result holds that name once.
  EXPECT_TRUE(FindVirtualCameras({L"Camera", L"Integrated Camera", L"Integrated"}, found));
  EXPECT_EQ(found, L"Integrated Camera");
}

TEST_F(FindVirtualCamerasTest, TwoCamerasOfOneNameGiveItTwice) {
  std::wstring found;
  EXPECT_TRUE(FindVirtualCameras({L"e2eSoft VCam"}, found));
  // Each device is reported, so two devices named alike give the name twice, joined by a comma.
  EXPECT_EQ(found, L"e2eSoft VCam,e2eSoft VCam");
}

TEST_F(FindVirtualCamerasTest, AnEntryListedTwiceMatchesTwice) {
  std::wstring found;
  EXPECT_TRUE(FindVirtualCameras({L"OBS Virtual Camera", L"OBS Virtual Camera"}, found));
  EXPECT_EQ(found, L"OBS Virtual Camera,OBS Virtual Camera");
}

TEST_F(FindVirtualCamerasTest, EmptyListOrCameraWithoutSizesGivesFalse) {
  std::wstring found;
  EXPECT_FALSE(FindVirtualCameras({}, found));
  EXPECT_EQ(found, L"");
  // "No Sizes Cam" is a listed device, yet it does not match.
  EXPECT_FALSE(FindVirtualCameras({L"No Sizes Cam"}, found));
  EXPECT_EQ(found, L"");
}

TEST(FindVirtualCameras, NoCameraGivesFalse) {
  qvxtest::TempDir dir;
  qvxtest::WriteFile(dir.path() + "/none.json", R"({"devices": []})");
  ScopedEnv fixture("QUORVEX_CAMERA_FIXTURE", (dir.path() + "/none.json").c_str());
  ScopedEnv synthetic("QUORVEX_TEST_CAMERAS", nullptr);
  std::wstring found;
  EXPECT_FALSE(FindVirtualCameras({L"OBS Virtual Camera"}, found));
  EXPECT_EQ(found, L"");
}

TEST(FindVirtualCameras, FindsASyntheticCamera) {
  qvxtest::TempDir dir;
  qvxtest::WriteFile(dir.path() + "/none.json", R"({"devices": []})");
  ScopedEnv fixture("QUORVEX_CAMERA_FIXTURE", (dir.path() + "/none.json").c_str());
  // The variable holds names separated by ';'. Only the listed "Virtual Cam 2" is reported, though
  // "Test Camera" is also added.
  ScopedEnv synthetic("QUORVEX_TEST_CAMERAS", "Test Camera;Virtual Cam 2");
  std::wstring found;
  EXPECT_TRUE(FindVirtualCameras({L"Virtual Cam 2"}, found));
  EXPECT_EQ(found, L"Virtual Cam 2");
}
