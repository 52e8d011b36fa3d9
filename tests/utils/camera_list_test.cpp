// Camera enumeration through the DirectShow stand-in and the CameraList
// JSON, with fixture devices, synthetic cameras and the machine's own.
#include <gtest/gtest.h>

#include <dirent.h>

#include <memory>
#include <string>
#include <thread>

#include "test_env.h"
#include "test_log.h"
#include "utils/CamResolutionDShow.h"
#include "win32/camera/video_devices.h"
#include "win32/wmi/com.h"

using qvxtest::ScopedEnv;

namespace {

// Each fixture file is named by path through QUORVEX_CAMERA_FIXTURE.
const std::string kFixtures = QUORVEX_SOURCE_DIR "/tests/utils/camera_fixtures/";

// The logger's day file, the logger started on first use.
std::string LogText() {
  // Starting is once per process, so the text read keeps growing across cases; callers compare
  // before and after.
  qvxtest::StartLog();
  return qvxtest::ReadLog();
}

class CameraListTest : public ::testing::Test {
 protected:
  // Each case calls this once, before enumerating.
  void UseFixture(const std::string& name) {
    fixture_.reset(new ScopedEnv("QUORVEX_CAMERA_FIXTURE", (kFixtures + name).c_str()));
  }
  std::unique_ptr<ScopedEnv> fixture_;
  // Each case holds QUORVEX_TEST_CAMERAS at null for its whole run; cases that want synthetic
  // cameras add their own ScopedEnv on top.
  ScopedEnv no_synthetic_{"QUORVEX_TEST_CAMERAS", nullptr};
};

}  // namespace

TEST_F(CameraListTest, NoCameraGivesZeroAndNull) {
  UseFixture("none.json");
  std::vector<CameraDevice> cameras;
  testing::internal::CaptureStdout();
  EXPECT_EQ(EnumVideoInputDevices(cameras), 0);
  // Exactly one line on standard output, spelling as the code prints it.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Enumeraring videoinput devices ...\n");
  EXPECT_TRUE(cameras.empty());
  // An empty list is the JSON "null", not "[]".
  EXPECT_EQ(CameraListToJson(cameras), "null");
}

TEST_F(CameraListTest, MissingEnumeratorGivesZeroAndALineOnStandardError) {
  UseFixture("no_enumerator.json");
  // The synthetic camera is set only to show it is not added when the enumerator cannot be made.
  ScopedEnv synthetic("QUORVEX_TEST_CAMERAS", "Test Camera");  // not served without it
  std::vector<CameraDevice> cameras(1);
  cameras[0].name = "kept";
  testing::internal::CaptureStderr();
  EXPECT_EQ(EnumVideoInputDevices(cameras), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error. Can't create enumerator.\n");
  // A failed enumeration neither clears nor adds: the caller's one entry survives.
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0].name, "kept");
}

TEST_F(CameraListTest, SizesOfEveryFormatAndPinInOrderWithDuplicates) {
  UseFixture("formats.json");
  std::vector<CameraDevice> cameras;
  // The first camera lists 640x480 and 320x240 twice over, so sizes come in format and pin order
  // with duplicates kept; the second shows a negative height passed through unchanged.
  ASSERT_EQ(EnumVideoInputDevices(cameras), 2);
  EXPECT_EQ(
      CameraListToJson(cameras),
      "[{\"devPath\":\"[DevicePath]\\\\\\\\?\\\\usb#vid_04f2&pid_b5d8&mi_00#6&2b1b4ce5&0&0000#"
      "{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\\\global\",\"name\":\"USB2.0 HD UVC WebCam\","
      "\"resolution\":[{\"h\":480,\"w\":640},{\"h\":240,\"w\":320},{\"h\":480,\"w\":640},"
      "{\"h\":720,\"w\":1280},{\"h\":480,\"w\":640},{\"h\":240,\"w\":320},{\"h\":480,\"w\":640},"
      "{\"h\":720,\"w\":1280}]},"
      "{\"devPath\":\"[DevicePath]fixture:top-down\",\"name\":\"Top-Down Camera\","
      "\"resolution\":[{\"h\":-1080,\"w\":1920}]}]");
}

