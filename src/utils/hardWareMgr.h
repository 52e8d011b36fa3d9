// The machine's hardware inventory (HardwareInfo): processors, graphics
// adapters, memory, monitors, disks, main board and operating system, mostly
// from WMI queries in ROOT\CIMV2. Text values are in the ANSI code page.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

struct IWbemLocator;
struct IWbemServices;

struct HardwareInfo {
  int netbarId = 0;
  std::string id;
  Json::Value cpus;
  Json::Value gpus;
  Json::Value rams;
  Json::Value displays;
  Json::Value disks;
  Json::Value board;
  Json::Value system;

  // {"board", "cpus", "disks", "displays", "gpus", "id", "netbarId", "rams", "system"}
  void ToJson(Json::Value& out) const;
};

// Collects a HardwareInfo and writes it into `info`; true.
bool GetHardwareInfo(Json::Value& info);
// Fills the seven sections in order, each in its own catch-all; true.
bool CollectHardwareInfo(HardwareInfo& info);

bool QueryCpuInfo(Json::Value& cpus);
bool QueryGpuInfo(Json::Value& gpus);
bool QueryRamInfo(Json::Value& rams);
bool QueryDisplayInfo(Json::Value& displays);
bool QueryDiskInfo(Json::Value& disks);
bool QueryBoardInfo(Json::Value& board);
bool QuerySystemInfo(Json::Value& system);

// A WMI locator and services object for ROOT\CIMV2; the caller releases both.
bool WmiConnect(IWbemLocator** locator, IWbemServices** services);
// One value per returned object (objects whose property cannot be read or
// converted are skipped); true when the list is not empty.
bool WmiQueryColumn(const std::string& query, const std::wstring& property,
                    std::vector<std::string>& values);
// One value per property per object (empty when unreadable), a flat list
// with a stride of properties.size(); true when the list is not empty.
bool WmiQueryColumns(const std::string& query, const std::vector<std::wstring>& properties,
                     std::vector<std::string>& values);
