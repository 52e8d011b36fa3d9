// The hardware inventory on the fixture machine: every section, the triple
// alignment of the graphics adapters, memory modules, failing sections and
// the version rules of Windows captions.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "utils/JsonToString.h"
#include "inventory_fixture.h"
#include "test_env.h"
#include "test_files.h"
#include "test_log.h"
#include "utils/hardWareMgr.h"
#include "win32/registry/registry.h"

using inventory_test::kWorkstation;
using qvxtest::ReadLog;
using qvxtest::ScopedEnv;
using qvxtest::StartLog;
using qvxtest::TempDir;
using qvxtest::WriteFile;

namespace {

// Points the system root at the fixture machine and clears the failure switch and DISPLAY. Every
// section then comes from fixture files and no display is found. The members are set as each
// test's fixture is built.
class Workstation : public ::testing::Test {
 protected:
  ScopedEnv root_{"QUORVEX_SYSROOT", kWorkstation.c_str()};
  ScopedEnv no_failures_{"QUORVEX_WMI_FAIL", nullptr};
  ScopedEnv no_display_{"DISPLAY", nullptr};
};

}  // namespace

TEST_F(Workstation, ProcessorsOnePerPackage) {
  Json::Value cpus;
  QueryCpuInfo(cpus);
  // One entry per processor package: the fixture has two of the same model, each scored 1.
  EXPECT_EQ(JsonToString(cpus),
            "[{\"cpuModel\":\"Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz\",\"cpuScore\":1},"
            "{\"cpuModel\":\"Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz\",\"cpuScore\":1}]");
}

TEST_F(Workstation, AdapterWithoutRefreshRateKeepsTheTripleAlignment) {
  Json::Value gpus;
  QueryGpuInfo(gpus);
  // The second adapter has neither a memory size nor a refresh rate, so it gets empty strings for
  // both. The third adapter's 144 therefore stays with the third model instead of sliding up.
  EXPECT_EQ(JsonToString(gpus),
            "[{\"gpuMemory\":\"268435456\",\"gpuModel\":\"NVIDIA Corporation GP106 [GeForce GTX "
            "1060 6GB]\",\"gpuRefresh\":\"60\",\"gpuScore\":1},"
            "{\"gpuMemory\":\"\",\"gpuModel\":\"Intel Corporation CoffeeLake-S GT2 [UHD Graphics "
            "630]\",\"gpuRefresh\":\"\",\"gpuScore\":1},"
            "{\"gpuMemory\":\"4294967295\",\"gpuModel\":\"Advanced Micro Devices, Inc. [AMD/ATI] "
            "Device 67df\",\"gpuRefresh\":\"144\",\"gpuScore\":1}]");
}

TEST_F(Workstation, TwoMemoryModulesAndTheMemoryStatus) {
  Json::Value rams;
  QueryRamInfo(rams);
  // 8388608 kB free of 33554432 kB leaves 25165824 kB in use, which is 75 percent. The module
  // names keep the fixture's numbering, 0 then 2.
  EXPECT_EQ(JsonToString(rams),
            "{\"memoryStatus\":{\"freeKb\":8388608,\"inUse_Percent\":75,\"totalKb\":33554432},"
            "\"physical\":[{\"ramFreq\":\"3200\",\"ramModel\":\"Physical Memory 0\",\"ramScore\":1,"
            "\"ramSize\":\"17179869184\"},{\"ramFreq\":\"2666\",\"ramModel\":\"Physical Memory 2\","
            "\"ramScore\":1,\"ramSize\":\"34359738368\"}]}");
  // Module sizes are strings, not numbers.
  EXPECT_TRUE(rams["physical"][0]["ramSize"].isString());
}

TEST_F(Workstation, DisksAndSpace) {
  Json::Value disks;
  QueryDiskInfo(disks);
  // Three disk models, in fixture order.
  EXPECT_EQ(JsonToString(disks["physical"]),
            "[{\"diskModel\":\"WDC WDS100T2B0C-00PXH0\"},{\"diskModel\":\"Samsung SSD 860 EVO "
            "500GB\"},{\"diskModel\":\"Kingston DataTraveler 3.0\"}]");
  // The space is that of the executable's own file system.
  ASSERT_TRUE(disks["space"]["totalMb"].isDouble());
  EXPECT_GT(disks["space"]["totalMb"].asDouble(), 0.0);
  EXPECT_GE(disks["space"]["totalMb"].asDouble(), disks["space"]["freeMb"].asDouble());
}

