/*
 * Gathers hardware and operating-system facts into JSON for the server. CollectHardwareInfo runs
 * each Query function in turn, and ToJson copies the results into same-named keys. Most queries go
 * through WMI: WmiConnect sets up COM once per process and connects to ROOT\CIMV2, RunQuery hands
 * each returned object to a callback, and WmiQueryColumn(s) flatten properties into a string
 * vector that the Query functions read in fixed-size groups. Memory status, monitors, disk space
 * and browser and DirectX versions come from Win32 calls and the registry instead.
 */
#include "utils/hardWareMgr.h"

#include <cstdio>

#include "log/loguru2.h"
#include "utils/CMonitor.h"
#include "utils/ExeDir.h"
#include "utils/SystemInfo.h"
#include "utils/TextConvert.h"
#include "utils/TextSplit.h"
#include "win32/display/display.h"
#include "win32/registry/registry.h"
#include "win32/wmi/system_status.h"
#include "win32/wmi/com_helpers.h"
#include "win32/wmi/wbem.h"

namespace {

using win32::ComBstr;
using win32::ComRef;
using win32::ComVariant;

// Set on the first WmiConnect call whatever CoInitializeEx returns, so later calls skip COM setup
// entirely.
bool g_comInitialized = false;

// kNull lets WmiQueryColumn keep a VT_NULL property as an empty value while it drops reads that
// failed.
enum class ReadResult { kText, kNull, kFailed };

// The property as ANSI text, VT_NULL as empty text.
ReadResult ReadProperty(IWbemClassObject* object, const std::wstring& name, std::string* text) {
  ComVariant value;
  if (FAILED(object->Get(name.c_str(), 0, &value.value, nullptr, nullptr))) {
    return ReadResult::kFailed;
  }
  if (value.value.vt == VT_NULL) {
    text->clear();
    return ReadResult::kNull;
  }
  // Converts the variant in place to a string, so a numeric property such as Capacity arrives as
  // its decimal digits.
  if (FAILED(VariantChangeType(&value.value, &value.value, 0, VT_BSTR)) ||
      value.value.vt != VT_BSTR) {
    return ReadResult::kFailed;
  }
  *text = WideToAnsi(std::wstring(value.value.bstrVal ? value.value.bstrVal : L"",
                                  SysStringLen(value.value.bstrVal)));
  return ReadResult::kText;
}

// Calls `each` for every object the query returns.
template <class Each>
bool RunQuery(const std::string& query, Each each) {
  ComRef<IWbemLocator> locator;
  ComRef<IWbemServices> services;
  // Each query opens its own locator and services connection.
  if (!WmiConnect(locator.out(), services.out())) return false;
  ComRef<IEnumWbemClassObject> objects;
  ComBstr language(L"WQL");
  ComBstr text(AnsiToWide(query));
  // WBEM_FLAG_RETURN_IMMEDIATELY returns the enumerator before results are ready; Next below then
  // waits for each object with WBEM_INFINITE.
  HRESULT hr = services->ExecQuery(language.get(), text.get(), WBEM_FLAG_RETURN_IMMEDIATELY,
                                   nullptr, objects.out());
  if (FAILED(hr) || objects.get() == nullptr) return false;
  objects->Reset();
  for (;;) {
    ComRef<IWbemClassObject> object;
    ULONG returned = 0;
    hr = objects->Next(WBEM_INFINITE, 1, object.out(), &returned);
    // Stops at the last object or the first error; objects already passed to `each` stay counted
    // and the function still returns true.
    if (FAILED(hr) || returned == 0 || object.get() == nullptr) break;
    each(object.get());
  }
  return true;
}

// An index past the end gives an empty string, so a query with fewer values than expected still
// fills every JSON field.
const std::string& At(const std::vector<std::string>& values, std::size_t i) {
  static const std::string empty;
  return i < values.size() ? values[i] : empty;
}

std::string EdgePackageVersion() {
  std::string version;
  HKEY key = nullptr;
  REGSAM access = KEY_READ | (UseRegistry64View() ? KEY_WOW64_64KEY : 0);
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                    "SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\"
                    "CurrentVersion\\AppModel\\PackageRepository\\Packages",
                    0, access, &key) != ERROR_SUCCESS) {
    return version;
  }
  char name[128];
  for (DWORD index = 0;; ++index) {
    LSTATUS status = RegEnumKeyA(key, index, name, sizeof(name));
    if (status == ERROR_MORE_DATA) continue;  // a longer name cannot be the package
    if (status != ERROR_SUCCESS) break;
    // Guarantees a terminator even when the name fills the whole buffer.
    name[sizeof(name) - 1] = '\0';
    std::vector<std::string> tokens = SplitString(name, "_");
    if (!tokens.empty() && tokens[0] == "Microsoft.MicrosoftEdge") {
      version = tokens.size() > 1 ? tokens[1] : std::string();
      break;
    }
  }
  RegCloseKey(key);
  return version;
}

