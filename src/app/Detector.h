// Checks of the machine the exam runs on: 360 antivirus, virtual machines
// and remote desktops, forbidden remote-control programs and virtual
// cameras, and the client information the page asks for. Stateless: every
// call inspects the machine afresh.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

// True with a refusal text in `message` when a 360 program runs ("360sd.exe",
// "360tray.exe", "ZhuDongFangYu.exe"); false leaves `message` alone.
bool Check360Antivirus(std::wstring& message);

// True with "VMWare", "VirtualPC" or "远程桌面" in `name`; false leaves it alone.
bool DetectVirtualMachine(std::wstring& name);

// The VMware I/O-port backdoor and the VirtualPC guest instruction; false on
// physical machines (their faults are caught).
bool DetectVmware();
bool DetectVirtualPc();

// The listed programs that run, as listed, joined by ","; true when any.
bool FindRemoteControlSoftware(const std::vector<std::wstring>& remoteSoftwareList,
                               std::wstring& found);

// The present cameras whose friendly name equals a listed one exactly, joined
// by ","; true when any.
bool FindVirtualCameras(const std::vector<std::wstring>& virtualCameraList,
                        std::wstring& found);

// Sets "clientVer", "os", "mac" and "resolution" in `info`; true.
bool BuildClientInfo(Json::Value& info);
