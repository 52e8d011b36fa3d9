/*
 * Runs the start checks in a fixed order: the hardware inventory is logged first, then a virtual
 * machine and then the 360 check each refuse the start with a logged message box, and only a start
 * that passes both logs the camera list.
 */
#include "app/StartChecks.h"

#include <json/json.h>

#include <string>
#include <vector>

#include "api/LoginAPI.h"
#include "app/Detector.h"
#include "log/loguru2.h"
#include "utils/CamResolutionDShow.h"
#include "utils/MyException.h"
#include "utils/TextConvert.h"
#include "utils/hardWareMgr.h"
#include "win32/dialog/message_box.h"

namespace {

void LogInfo(const std::string& text) { QLOG_A(LOG_LEVEL_INFO, "%s", text.c_str()); }

// Logged first: the box may never be answered, and the log tells why no
// window came.
void ShowRefusal(const std::wstring& text) {
  QLOG_W(LOG_LEVEL_INFO, L"start refused: %ls", text.c_str());
  MessageBoxW(nullptr, text.c_str(), L"提示", MB_ICONINFORMATION);
}

}  // namespace

bool RunStartChecks() {
  GetApiClient();
  Json::Value hardware;
  GetHardwareInfo(hardware);
  // The inventory is written as styled JSON and widened from the ANSI code page for the wide log.
  std::wstring hardware_text = AnsiToWide(Json::StyledWriter().write(hardware));
  QLOG_W(LOG_LEVEL_INFO, L"hard ware info:\r\n%ls", hardware_text.c_str());

  std::wstring vm_name;
  if (DetectVirtualMachine(vm_name)) {
    std::wstring text = L"检测到您在\"" + vm_name + L"\"上运地Quorvax软件，本软件不允许在虚拟机上运行";
    ShowRefusal(text);
    return false;
  }
  LogInfo("check VirtuaMachine ok");

  std::wstring antivirus;
  // Check360Antivirus supplies the refusal text itself.
  if (Check360Antivirus(antivirus)) {
    ShowRefusal(antivirus);
    return false;
  }
  LogInfo("check 360 ok");
  std::vector<CameraDevice> cameras;
  EnumVideoInputDevices(cameras);
  std::string camera_list = CameraListToJson(cameras);
  QLOG_A(LOG_LEVEL_INFO, "camList:%s", camera_list.c_str());
  return true;
}

// A plain pass-through to InstallCrashHandler.
void InstallProgramCrashHandler() { InstallCrashHandler(); }