// The folder path of the executable without a drive letter ("D:\a" -> "\a").
std::wstring PathWithoutDrive(const std::wstring& path) {
  // Only a colon at index 1 is treated as a drive; a path without one is returned unchanged.
  if (path.size() >= 2 && path[1] == L':') return path.substr(2);
  return path;
}

}  // namespace

void HardwareInfo::ToJson(Json::Value& out) const {
  out["netbarId"] = netbarId;
  out["id"] = id;
  out["cpus"] = cpus;
  out["gpus"] = gpus;
  out["rams"] = rams;
  out["displays"] = displays;
  out["disks"] = disks;
  out["board"] = board;
  out["system"] = system;
}

bool GetHardwareInfo(Json::Value& info) {
  HardwareInfo hardware;
  CollectHardwareInfo(hardware);
  hardware.ToJson(info);
  return true;
}

// Each query has its own try, so one that throws leaves the later ones to run; their return values
// are ignored and the result is always true.
bool CollectHardwareInfo(HardwareInfo& info) {
  info.netbarId = 0;
  try {
    QueryCpuInfo(info.cpus);
  } catch (...) {
    QLOG_A(LOG_LEVEL_ERROR, "get cpu info error.");
  }
  try {
    QueryGpuInfo(info.gpus);
  } catch (...) {
    QLOG_A(LOG_LEVEL_ERROR, "get gpu info error.");
  }
  try {
    QueryRamInfo(info.rams);
  } catch (...) {
    QLOG_A(LOG_LEVEL_ERROR, "get rams info error.");
  }
  try {
    QueryDisplayInfo(info.displays);
  } catch (...) {
    QLOG_A(LOG_LEVEL_ERROR, "get display info error.");
  }
  try {
    QueryDiskInfo(info.disks);
  } catch (...) {
    QLOG_A(LOG_LEVEL_ERROR, "get disk info error.");
  }
  try {
    QueryBoardInfo(info.board);
  } catch (...) {
    QLOG_A(LOG_LEVEL_ERROR, "get board info error.");
  }
  try {
    QuerySystemInfo(info.system);
  } catch (...) {
    QLOG_A(LOG_LEVEL_ERROR, "get system info error.");
  }
  return true;
}

// On success both out pointers hold the new locator and services; on any failure both stay null
// and whatever was acquired so far is released.
bool WmiConnect(IWbemLocator** locator, IWbemServices** services) {
  if (locator == nullptr || services == nullptr) return false;
  *locator = nullptr;
  *services = nullptr;
  if (!g_comInitialized) {
    g_comInitialized = true;
    // The results of both COM setup calls are ignored; the connection attempt below goes ahead
    // either way.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                         RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  }
  IWbemLocator* loc = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(&loc))) ||
      loc == nullptr) {
    return false;
  }
  IWbemServices* svc = nullptr;
  ComBstr ns(L"ROOT\\CIMV2");
  if (FAILED(loc->ConnectServer(ns.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &svc)) ||
      svc == nullptr) {
    loc->Release();
    return false;
  }
  if (FAILED(CoSetProxyBlanket(svc, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                               RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                               EOAC_NONE))) {
    svc->Release();
    loc->Release();
    return false;
  }
  *locator = loc;
  *services = svc;
  return true;
}