// "space" holds exactly the two sizes, in MiB, of the file system of the
// executable's folder: the total, and the part free to this user, read
// before and after the query (other processes write meanwhile).
TEST_F(Workstation, SpaceIsTotalAndFreeMebibytesOfTheExecutablesFileSystem) {
  // The executable's real folder, found by resolving the /proc link.
  std::string folder = std::filesystem::canonical("/proc/self/exe").parent_path();
  // Sizes are in MiB: the total blocks and the blocks available to unprivileged users, each times
  // the fragment size, divided by 2^20.
  auto measure = [&folder](double* total, double* free) {
    struct statvfs fs {};
    ASSERT_EQ(statvfs(folder.c_str(), &fs), 0);
    *total = static_cast<double>(fs.f_blocks) * fs.f_frsize / (1024.0 * 1024.0);
    *free = static_cast<double>(fs.f_bavail) * fs.f_frsize / (1024.0 * 1024.0);
  };
  double total_before = 0, free_before = 0, total_after = 0, free_after = 0;
  measure(&total_before, &free_before);
  Json::Value disks;
  QueryDiskInfo(disks);
  measure(&total_after, &free_after);

  const Json::Value& space = disks["space"];
  // Exactly two members, listed sorted so that freeMb comes first.
  ASSERT_EQ(space.getMemberNames(), (std::vector<std::string>{"freeMb", "totalMb"}));
  ASSERT_TRUE(space["totalMb"].isDouble());
  ASSERT_TRUE(space["freeMb"].isDouble());
  // Single precision: about seven significant digits.
  EXPECT_NEAR(space["totalMb"].asDouble(), total_before, total_before * 1e-6 + 1);
  const double slack = 64;  // MiB
  // Free space must lie between the before and after readings, widened by 64 MiB for writes by
  // other processes.
  EXPECT_GE(space["freeMb"].asDouble(), std::min(free_before, free_after) - slack);
  EXPECT_LE(space["freeMb"].asDouble(), std::max(free_before, free_after) + slack);
  // Used space above the slack means a total reported as free would fail the checks above.
  EXPECT_GT(total_after - free_after, slack);  // the two measures differ here
}

TEST_F(Workstation, BoardAndSystem) {
  Json::Value board, system;
  QueryBoardInfo(board);
  QuerySystemInfo(system);
  // The board fields come straight from the fixture. The three version fields of the system
  // section are empty because the fixture's caption is not one of the captions that read them.
  EXPECT_EQ(JsonToString(board),
            "{\"boardManufacturer\":\"Gigabyte Technology Co., Ltd.\",\"boardModel\":\"Z390 AORUS "
            "PRO\",\"boardSerialNumber\":\"Default string\"}");
  EXPECT_EQ(JsonToString(system),
            "{\"DirectXVersion\":\"\",\"EdgeVersion\":\"\",\"IEVersion\":\"\",\"systemName\":"
            "\"exam-pc-07\",\"systemVersion\":\"Debian GNU/Linux 12 (bookworm)\"}");
}

TEST_F(Workstation, WholeInventoryWithoutADisplay) {
  Json::Value info;
  EXPECT_TRUE(GetHardwareInfo(info));
  // Member names come back sorted. netbarId is 0, id is empty, and displays stays null because
  // DISPLAY is unset.
  EXPECT_EQ(info.getMemberNames(),
            (std::vector<std::string>{"board", "cpus", "disks", "displays", "gpus", "id",
                                      "netbarId", "rams", "system"}));
  EXPECT_EQ(info["netbarId"], Json::Value(0));
  EXPECT_EQ(info["id"], Json::Value(""));
  EXPECT_TRUE(info["displays"].isNull());
  EXPECT_EQ(info["cpus"].size(), 2u);
  EXPECT_EQ(info["gpus"].size(), 3u);
  EXPECT_EQ(info["rams"]["physical"].size(), 2u);
  EXPECT_EQ(info["disks"]["physical"].size(), 3u);
  EXPECT_EQ(info["board"]["boardModel"], Json::Value("Z390 AORUS PRO"));
  EXPECT_EQ(info["system"]["systemName"], Json::Value("exam-pc-07"));
}

