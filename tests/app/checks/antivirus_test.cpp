// The 360 check against real processes started under 360's program names.
#include <gtest/gtest.h>

#include <memory>

#include "app/Detector.h"
#include "test_log.h"
#include "test_process.h"
#include "utils/TextConvert.h"

using qvxtest::NamedProcess;
using qvxtest::ReadLog;
using qvxtest::StartLog;

namespace {

// Starts /bin/sleep for 600 seconds under the given program name, so a process of that name stays
// in the process list while Check360Antivirus runs.
std::unique_ptr<NamedProcess> Sleeper(const std::string& name) {
  return std::make_unique<NamedProcess>("/bin/sleep", name, std::vector<std::string>{"600"});
}

}  // namespace

// One test for all cases: they use the fixed program names, and cases
// running in parallel would see each other's processes.
TEST(Check360Antivirus, EachCaseGivesItsTextAndLogsTheShortOne) {
  StartLog();
  // One expected outcome: the names to run, the expected return value, the text that must reach
  // the log, and the text that must reach the output; both texts are nullptr in the cases that are
  // not refused, which never read them.
  struct Case {
    std::vector<std::string> running;
    bool refused;
    const wchar_t* shortText;
    const wchar_t* message;
  };
  // The "360Tray.EXE" case shows that process names match whatever their letter case. The pair
  // 360sd.exe with ZhuDongFangYu.exe gives the same texts as 360sd.exe with 360tray.exe. The pair
  // 360tray.exe with ZhuDongFangYu.exe gives the same texts as 360Tray.EXE alone.
  const Case cases[] = {
      {{}, false, nullptr, nullptr},
      {{"360sd.exe", "360tray.exe"},
       true,
       L"检测到你的电脑正在运行360安全卫士和360杀毒软件",
       L"检测到你的电脑正在运行360安全卫士和360杀毒软件，由于360安全卫士和360杀毒软件有时会误删除Quorvex"
       L"文件，导致无法正常考试，请先退出360杀毒软件后，再运行使用Quorvex软件"},
      {{"360sd.exe", "ZhuDongFangYu.exe"},
       true,
       L"检测到你的电脑正在运行360安全卫士和360杀毒软件",
       L"检测到你的电脑正在运行360安全卫士和360杀毒软件，由于360安全卫士和360杀毒软件有时会误删除Quorvex"
       L"文件，导致无法正常考试，请先退出360杀毒软件后，再运行使用Quorvex软件"},
      {{"360sd.exe"},
       true,
       L"检测到你的电脑正在运行360杀毒软件",
       L"检测到你的电脑正在运行360杀毒软件，由于360杀毒软件有时会误删除Quorvex文件，导致无法正常考试，请先"
       L"退出360杀毒软件后，再运行使用Quorvex软件"},
      {{"360tray.exe", "ZhuDongFangYu.exe"},
       true,
       L"检测到你的电脑正在运行360安全卫士",
       L"检测到你的电脑正在运行360安全卫士，由于360安全卫士有时会误删除Quorvex文件，导致无法正常考试，请先"
       L"退出360安全卫士后，再运行使用Quorvex软件"},
      {{"360Tray.EXE"},
       true,
       L"检测到你的电脑正在运行360安全卫士",
       L"检测到你的电脑正在运行360安全卫士，由于360安全卫士有时会误删除Quorvex文件，导致无法正常考试，请先"
       L"退出360安全卫士后，再运行使用Quorvex软件"},
      {{"ZhuDongFangYu.exe"},
       true,
       L"检测到你的电脑正在运行360主动防御模块",
       L"检测到你的电脑正在运行360主动防御模块，由于360主动防御模块有时会误删除Quorvex文件，导致无法正常"
       L"考试，请先退出360主动防御模块后，再运行使用Quorvex软件"},
      // Only whole names count.
      {{"360sd.exe.bak", "my360tray.exe"}, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case's first process name, or "none" for the empty case.
    SCOPED_TRACE(c.running.empty() ? std::string("none") : c.running.front());
    std::vector<std::unique_ptr<NamedProcess>> processes;
    // The vector lives only for this pass of the loop. The last case expects no refusal, which
    // holds only if the earlier cases' processes are gone by then.
    for (const std::string& name : c.running) processes.push_back(Sleeper(name));
    // Preset so that a false return can be seen to leave the output unwritten.
    std::wstring message = L"untouched";
    std::string logBefore = ReadLog();
    EXPECT_EQ(Check360Antivirus(message), c.refused);
    // Only the text appended during this call is examined; this depends on the log growing and
    // never being rewritten.
    std::string logged = ReadLog().substr(logBefore.size());
    if (c.refused) {
      EXPECT_EQ(message, c.message);
      // A refusal is logged at INFO from Detector.cpp, with the short text ended by "\r\n".
      EXPECT_NE(logged.find("]INFO\tDetector.cpp:"), std::string::npos) << logged;
      EXPECT_NE(logged.find(WideToUtf8(c.shortText) + "\r\n"), std::string::npos) << logged;
    } else {
      EXPECT_EQ(message, L"untouched");
      EXPECT_EQ(logged, "");
    }
  }
}