TEST_F(CameraListTest, UnreadablePropertiesAndUnusableFormats) {
  UseFixture("edge_cases.json");
  std::vector<CameraDevice> cameras;
  // The log is read before and after so only this case's lines are searched.
  std::string before = LogText();
  ASSERT_EQ(EnumVideoInputDevices(cameras), 3);
  // A camera without a path keeps an empty devPath, one without a name an empty name, and the
  // mixed one keeps only its usable size, 800x600.
  EXPECT_EQ(CameraListToJson(cameras),
            "[{\"devPath\":\"\",\"name\":\"No Path Camera\",\"resolution\":[{\"h\":480,\"w\":640}]},"
            "{\"devPath\":\"[DevicePath]fixture:no-name\",\"name\":\"\",\"resolution\":[{\"h\":240,"
            "\"w\":320}]},"
            "{\"devPath\":\"[DevicePath]fixture:mixed\",\"name\":\"Mixed Camera\",\"resolution\":[{"
            "\"h\":600,\"w\":800}]}]");
  std::string logged = LogText().substr(before.size());
  // E_ACCESSDENIED as a signed number.
  EXPECT_NE(logged.find("]INFO\tCamResolutionDShow.cpp:"), std::string::npos) << logged;
  EXPECT_NE(logged.find("pMoniker->BindToObject failed, hr = -2147024891\r\n"), std::string::npos)
      << logged;
}

TEST_F(CameraListTest, AnExceptionGivesMinusOneAndKeepsEarlierCameras) {
  UseFixture("throws.json");
  std::vector<CameraDevice> cameras;
  std::string before = LogText();
  // -1 on the exception, yet the first camera added before it stays in the vector.
  EXPECT_EQ(EnumVideoInputDevices(cameras), -1);
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0].name, "First");
  EXPECT_NE(LogText().substr(before.size()).find("]INFO\tCamResolutionDShow.cpp:"),
            std::string::npos);
  EXPECT_NE(LogText().substr(before.size()).find("enum cam catch except\r\n"), std::string::npos);
}

TEST_F(CameraListTest, SyntheticCamerasFollowTheOthers) {
  UseFixture("formats.json");
  // The list splits on ';', trims spaces and drops the empty last item, so two synthetic cameras
  // follow the fixture's two.
  ScopedEnv synthetic("QUORVEX_TEST_CAMERAS", "Test Camera; Second Camera ;");
  std::vector<CameraDevice> cameras;
  ASSERT_EQ(EnumVideoInputDevices(cameras), 4);
  EXPECT_EQ(cameras[2].name, "Test Camera");
  EXPECT_EQ(cameras[2].devPath, "[DevicePath]synthetic:Test Camera");
  EXPECT_EQ(cameras[3].devPath, "[DevicePath]synthetic:Second Camera");
  std::vector<CameraDevice> one(cameras.begin() + 2, cameras.begin() + 3);
  // Synthetic cameras always carry the four table sizes from 320x240 up to 1920x1080.
  EXPECT_EQ(CameraListToJson(one),
            "[{\"devPath\":\"[DevicePath]synthetic:Test Camera\",\"name\":\"Test Camera\","
            "\"resolution\":[{\"h\":240,\"w\":320},{\"h\":480,\"w\":640},{\"h\":720,\"w\":1280},"
            "{\"h\":1080,\"w\":1920}]}]");
  std::string name;
  EXPECT_TRUE(camera::IsSyntheticCameraPath(cameras[2].devPath, &name));
  EXPECT_EQ(name, "Test Camera");
  // Only the synthetic prefix is recognised; a real V4L2 path is not.
  EXPECT_FALSE(camera::IsSyntheticCameraPath("[DevicePath]/dev/video0", &name));
}

TEST_F(CameraListTest, LeavesTheCallersApartmentAsItWas) {
  UseFixture("formats.json");
  std::thread([] {
    // An apartment of the other kind: the enumeration's own initialisation
    // fails and must not undo the thread's.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    std::vector<CameraDevice> cameras;
    EXPECT_EQ(EnumVideoInputDevices(cameras), 2);
    // S_FALSE shows the thread is still initialised in the same model, so the enumeration did not
    // uninitialise it; two calls of CoUninitialize balance the two successful inits.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // The same vector, still holding the first two cameras, now comes back with 4.
    EXPECT_EQ(EnumVideoInputDevices(cameras), 4);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
  }).join();
}

