/*
 * Runs the environment checks of the exam client. Each is a free function that returns a bool and,
 * when it finds something, fills a string the caller passes in. The 360 check maps which of three
 * process names are running to one of four refusal texts. The virtual-machine check tries the
 * VMware probe, then the VirtualPC probe, then a remote session, and stops at the first hit. Both
 * probes run inside RunGuarded with a filter for the exception they raise on physical hardware.
 * The list checks join their matches with commas, and BuildClientInfo fills a JSON object with
 * facts about the machine.
 */
#include "app/Detector.h"

#include <cstdint>
#include <cstdio>

#include "log/loguru2.h"
#include "utils/CamResolutionDShow.h"
#include "utils/SystemInfo.h"
#include "utils/TextConvert.h"
#include "win32/display/display.h"
#include "win32/guard/guard.h"

namespace {

// One refusal case: shortText goes to the log and message is handed back to the caller to show.
struct Refusal {
  const wchar_t* shortText;
  const wchar_t* message;
};

// Chosen when 360sd.exe runs together with 360tray.exe or ZhuDongFangYu.exe.
const Refusal k360Both = {
    L"检测到你的电脑正在运行360安全卫士和360杀毒软件",
    L"检测到你的电脑正在运行360安全卫士和360杀毒软件，由于360安全卫士和360杀毒软件有时会误删除"
    L"Quorvex文件，导致无法正常考试，请先退出360杀毒软件后，再运行使用Quorvex软件"};
const Refusal k360Antivirus = {
    L"检测到你的电脑正在运行360杀毒软件",
    L"检测到你的电脑正在运行360杀毒软件，由于360杀毒软件有时会误删除Quorvex文件，导致无法正常考试，"
    L"请先退出360杀毒软件后，再运行使用Quorvex软件"};
const Refusal k360Guard = {
    L"检测到你的电脑正在运行360安全卫士",
    L"检测到你的电脑正在运行360安全卫士，由于360安全卫士有时会误删除Quorvex文件，导致无法正常考试，"
    L"请先退出360安全卫士后，再运行使用Quorvex软件"};
const Refusal k360Defence = {
    L"检测到你的电脑正在运行360主动防御模块",
    L"检测到你的电脑正在运行360主动防御模块，由于360主动防御模块有时会误删除Quorvex文件，导致无法正常"
    L"考试，请先退出360主动防御模块后，再运行使用Quorvex软件"};

// The backdoor read: EAX = "VMXh", EBX = 0, ECX = 10 (get version),
// DX = "VX"; a VMware guest answers with the magic in EBX. Elsewhere the
// port read from user mode faults.
struct VmwareProbe {
  bool found = false;
};

// Called through RunGuarded with a VmwareProbe. On builds for other architectures no instruction
// runs, so b stays 0 and found stays false.
void RunVmwareProbe(void* arg) {
  auto* probe = static_cast<VmwareProbe*>(arg);
  std::uint32_t a = 0x564D5868, b = 0, c = 10, d = 0x5658;
#if defined(__x86_64__) || defined(__i386__)
  __asm__ __volatile__("inl %%dx, %%eax" : "+a"(a), "+b"(b), "+c"(c), "+d"(d) : : "memory");
#endif
  probe->found = b == 0x564D5868;
}

// Unwinds out of the probe instead of resuming, so found keeps its false default.
LONG VmwareFilter(const GuardException*, GuardContext*, void*) {
  return EXCEPTION_EXECUTE_HANDLER;
}

// The VirtualPC guest call 0F 3F 07 0B with EBX = 0 and EAX = 1: inside
// VirtualPC it leaves EBX at 0; elsewhere it is an invalid opcode, and the
// filter sets EBX to all ones and resumes after the four bytes.
struct VirtualPcProbe {
  bool found = false;
};

// b starts at 0 and is tested after the opcode, so only a guest that leaves it unchanged counts as
// VirtualPC.
void RunVirtualPcProbe(void* arg) {
  auto* probe = static_cast<VirtualPcProbe*>(arg);
  std::uint32_t a = 1, b = 0;
#if defined(__x86_64__) || defined(__i386__)
  __asm__ __volatile__(".byte 0x0F, 0x3F, 0x07, 0x0B" : "+a"(a), "+b"(b) : : "ecx", "edx", "memory");
#endif
  probe->found = b == 0;
}

// Rip moves past exactly the four opcode bytes, so execution resumes right after the asm statement
// with b no longer 0.
LONG VirtualPcFilter(const GuardException*, GuardContext* context, void*) {
  context->Rbx = ~static_cast<std::uint64_t>(0);
  context->Rip += 4;
  return EXCEPTION_CONTINUE_EXECUTION;
}

void DropTrailingComma(std::wstring& text) {
  if (!text.empty() && text.back() == L',') text.pop_back();
}

}  // namespace