// A section that throws is logged and left as it was; the others are filled.
TEST_F(Workstation, AFailingSectionLeavesTheOthersFilled) {
  StartLog();
  struct Case {
    const char* failure;
    const char* section;
    const char* log;
  } cases[] = {
      {"Win32_Processor:throw", "cpus", "get cpu info error."},
      {"Win32_VideoController:throw", "gpus", "get gpu info error."},
      {"Win32_PhysicalMemory:throw", "rams", "get rams info error."},
      {"Win32_DiskDrive:throw", "disks", "get disk info error."},
      {"win32_baseboard:throw", "board", "get board info error."},
      {"Win32_OperatingSystem:throw", "system", "get system info error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    // Each entry of the failure switch names a class and a mode, and throw makes that query throw.
    // The lowercase win32_baseboard still fails the board section, so class names match regardless
    // of case.
    ScopedEnv failure("QUORVEX_WMI_FAIL", c.failure);
    // The log read before the query is cut off, so only this query's lines are searched.
    std::string before = ReadLog();
    Json::Value info;
    GetHardwareInfo(info);
    std::string logged = ReadLog().substr(before.size());
    // Expects an ERROR entry from hardWareMgr.cpp whose message ends in CRLF, the failing section
    // null and every other section filled.
    EXPECT_NE(logged.find("]ERROR\thardWareMgr.cpp:"), std::string::npos) << logged;
    EXPECT_NE(logged.find(std::string(c.log) + "\r\n"), std::string::npos) << logged;
    EXPECT_TRUE(info[c.section].isNull());
    for (const char* other : {"cpus", "gpus", "rams", "disks", "board", "system"}) {
      if (std::strcmp(other, c.section) != 0) {
        EXPECT_FALSE(info[other].isNull()) << other;
      }
    }
  }
}

TEST_F(Workstation, WmiUnavailableKeepsMemoryStatusSpaceAndNothingElse) {
  // connect fails the whole query service, so the processor, adapter, board and system sections
  // stay null. Memory status and disk space do not depend on it and are still filled, though
  // without their physical lists.
  ScopedEnv failure("QUORVEX_WMI_FAIL", "connect");
  Json::Value info;
  GetHardwareInfo(info);
  EXPECT_TRUE(info["cpus"].isNull());
  EXPECT_TRUE(info["gpus"].isNull());
  EXPECT_TRUE(info["board"].isNull());
  EXPECT_TRUE(info["system"].isNull());
  EXPECT_FALSE(info["rams"].isMember("physical"));
  EXPECT_EQ(info["rams"]["memoryStatus"]["totalKb"].asUInt64(), 33554432u);
  EXPECT_FALSE(info["disks"].isMember("physical"));
  EXPECT_TRUE(info["disks"]["space"].isMember("totalMb"));
}

TEST_F(Workstation, AQueryErrorLeavesOnlyThatSectionEmpty) {
  // A comma list, with a space after the comma, gives both classes the error mode. The memory
  // modules and the board are then missing, while the processors are still read.
  ScopedEnv failure("QUORVEX_WMI_FAIL", "Win32_PhysicalMemory, Win32_BaseBoard:error");
  Json::Value info;
  GetHardwareInfo(info);
  EXPECT_FALSE(info["rams"].isMember("physical"));
  EXPECT_TRUE(info["rams"].isMember("memoryStatus"));
  EXPECT_TRUE(info["board"].isNull());
  EXPECT_EQ(info["cpus"].size(), 2u);
}

TEST(InventoryEmptyMachine, MissingSourcesLeaveSectionsNull) {
  TempDir root;
  // A root holding only meminfo: 250 kB available of 1000 kB leaves 750 kB in use, 75 percent. The
  // sources for processors, adapters and board are absent, so those sections stay null.
  WriteFile(root.path() + "/proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 250 kB\n");
  ScopedEnv sysroot("QUORVEX_SYSROOT", root.path().c_str());
  ScopedEnv display("DISPLAY", nullptr);
  Json::Value info;
  GetHardwareInfo(info);
  EXPECT_TRUE(info["cpus"].isNull());
  EXPECT_TRUE(info["gpus"].isNull());
  EXPECT_TRUE(info["board"].isNull());
  EXPECT_EQ(JsonToString(info["rams"]),
            "{\"memoryStatus\":{\"freeKb\":250,\"inUse_Percent\":75,\"totalKb\":1000}}");
  // Without os-release the system is still named.
  EXPECT_EQ(info["system"]["systemVersion"], Json::Value("Linux"));
  // With no hostname file, the name is empty.
  EXPECT_EQ(info["system"]["systemName"], Json::Value(""));
}

namespace {

void SetRegistryString(const std::string& key_path, const char* name, const std::string& value) {
  HKEY key = nullptr;
  // Creates the key under HKEY_LOCAL_MACHINE if it is missing. A null name creates only the key,
  // with no value.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (name) {
    // The byte count includes the terminating NUL, as REG_SZ data carries it.
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
  }
  RegCloseKey(key);
}

// Prefix of the package keys whose names carry a package name and version.
const char kPackages[] =
    "SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\"
    "PackageRepository\\Packages\\";

// A machine whose operating system calls itself `caption`, with browser and
// DirectX facts in its registry.
class WindowsCaption : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hostname file supplies systemName.
    WriteFile(root_.path() + "/proc/sys/kernel/hostname", "DESKTOP-42\n");
    const char* ie = "SOFTWARE\\Microsoft\\Internet Explorer";
    // Both values are set so each caption shows which one it reads: svcVersion for the 10 and 7
    // captions, Version for XP.
    SetRegistryString(ie, "svcVersion", "11.1.19041.0");
    SetRegistryString(ie, "Version", "9.11.19041.0");
    // Three package keys: the stable channel, the 44 version, and one whose tail is not a version.
    // The 10 caption takes only 44.19041.1266.0 from them.
    SetRegistryString(std::string(kPackages) +
                          "Microsoft.MicrosoftEdge.Stable_92.0.902.67_neutral__8wekyb3d8bbwe",
                      nullptr, "");
    SetRegistryString(std::string(kPackages) +
                          "Microsoft.MicrosoftEdge_44.19041.1266.0_neutral__8wekyb3d8bbwe",
                      nullptr, "");
    SetRegistryString(std::string(kPackages) + "Microsoft.MicrosoftEdge_99.0_later", nullptr, "");
    // The beacon version, which EdgeVersion takes under the 7 caption.
    SetRegistryString("SOFTWARE\\Microsoft\\Edge\\BLBeacon", "version", "92.0.902.67");
    // A side-by-side winner whose name contains d3d11; with it present, DirectXVersion reads 11.
    SetRegistryString(
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SideBySide\\Winners\\"
        "amd64_microsoft-windows-directx-d3d11_31bf3856ad364e35_none_1",
        nullptr, "");
  }
  Json::Value System(const std::string& caption) {
    // Rewrites os-release with the caption on each call, then queries the system section.
    WriteFile(root_.path() + "/etc/os-release", "PRETTY_NAME=\"" + caption + "\"\n");
    Json::Value system;
    QuerySystemInfo(system);
    return system;
  }
  // The folders are declared before the ScopedEnv members that take their paths, since members are
  // built in declaration order.
  TempDir root_;
  TempDir registry_;
  ScopedEnv sysroot_{"QUORVEX_SYSROOT", root_.path().c_str()};
  ScopedEnv registry_root_{"QUORVEX_REGISTRY_ROOT", registry_.path().c_str()};
  ScopedEnv no_failures_{"QUORVEX_WMI_FAIL", nullptr};
};

}  // namespace

