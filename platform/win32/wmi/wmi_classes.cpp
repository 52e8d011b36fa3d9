/*
 * Builds the property lists of six WMI classes from Linux files read through sysroot: procfs,
 * sysfs DMI, block and DRM entries, pci.ids and os-release. CollectInstances picks a collector by
 * lower-cased class name; each collector appends Instances whose Values come from the Null, Text,
 * UInt32 and UInt64 helpers. A source that cannot be read gives fewer instances or null
 * properties, not an error. EdidRefreshRates and ParseMemoryDevice decode the binary EDID and
 * SMBIOS blocks used by the video and memory collectors. Nothing is cached, so every query rereads
 * the files.
 */
#include "win32/wmi/wmi_classes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "win32/wmi/sysroot.h"

namespace wmi {
namespace {

Value Null() { return Value(); }

Value Text(const std::string& text) {
  Value v;
  v.kind = Value::kString;
  v.text = text;
  return v;
}

// A missing or unreadable file becomes a null property; otherwise the first line, trimmed, becomes
// the value.
Value TextFile(const std::string& path) {
  std::string line;
  if (!sysroot::ReadLine(path, &line)) return Null();
  return Text(sysroot::Trim(line));
}

Value UInt32(std::uint64_t n) {
  Value v;
  v.kind = Value::kUInt32;
  // Saturates instead of wrapping: 5368709120 becomes 4294967295.
  v.number = std::min<std::uint64_t>(n, 0xFFFFFFFFu);
  return v;
}

Value UInt64(std::uint64_t n) {
  Value v;
  v.kind = Value::kUInt64;
  v.number = n;
  return v;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// --- Win32_Processor: one instance per physical package in /proc/cpuinfo.
void Processors(std::vector<Instance>* out) {
  std::string content;
  if (!sysroot::ReadFile("/proc/cpuinfo", &content)) return;
  std::vector<std::string> packages;  // physical ids in first-seen order
  std::vector<std::string> names;
  std::string id, name;
  bool any = false;
  // A blank line ends one logical CPU's block; flush records the block's package only the first
  // time its physical id appears, so 8 logical CPUs sharing physical id 0 give one instance.
  // Blocks without a processor line are dropped, and blocks without a physical id all share the id
  // "" and collapse into one instance.
  auto flush = [&]() {
    if (!any) return;
    if (std::find(packages.begin(), packages.end(), id) == packages.end()) {
      packages.push_back(id);
      names.push_back(name);
    }
    id.clear();
    name.clear();
    any = false;
  };
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t colon = line.find(':');
    if (sysroot::Trim(line).empty()) {
      flush();
      continue;
    }
    if (colon == std::string::npos) continue;
    std::string key = sysroot::Trim(line.substr(0, colon));
    std::string value = sysroot::Trim(line.substr(colon + 1));
    if (key == "processor") any = true;
    if (key == "physical id") id = value;
    // x86 names the model "model name"; other architectures use these.
    if (key == "model name" || (name.empty() && (key == "Processor" || key == "cpu model" ||
                                                 key == "uarch" || key == "cpu"))) {
      // "model name" always overwrites; the other keys only fill an empty name, so the first of
      // them in a block is kept.
      name = value;
    }
  }
  // The last block need not end with a blank line.
  flush();
  for (const std::string& n : names) {
    out->push_back({{"Name", n.empty() ? Null() : Text(n)}});
  }
}

// --- Win32_VideoController: one instance per DRM card.
std::string PciIdsName(const std::string& vendor, const std::string& device) {
  std::string content;
  if (!sysroot::ReadFile("/usr/share/misc/pci.ids", &content) &&
      !sysroot::ReadFile("/usr/share/hwdata/pci.ids", &content)) {
    return std::string();
  }
  std::istringstream lines(content);
  std::string line, vendor_name, device_name;
  bool in_vendor = false;
  // Vendor lines start in column 0 with a four-digit id, device lines with one tab and subsystem
  // lines with two; the scan stops at the first vendor line after the match.
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] != '\t') {
      if (in_vendor) break;
      // Both ids arrive in lower case from HexId, so lower-casing the file's id matches either
      // case. A vendor line "abcd  Foo" sets vendor_name to "Foo".
      if (line.size() > 6 && Lower(line.substr(0, 4)) == vendor) {
        in_vendor = true;
        vendor_name = sysroot::Trim(line.substr(4));
      }
      continue;
    }
    if (in_vendor && line.size() > 7 && line[1] != '\t' && Lower(line.substr(1, 4)) == device) {
      device_name = sysroot::Trim(line.substr(5));
      break;
    }
  }
  if (vendor_name.empty()) return std::string();
  // Example: a known vendor "Foo" with an unlisted device 1234 gives "Foo Device 1234"; an unknown
  // vendor gives "", so the caller falls back.
  if (device_name.empty()) return vendor_name + " Device " + device;
  return vendor_name + " " + device_name;
}