// Appends one value per object, skipping failed reads but keeping nulls as empty. True only when
// `values` is non-empty, so a failed query and one with no rows look alike.
bool WmiQueryColumn(const std::string& query, const std::wstring& property,
                    std::vector<std::string>& values) {
  RunQuery(query, [&](IWbemClassObject* object) {
    std::string text;
    if (ReadProperty(object, property, &text) != ReadResult::kFailed) values.push_back(text);
  });
  return !values.empty();
}

// Appends one entry per property per object, row by row: with three properties and two objects
// there are six values, and the second object's second property is values[4]. A failed read still
// takes its slot, keeping the groups aligned.
bool WmiQueryColumns(const std::string& query, const std::vector<std::wstring>& properties,
                     std::vector<std::string>& values) {
  RunQuery(query, [&](IWbemClassObject* object) {
    for (const std::wstring& property : properties) {
      std::string text;
      ReadProperty(object, property, &text);  // a failed read leaves it empty
      values.push_back(text);
    }
  });
  return !values.empty();
}

bool QueryCpuInfo(Json::Value& cpus) {
  cpus.clear();
  std::vector<std::string> names;
  if (!WmiQueryColumn("Select * from Win32_Processor", L"name", names)) return false;
  for (const std::string& name : names) {
    Json::Value cpu;
    cpu["cpuModel"] = name;
    cpu["cpuScore"] = 1;
    cpus.append(cpu);
  }
  return true;
}

bool QueryGpuInfo(Json::Value& gpus) {
  gpus.clear();
  std::vector<std::string> values;
  if (!WmiQueryColumns("Select * from Win32_VideoController",
                       {L"Description", L"AdapterRAM", L"MaxRefreshRate"}, values)) {
    return false;
  }
  // i + 2 < size takes only complete groups of three: seven values give two GPUs and the last
  // value is ignored.
  for (std::size_t i = 0; i + 2 < values.size(); i += 3) {
    Json::Value gpu;
    gpu["gpuModel"] = values[i];
    gpu["gpuMemory"] = values[i + 1];
    gpu["gpuRefresh"] = values[i + 2];
    gpu["gpuScore"] = 1;
    gpus.append(gpu);
  }
  return true;
}

bool QueryRamInfo(Json::Value& rams) {
  rams.clear();
  std::vector<std::string> values;
  if (WmiQueryColumns("Select * from Win32_PhysicalMemory", {L"Tag", L"Capacity", L"Speed"},
                      values)) {
    // "physical" is set only when the query returned values; "memoryStatus" below is always
    // written.
    Json::Value physical(Json::arrayValue);
    for (std::size_t i = 0; i + 2 < values.size(); i += 3) {
      Json::Value ram;
      ram["ramModel"] = values[i];
      ram["ramSize"] = values[i + 1];
      ram["ramFreq"] = values[i + 2];
      ram["ramScore"] = 1;
      physical.append(ram);
    }
    rams["physical"] = physical;
  }
  // Zeroed first, so if GlobalMemoryStatusEx fails the three figures come out as 0.
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof(status);
  GlobalMemoryStatusEx(&status);
  Json::Value memory;
  memory["inUse_Percent"] = static_cast<int>(status.dwMemoryLoad);
  // Shifting by 10 turns bytes into KiB: 8589934592 bytes gives 8388608.
  memory["totalKb"] = static_cast<Json::UInt64>(status.ullTotalPhys >> 10);
  memory["freeKb"] = static_cast<Json::UInt64>(status.ullAvailPhys >> 10);
  rams["memoryStatus"] = memory;
  return true;
}

bool QueryDisplayInfo(Json::Value& displays) {
  displays.clear();
  MonitorInfoList* list = MonitorInfoList::Instance();
  list->Refresh();
  for (const CMonitor* monitor : list->Monitors()) {
    std::wstring device = monitor->GetDeviceName();
    DEVMODEW mode = {};
    mode.dmSize = sizeof(DEVMODEW);
    std::string resolution;  // left empty when the current mode cannot be read
    // Width and height of the monitor's current mode, e.g. "1920 X 1080".
    if (EnumDisplaySettingsW(device.c_str(), ENUM_CURRENT_SETTINGS, &mode)) {
      char text[64];
      std::snprintf(text, sizeof(text), "%d X %d", static_cast<int>(mode.dmPelsWidth),
                    static_cast<int>(mode.dmPelsHeight));
      resolution = text;
    }
    Json::Value display;
    display["displayModel"] = WideToAnsi(device);
    display["displayResolution"] = resolution;
    displays.append(display);
  }
  return true;
}