TEST_F(WindowsCaption, Windows10ReadsAllThree) {
  // The 10 caption takes IEVersion from svcVersion, EdgeVersion from the 44 package and
  // DirectXVersion from the d3d11 winner.
  EXPECT_EQ(JsonToString(System("Microsoft Windows 10 Pro")),
            "{\"DirectXVersion\":\"11\",\"EdgeVersion\":\"44.19041.1266.0\",\"IEVersion\":"
            "\"11.1.19041.0\",\"systemName\":\"DESKTOP-42\",\"systemVersion\":\"Microsoft Windows "
            "10 Pro\"}");
}

TEST_F(WindowsCaption, Windows7ReadsTheBeacon) {
  Json::Value system = System("Microsoft Windows 7 Ultimate");
  EXPECT_EQ(system["IEVersion"], Json::Value("11.1.19041.0"));
  EXPECT_EQ(system["EdgeVersion"], Json::Value("92.0.902.67"));
  EXPECT_EQ(system["DirectXVersion"], Json::Value("11"));
}

TEST_F(WindowsCaption, WindowsXpReadsOnlyTheIeVersion) {
  Json::Value system = System("Microsoft Windows XP Professional");
  EXPECT_EQ(system["IEVersion"], Json::Value("9.11.19041.0"));
  EXPECT_EQ(system["EdgeVersion"], Json::Value(""));
  EXPECT_EQ(system["DirectXVersion"], Json::Value(""));
}

TEST_F(WindowsCaption, OtherCaptionsLeaveTheThreeEmpty) {
  // The 11, Server and lowercase 10 captions all leave the three fields empty, so the caption must
  // match exactly, case included. systemVersion still echoes the caption.
  for (const char* caption : {"Microsoft Windows 11 Pro", "Microsoft Windows Server 2019 Standard",
                              "Microsoft windows 10 pro"}) {
    Json::Value system = System(caption);
    EXPECT_EQ(system["IEVersion"], Json::Value("")) << caption;
    EXPECT_EQ(system["EdgeVersion"], Json::Value("")) << caption;
    EXPECT_EQ(system["DirectXVersion"], Json::Value("")) << caption;
    EXPECT_EQ(system["systemVersion"], Json::Value(caption));
  }
}