// Returns a four-digit lower-case hex id with any 0x prefix removed, so "0xABCD" gives "abcd"; a
// value of any other length gives "".
std::string HexId(const std::string& path) {
  std::string line;
  if (!sysroot::ReadLine(path, &line)) return std::string();
  line = Lower(sysroot::Trim(line));
  if (line.rfind("0x", 0) == 0) line = line.substr(2);
  return line.size() == 4 ? line : std::string();
}

Value AdapterMemory(const std::string& dev) {
  std::string line;
  // A driver-reported VRAM total, when present, wins over the PCI windows.
  if (sysroot::ReadLine(dev + "/mem_info_vram_total", &line)) {
    return UInt32(std::strtoull(line.c_str(), nullptr, 10));
  }
  // Else the largest prefetchable memory window of the PCI device.
  std::string content;
  if (!sysroot::ReadFile(dev + "/resource", &content)) return Null();
  std::istringstream lines(content);
  std::uint64_t best = 0;
  while (std::getline(lines, line)) {
    unsigned long long start = 0, end = 0, flags = 0;
    // Each resource line holds start, end and flags in hex; unparsable lines are skipped.
    if (std::sscanf(line.c_str(), "%llx %llx %llx", &start, &end, &flags) != 3) continue;
    const unsigned long long kMem = 0x200, kPrefetch = 0x2000;
    if ((flags & kMem) && (flags & kPrefetch) && end > start) {
      // Window sizes are inclusive: start 0xe0000000 and end 0xefffffff give 268435456.
      best = std::max<std::uint64_t>(best, end - start + 1);
    }
  }
  // UInt32 saturates, so a window of 4 GiB or more is reported as 4294967295.
  return best ? UInt32(best) : Null();
}

Value MaxRefreshRate(const std::string& card) {
  unsigned best = 0;
  for (const std::string& entry : sysroot::ListDir("/sys/class/drm")) {
    // Connectors are named "<card>-<connector>", and the dash keeps card1 from matching card10's
    // connectors; the highest rate over all connected connectors with an EDID wins.
    if (entry.rfind(card + "-", 0) != 0) continue;
    std::string status, edid;
    const std::string connector = "/sys/class/drm/" + entry;
    if (!sysroot::ReadLine(connector + "/status", &status) || status != "connected") continue;
    if (!sysroot::ReadFile(connector + "/edid", &edid)) continue;
    for (unsigned rate : EdidRefreshRates(edid)) best = std::max(best, rate);
  }
  return best ? UInt32(best) : Null();
}

void VideoControllers(std::vector<Instance>* out) {
  for (const std::string& card : sysroot::ListDir("/sys/class/drm")) {
    // Only "card" followed by one or more digits names a card, which leaves out connector entries
    // such as card0-DP-1 and any other entries.
    if (card.size() < 5 || card.rfind("card", 0) != 0 ||
        card.find_first_not_of("0123456789", 4) != std::string::npos) {
      continue;
    }
    const std::string dev = "/sys/class/drm/" + card + "/device";
    std::string driver = sysroot::LinkBaseName(dev + "/driver");
    std::string vendor = HexId(dev + "/vendor");
    std::string device = HexId(dev + "/device");
    std::string description;
    // Description falls back in order: the pci.ids name, then "PCI display adapter vvvv:dddd" with
    // the driver appended, then the driver name, then the card name.
    if (!vendor.empty() && !device.empty()) description = PciIdsName(vendor, device);
    if (description.empty() && !vendor.empty() && !device.empty()) {
      description = "PCI display adapter " + vendor + ":" + device;
      if (!driver.empty()) description += " (" + driver + ")";
    }
    if (description.empty()) description = driver.empty() ? card : driver;
    out->push_back({{"Description", Text(description)},
                    {"AdapterRAM", AdapterMemory(dev)},
                    {"MaxRefreshRate", MaxRefreshRate(card)}});
  }
}