bool Check360Antivirus(std::wstring& message) {
  bool antivirus = FindProcessId(L"360sd.exe") != 0;
  bool guard = FindProcessId(L"360tray.exe") != 0;
  bool defence = FindProcessId(L"ZhuDongFangYu.exe") != 0;
  const Refusal* refusal = nullptr;
  // The order picks exactly one case. For example, only 360tray.exe and ZhuDongFangYu.exe running
  // gives k360Guard, since guard is tested before defence; 360sd.exe with either of them gives
  // k360Both.
  if (antivirus && (guard || defence)) {
    refusal = &k360Both;
  } else if (antivirus) {
    refusal = &k360Antivirus;
  } else if (guard) {
    refusal = &k360Guard;
  } else if (defence) {
    refusal = &k360Defence;
  }
  if (refusal == nullptr) return false;
  QLOG_W(LOG_LEVEL_INFO, L"%ls", refusal->shortText);
  message = refusal->message;
  return true;
}

bool DetectVirtualMachine(std::wstring& name) {
  if (DetectVmware()) {
    QLOG_W(LOG_LEVEL_INFO, L"checked VMWare");
    name = L"VMWare";
    return true;
  }
  if (DetectVirtualPc()) {
    QLOG_W(LOG_LEVEL_INFO, L"checked VirtualPC");
    name = L"VirtualPC";
    return true;
  }
  // A remote desktop session is reported like a virtual machine, under its own name.
  if (GetSystemMetrics(SM_REMOTESESSION) != 0) {
    QLOG_W(LOG_LEVEL_INFO, L"checked 远程桌面");
    name = L"远程桌面";
    return true;
  }
  return false;
}

bool DetectVmware() {
  VmwareProbe probe;
  // A false from RunGuarded counts as no VMware, whatever the probe wrote.
  if (!RunGuarded(&RunVmwareProbe, &probe, &VmwareFilter, nullptr)) return false;
  return probe.found;
}

bool DetectVirtualPc() {
  VirtualPcProbe probe;
  if (!RunGuarded(&RunVirtualPcProbe, &probe, &VirtualPcFilter, nullptr)) return false;
  return probe.found;
}

bool FindRemoteControlSoftware(const std::vector<std::wstring>& remoteSoftwareList,
                               std::wstring& found) {
  // found is appended to and never cleared, so a non-empty found on entry makes the result true
  // even when nothing matches. For example, an empty found with "a.exe" and "b.exe" both running
  // gives "a.exe,b.exe".
  for (const std::wstring& name : remoteSoftwareList) {
    if (FindProcessId(name) != 0) {
      found += name;
      found += L",";
    }
  }
  DropTrailingComma(found);
  return !found.empty();
}

bool FindVirtualCameras(const std::vector<std::wstring>& virtualCameraList, std::wstring& found) {
  std::vector<CameraDevice> cameras;
  EnumVideoInputDevices(cameras);
  std::wstring logText;
  // Every camera is logged with all its resolutions, listed or not, as one multi-line entry after
  // the loop.
  for (const CameraDevice& camera : cameras) {
    std::wstring name = Utf8ToWide(camera.name);
    logText += name;
    logText += L"\n";
    for (const CameraResolution& size : camera.resolutions) {
      wchar_t line[64];
      std::swprintf(line, 64, L"(%d,%d)\n", static_cast<int>(size.width),
                    static_cast<int>(size.height));
      logText += line;
    }
    // Matching is exact and case-sensitive on the converted friendly name; a name listed twice is
    // appended twice.
    for (const std::wstring& listed : virtualCameraList) {
      if (listed == name) {
        found += name;
        found += L",";
      }
    }
  }
  QLOG_W(LOG_LEVEL_INFO, L"vcam:%ls", logText.c_str());
  // Drops the comma after the last match.
  if (!found.empty()) found.pop_back();
  return !found.empty();
}

bool BuildClientInfo(Json::Value& info) {
  std::string mac;
  GetMacAddress(mac);
  char resolution[32];
  // Primary screen size as "WxH", for example "1920x1080".
  std::snprintf(resolution, sizeof(resolution), "%dx%d", GetSystemMetrics(SM_CXSCREEN),
                GetSystemMetrics(SM_CYSCREEN));
  std::string version = WideToUtf8(GetAppVersion());
  // Each value is converted to UTF-8 before it goes into the JSON object; the function returns
  // true in every case.
  std::string os = AnsiToUtf8(GetOsVersionText());
  info["clientVer"] = version;
  info["os"] = os;
  info["mac"] = mac;
  info["resolution"] = resolution;
  return true;
}
