// The instances of the WMI classes that the stand-in answers, read afresh
// from the machine below the system root on every query.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wmi {

struct Value {
  enum Kind { kNull, kString, kUInt32, kUInt64 } kind = kNull;
  std::string text;          // UTF-8, for kString
  std::uint64_t number = 0;  // for kUInt32 and kUInt64
};

// Properties in the class's order; names as WMI spells them.
using Instance = std::vector<std::pair<std::string, Value>>;

// Fills `instances` for a class name (ASCII case ignored) and returns true;
// false for a class the stand-in does not know.
bool CollectInstances(const std::string& class_name, std::vector<Instance>* instances);

// Pieces of the collection, exposed for tests.
// Rounded refresh rates (Hz) of the detailed timings in an EDID block.
std::vector<unsigned> EdidRefreshRates(const std::string& edid);
// One SMBIOS type-17 structure: false when it is no installed module.
struct MemoryDevice {
  bool capacity_known = false;
  std::uint64_t capacity = 0;  // bytes
  std::uint32_t speed = 0;     // MHz (MT/s), 0 unknown
};
bool ParseMemoryDevice(const std::string& raw, MemoryDevice* device);

}  // namespace wmi