// --- Win32_PhysicalMemory: SMBIOS type-17 structures of installed modules.
std::uint32_t Le(const std::string& raw, std::size_t offset, int bytes) {
  std::uint32_t v = 0;
  // Reads little-endian, so bytes 0x34 0x12 give 0x1234; callers must ensure offset + bytes lies
  // within raw.
  for (int i = bytes - 1; i >= 0; --i) {
    v = (v << 8) | static_cast<unsigned char>(raw[offset + static_cast<std::size_t>(i)]);
  }
  return v;
}

void PhysicalMemory(std::vector<Instance>* out) {
  for (const std::string& entry : sysroot::ListDir("/sys/firmware/dmi/entries")) {
    // Entries named "17-<n>" hold type-17 structures, and the tag reuses n: "17-3" becomes
    // "Physical Memory 3".
    if (entry.rfind("17-", 0) != 0) continue;
    std::string raw;
    if (!sysroot::ReadFile("/sys/firmware/dmi/entries/" + entry + "/raw", &raw)) continue;
    MemoryDevice module;
    // Empty slots and short or malformed structures add no instance.
    if (!ParseMemoryDevice(raw, &module)) continue;
    out->push_back({{"Tag", Text("Physical Memory " + entry.substr(3))},
                    {"Capacity", module.capacity_known ? UInt64(module.capacity) : Null()},
                    {"Speed", module.speed ? UInt32(module.speed) : Null()}});
  }
}

// --- Win32_DiskDrive: whole disks backed by a device.
void DiskDrives(std::vector<Instance>* out) {
  static const char* const kSkipped[] = {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd"};
  for (const std::string& name : sysroot::ListDir("/sys/block")) {
    bool skip = false;
    for (const char* prefix : kSkipped) skip = skip || name.rfind(prefix, 0) == 0;
    const std::string block = "/sys/block/" + name;
    std::string hidden;
    // A block device without a device directory gives no instance.
    if (skip || !sysroot::IsDir(block + "/device")) continue;
    if (sysroot::ReadLine(block + "/hidden", &hidden) && hidden == "1") continue;
    std::string model, vendor;
    sysroot::ReadLine(block + "/device/model", &model);
    sysroot::ReadLine(block + "/device/vendor", &vendor);
    model = sysroot::Trim(model);
    vendor = sysroot::Trim(vendor);
    std::string caption = model;
    // The vendor is put in front unless it is "ATA" or the model already starts with it: vendor
    // "Foo" and model "Bar 1TB" give "Foo Bar 1TB", and model "Foo Bar" stays as it is.
    if (!vendor.empty() && vendor != "ATA" && !model.empty() && model.rfind(vendor, 0) != 0) {
      caption = vendor + " " + model;
    }
    if (caption.empty()) {
      std::string driver = sysroot::LinkBaseName(block + "/device/driver");
      caption = driver.empty() ? name : name + " (" + driver + ")";
    }
    out->push_back({{"Caption", Text(caption)}});
  }
}

// --- Win32_BaseBoard: the DMI board identity.
void BaseBoards(std::vector<Instance>* out) {
  const std::string id = "/sys/class/dmi/id";
  // Without the DMI directory there is no instance; with it there is exactly one, and each
  // unreadable file becomes a null property.
  if (!sysroot::IsDir(id)) return;
  out->push_back({{"Product", TextFile(id + "/board_name")},
                  {"Manufacturer", TextFile(id + "/board_vendor")},
                  {"SerialNumber", TextFile(id + "/board_serial")}});
}

// --- Win32_OperatingSystem: host name and os-release.
std::string OsReleaseValue(const std::string& content, const std::string& key) {
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string raw = sysroot::Trim(line.substr(key.size() + 1));
    std::string value;
    // A leading quote makes the value end at the matching quote. Backslash escapes apply to
    // double-quoted and unquoted values but not to single-quoted ones, so "Foo \"X\" 1" gives Foo
    // "X" 1.
    char quote = (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) ? raw[0] : 0;
    for (std::size_t i = quote ? 1 : 0; i < raw.size(); ++i) {
      if (quote && raw[i] == quote) break;
      if (raw[i] == '\\' && i + 1 < raw.size() && quote != '\'') ++i;
      value.push_back(raw[i]);
    }
    return value;
  }
  return std::string();
}