bool QueryDiskInfo(Json::Value& disks) {
  disks.clear();
  std::vector<std::string> captions;
  if (WmiQueryColumn("Select * from Win32_DiskDrive", L"Caption", captions)) {
    Json::Value physical(Json::arrayValue);
    for (const std::string& caption : captions) {
      Json::Value disk;
      disk["diskModel"] = caption;
      physical.append(disk);
    }
    disks["physical"] = physical;
  }
  // Disk space is asked for the executable's folder with its drive letter removed by
  // PathWithoutDrive.
  std::wstring folder = PathWithoutDrive(GetExeDirW());
  ULARGE_INTEGER available = {}, total = {}, total_free = {};
  float total_mb = 0.0f, free_mb = 0.0f;  // 0 when the space cannot be read
  if (GetDiskFreeSpaceExW(folder.c_str(), &available, &total, &total_free)) {
    // Two multiplications by 1/1024 turn bytes into MiB: 1073741824 bytes gives 1024.
    const float kKilo = 1.0f / 1024.0f;
    total_mb = static_cast<float>(total.QuadPart) * kKilo;
    total_mb *= kKilo;
    free_mb = static_cast<float>(available.QuadPart) * kKilo;
    free_mb *= kKilo;
  }
  disks["space"]["totalMb"] = static_cast<double>(total_mb);
  disks["space"]["freeMb"] = static_cast<double>(free_mb);
  return true;
}

bool QueryBoardInfo(Json::Value& board) {
  board.clear();
  std::vector<std::string> values;
  if (!WmiQueryColumns("Select * from Win32_BaseBoard", {L"Product", L"Manufacturer", L"SerialNumber"},
                       values)) {
    return false;
  }
  // Only the first board's three values are used; values from further rows are ignored.
  board["boardModel"] = At(values, 0);
  board["boardManufacturer"] = At(values, 1);
  board["boardSerialNumber"] = At(values, 2);
  return true;
}

bool QuerySystemInfo(Json::Value& system) {
  system.clear();
  std::vector<std::string> values;
  if (!WmiQueryColumns("Select * from Win32_OperatingSystem", {L"CSName", L"Caption"}, values)) {
    return false;
  }
  system["systemName"] = At(values, 0);
  system["systemVersion"] = At(values, 1);
  const std::string& caption = At(values, 1);
  std::string ie, edge, directx;
  const char* kIeKey = "SOFTWARE\\Microsoft\\Internet Explorer";
  // The caption picks the sources: Windows 10 reads IE's svcVersion, the Edge package and DirectX;
  // XP reads only IE's Version; Windows 7 reads svcVersion, the BLBeacon Edge version and DirectX.
  // Any other caption, such as one containing "Windows 11", leaves all three empty.
  if (caption.find("Windows 10") != std::string::npos) {
    // ReadRegistryString leaves `ie` untouched when the value is missing or too long, so it then
    // stays empty.
    ReadRegistryString(kIeKey, "svcVersion", ie, UseRegistry64View());
    edge = EdgePackageVersion();
    directx = GetDirectXVersion();
  } else if (caption.find("Windows XP") != std::string::npos) {
    ReadRegistryString(kIeKey, "Version", ie, UseRegistry64View());
  } else if (caption.find("Windows 7") != std::string::npos) {
    ReadRegistryString(kIeKey, "svcVersion", ie, UseRegistry64View());
    ReadRegistryString("SOFTWARE\\Microsoft\\Edge\\BLBeacon", "version", edge, UseRegistry64View());
    directx = GetDirectXVersion();
  }
  system["IEVersion"] = ie;
  system["EdgeVersion"] = edge;
  system["DirectXVersion"] = directx;
  return true;
}