TEST(CameraListJson, EachCameraHoldsOnlyItsOwnSizes) {
  std::vector<CameraDevice> cameras(2);
  cameras[0].name = "A";
  // Each size is {width, height}: {640, 480} comes out as w 640, h 480.
  cameras[0].resolutions = {{640, 480}};
  cameras[1].name = "B";
  cameras[1].devPath = "[DevicePath]b";
  cameras[1].resolutions = {{320, 240}, {1280, 720}};
  EXPECT_EQ(CameraListToJson(cameras),
            "[{\"devPath\":\"\",\"name\":\"A\",\"resolution\":[{\"h\":480,\"w\":640}]},"
            "{\"devPath\":\"[DevicePath]b\",\"name\":\"B\",\"resolution\":[{\"h\":240,\"w\":320},"
            "{\"h\":720,\"w\":1280}]}]");
  EXPECT_EQ(CameraListToJson({}), "null");
}

TEST(ResolutionToIndex, FixedLevels) {
  struct Case {
    int w, h, level;
  } cases[] = {{320, 240, 0},  {640, 480, 1},  {1280, 720, 2}, {1920, 1080, 3},
               {640, 360, 4},  {480, 640, 4},  {0, 0, 4},      {1920, 1200, 4},
               {-320, -240, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(ResolutionToIndex(c.w, c.h), c.level) << c.w << "x" << c.h;
  }
}

// Both numbers must match: every width of the table with every height of
// the table (and a few others) gives a level only for its own pair.
TEST(ResolutionToIndex, WidthAndHeightMatchOnlyTogether) {
  const int widths[] = {320, 640, 1280, 1920};
  const int heights[] = {240, 480, 720, 1080};
  const int others[] = {0, 1, 239, 241, 360, 719, 721, 768, 1079, 1081, 1200};
  for (int w = 0; w < 4; ++w) {
    for (int h = 0; h < 4; ++h) {
      // Only the diagonal, where width and height share a table index, gives that index.
      EXPECT_EQ(ResolutionToIndex(widths[w], heights[h]), w == h ? w : 4)
          << widths[w] << "x" << heights[h];
    }
    for (int other : others) {
      EXPECT_EQ(ResolutionToIndex(widths[w], other), 4) << widths[w] << "x" << other;
      EXPECT_EQ(ResolutionToIndex(other, heights[w]), 4) << other << "x" << heights[w];
    }
  }
}

// The machine's own V4L2 devices: whatever there is must come out as a
// well-formed list; without video nodes the list is empty.
TEST(CameraListMachine, RealDevices) {
  // With no fixture and no synthetic cameras the real V4L2 enumeration runs.
  ScopedEnv no_fixture("QUORVEX_CAMERA_FIXTURE", nullptr);
  ScopedEnv no_synthetic("QUORVEX_TEST_CAMERAS", nullptr);
  bool nodes = false;
  // rfind at position 0 tests for names starting with "video".
  if (DIR* dev = opendir("/dev")) {
    while (dirent* e = readdir(dev)) nodes = nodes || std::string(e->d_name).rfind("video", 0) == 0;
    closedir(dev);
  }
  std::vector<CameraDevice> cameras;
  int count = EnumVideoInputDevices(cameras);
  // On the real path the count returned equals the vector size.
  EXPECT_EQ(count, static_cast<int>(cameras.size()));
  if (!nodes) {
    EXPECT_EQ(count, 0);
    EXPECT_EQ(CameraListToJson(cameras), "null");
  }
  for (const CameraDevice& camera : cameras) {
    // Every real camera has a /dev/video path and at least one size.
    EXPECT_EQ(camera.devPath.rfind("[DevicePath]/dev/video", 0), 0u) << camera.devPath;
    EXPECT_FALSE(camera.resolutions.empty());
  }
}