void OperatingSystems(std::vector<Instance>* out) {
  Value host = TextFile("/proc/sys/kernel/hostname");
  // /etc/hostname is read only when the kernel's host name cannot be.
  if (host.kind == Value::kNull) host = TextFile("/etc/hostname");
  std::string content, caption;
  if (sysroot::ReadFile("/etc/os-release", &content) ||
      sysroot::ReadFile("/usr/lib/os-release", &content)) {
    caption = OsReleaseValue(content, "PRETTY_NAME");
    if (caption.empty()) caption = OsReleaseValue(content, "NAME");
  }
  // "Linux" is the caption when neither os-release file gives PRETTY_NAME or NAME.
  if (caption.empty()) caption = "Linux";
  out->push_back({{"CSName", host}, {"Caption", Text(caption)}});
}

}  // namespace

std::vector<unsigned> EdidRefreshRates(const std::string& edid) {
  std::vector<unsigned> rates;
  static const unsigned char kHeader[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  // The block must be at least 128 bytes long and begin with the fixed EDID header, or no rates
  // are returned.
  if (edid.size() < 128 || edid.compare(0, 8, reinterpret_cast<const char*>(kHeader), 8) != 0) {
    return rates;
  }
  // Visits the four 18-byte descriptors at 54, 72, 90 and 108; a zero pixel clock marks a
  // descriptor that holds no timing.
  for (std::size_t offset = 54; offset + 18 <= 126; offset += 18) {
    std::uint32_t clock = Le(edid, offset, 2);  // units of 10 kHz; 0: not a timing
    if (clock == 0) continue;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(edid[offset + i]); };
    // Each total is active plus blanking, each a 12-bit value whose high nibble sits in byte 4
    // (horizontal) or byte 7 (vertical).
    std::uint32_t h = b(2) + ((b(4) & 0xF0u) << 4) + b(3) + ((b(4) & 0x0Fu) << 8);
    std::uint32_t v = b(5) + ((b(7) & 0xF0u) << 4) + b(6) + ((b(7) & 0x0Fu) << 8);
    if (h == 0 || v == 0) continue;
    // Example: clock 14850, h 2200 and v 1125 give 148500000 / 2475000 = 60.0, which rounds to 60.
    double hz = clock * 10000.0 / (static_cast<double>(h) * v);
    rates.push_back(static_cast<unsigned>(hz + 0.5));
  }
  return rates;
}

bool ParseMemoryDevice(const std::string& raw, MemoryDevice* device) {
  // Byte 0 is the structure type and byte 1 its formatted length; both must be readable and the
  // length must fit in raw.
  if (raw.size() < 0x15 || static_cast<unsigned char>(raw[0]) != 17) return false;
  std::size_t length = static_cast<unsigned char>(raw[1]);
  if (length < 0x15 || raw.size() < length) return false;
  std::uint32_t size = Le(raw, 0x0C, 2);
  if (size == 0) return false;  // empty slot
  *device = MemoryDevice();
  // A size of 0x7FFF in a structure long enough for it defers to the 31-bit MiB count at 0x1C; a
  // size of 0xFFFF leaves the capacity unknown.
  if (size == 0x7FFF && length >= 0x20) {
    device->capacity_known = true;
    device->capacity = static_cast<std::uint64_t>(Le(raw, 0x1C, 4) & 0x7FFFFFFFu) << 20;
  } else if (size != 0xFFFF) {
    device->capacity_known = true;
    // Bit 0x8000 selects KiB instead of MiB: 0x2000 gives 8192 MiB, or 8589934592 bytes, and
    // 0x8200 gives 512 KiB.
    device->capacity = (size & 0x8000) ? static_cast<std::uint64_t>(size & 0x7FFF) << 10
                                       : static_cast<std::uint64_t>(size) << 20;
  }
  if (length >= 0x17) {
    device->speed = Le(raw, 0x15, 2);
    // A speed of 0xFFFF defers to the 32-bit field at 0x54 when the structure reaches it,
    // otherwise the speed stays 0 for unknown.
    if (device->speed == 0xFFFF) device->speed = length >= 0x58 ? Le(raw, 0x54, 4) : 0;
  }
  return true;
}

// Appends without clearing instances; a known class for which nothing is found still returns true.
bool CollectInstances(const std::string& class_name, std::vector<Instance>* instances) {
  const std::string name = Lower(class_name);
  if (name == "win32_processor") {
    Processors(instances);
  } else if (name == "win32_videocontroller") {
    VideoControllers(instances);
  } else if (name == "win32_physicalmemory") {
    PhysicalMemory(instances);
  } else if (name == "win32_diskdrive") {
    DiskDrives(instances);
  } else if (name == "win32_baseboard") {
    BaseBoards(instances);
  } else if (name == "win32_operatingsystem") {
    OperatingSystems(instances);
  } else {
    return false;
  }
  return true;
}

}  // namespace wmi
