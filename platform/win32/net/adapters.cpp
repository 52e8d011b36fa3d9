/*
 * Builds the GetAdaptersInfo result on Linux. ListAdapters reads each entry of /sys/class/net, or
 * of the test fixture folder, for its index, ARPHRD type and hardware address. It takes IPv4
 * addresses from getifaddrs, or from each fixture adapter's ipv4 file, then sorts the adapters by
 * index and then by name. GetAdaptersInfo sizes the output and, when the buffer fits, lays out the
 * records as an array. After that array comes a spare area holding each adapter's second and later
 * IPv4 addresses, linked through Next pointers, all inside the caller's buffer.
 */
#include "win32/net/adapters.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct Ipv4 {
  std::string address;
  std::string mask;
};

struct Adapter {
  std::string name;
  DWORD index = 0;
  UINT type = MIB_IF_TYPE_OTHER;
  std::vector<BYTE> address;
  std::vector<Ipv4> ipv4;
};

constexpr char kSysfsNet[] = "/sys/class/net";

// Tests point the adapter list at a fixture folder laid out like
// /sys/class/net, whose adapters also carry their IPv4 addresses.
std::string FixtureRoot() {
#if QUORVEX_TEST_HOOKS
  const char* root = std::getenv("QUORVEX_SYSFS_NET");
  // This is read only in builds with test hooks. An unset or empty value falls back to the real
  // sysfs folder.
  if (root != nullptr && root[0] != '\0') return root;
#endif
  return std::string();
}

std::string NetRoot() {
  std::string fixture = FixtureRoot();
  return fixture.empty() ? kSysfsNet : fixture;
}

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool IsWireless(const std::string& dir) {
  // An Ethernet-typed interface counts as wireless when sysfs shows a wireless or phy80211 entry
  // for it, or when its uevent file has the line DEVTYPE=wlan.
  if (Exists(dir + "/wireless") || Exists(dir + "/phy80211")) return true;
  std::ifstream uevent(dir + "/uevent");
  std::string line;
  while (std::getline(uevent, line)) {
    if (line == "DEVTYPE=wlan") return true;
  }
  return false;
}

// Parses colon-separated hex bytes such as "aa:bb:cc:dd:ee:ff". It stops at text that is not hex,
// at a value above 0xFF, or at MAX_ADAPTER_ADDRESS_LENGTH (8) bytes, then trims the result to
// `length` from addr_len. A missing addr_len parses as 0, which gives an empty address.
std::vector<BYTE> ParseHardwareAddress(const std::string& text, size_t length) {
  std::vector<BYTE> out;
  size_t pos = 0;
  while (pos < text.size() && out.size() < MAX_ADAPTER_ADDRESS_LENGTH) {
    char* end = nullptr;
    unsigned long byte = std::strtoul(text.c_str() + pos, &end, 16);
    if (end == text.c_str() + pos || byte > 0xFF) break;
    out.push_back(static_cast<BYTE>(byte));
    pos = static_cast<size_t>(end - text.c_str());
    // Without a following colon the parse ends, so any text after the last byte is ignored.
    if (pos < text.size() && text[pos] == ':') ++pos;
    else break;
  }
  if (out.size() > length) out.resize(length);
  return out;
}

std::map<std::string, std::vector<Ipv4>> Ipv4ByInterface() {
  std::map<std::string, std::vector<Ipv4>> out;
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (struct ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || a->ifa_name == nullptr) continue;
    std::string name = a->ifa_name;
    name = name.substr(0, name.find(':'));  // "eth0:1" is an address label of eth0
    char address[INET_ADDRSTRLEN] = {};
    char mask[INET_ADDRSTRLEN] = "0.0.0.0";
    ::inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(a->ifa_addr)->sin_addr, address,
                sizeof(address));
    if (a->ifa_netmask != nullptr) {
      ::inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(a->ifa_netmask)->sin_addr, mask,
                  sizeof(mask));
    }
    out[name].push_back(Ipv4{address, mask});
  }
  ::freeifaddrs(list);
  return out;
}

// A fixture adapter's addresses: the lines "address mask" of its "ipv4"
// file.
std::vector<Ipv4> FixtureIpv4(const std::string& dir) {
  std::vector<Ipv4> out;
  std::ifstream in(dir + "/ipv4");
  Ipv4 ip;
  while (in >> ip.address >> ip.mask) out.push_back(ip);
  return out;
}

std::vector<Adapter> ListAdapters() {
  std::vector<Adapter> adapters;
  std::string root = NetRoot();
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) return adapters;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(dir)) {
    // Skips "." and ".." as well as any other name that starts with a dot.
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  const bool fixture = !FixtureRoot().empty();
  std::map<std::string, std::vector<Ipv4>> ipv4;
  // Real and fixture sources are never mixed: in a fixture run getifaddrs is not called at all.
  if (!fixture) ipv4 = Ipv4ByInterface();
  for (const std::string& name : names) {
    std::string path = root + "/" + name;
    std::string type_text = ReadLine(path + "/type");
    // An entry whose type file is missing or empty is not treated as an adapter.
    if (type_text.empty()) continue;
    Adapter a;
    a.name = name;
    // A missing ifindex reads as 0, which sorts that adapter first.
    a.index = static_cast<DWORD>(std::strtoul(ReadLine(path + "/ifindex").c_str(), nullptr, 10));
    switch (std::atoi(type_text.c_str())) {
      case ARPHRD_ETHER:
        a.type = IsWireless(path) ? IF_TYPE_IEEE80211 : MIB_IF_TYPE_ETHERNET;
        break;
      case ARPHRD_PPP:
        a.type = MIB_IF_TYPE_PPP;
        break;
      case ARPHRD_LOOPBACK:
        a.type = MIB_IF_TYPE_LOOPBACK;
        break;
      default:
        a.type = MIB_IF_TYPE_OTHER;
        break;
    }
    size_t length = static_cast<size_t>(std::strtoul(ReadLine(path + "/addr_len").c_str(), nullptr, 10));
    a.address = ParseHardwareAddress(ReadLine(path + "/address"), length);
    if (fixture) {
      a.ipv4 = FixtureIpv4(path);
    } else {
      auto found = ipv4.find(name);
      if (found != ipv4.end()) a.ipv4 = found->second;
    }
    adapters.push_back(a);
  }
  std::sort(adapters.begin(), adapters.end(), [](const Adapter& x, const Adapter& y) {
    // The name breaks ties between equal indexes, for example two fixture adapters without ifindex
    // files, so the order does not depend on readdir.
    return x.index != y.index ? x.index < y.index : x.name < y.name;
  });
  return adapters;
}

void CopyText(char* dest, size_t capacity, const std::string& text) {
  // Truncates to capacity - 1 characters and always writes the terminator. The capacity must
  // therefore be at least 1.
  size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

void SetAddress(IP_ADDR_STRING* entry, const Ipv4& ip) {
  std::memset(entry, 0, sizeof(*entry));
  CopyText(entry->IpAddress.String, sizeof(entry->IpAddress.String), ip.address);
  CopyText(entry->IpMask.String, sizeof(entry->IpMask.String), ip.mask);
}

}  // namespace

DWORD GetAdaptersInfo(PIP_ADAPTER_INFO info, PULONG size) {
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<Adapter> adapters = ListAdapters();
  if (adapters.empty()) return ERROR_NO_DATA;
  size_t extra = 0;
  // Each adapter's first address lives inside its own record, so only later addresses need spare
  // IP_ADDR_STRING slots. Adapters with 0, 1 and 3 addresses need 0 + 0 + 2 = 2 spares.
  for (const Adapter& a : adapters) extra += a.ipv4.size() > 1 ? a.ipv4.size() - 1 : 0;
  size_t needed = adapters.size() * sizeof(IP_ADAPTER_INFO) + extra * sizeof(IP_ADDR_STRING);
  // This is the size-query path: a null buffer or one smaller than needed only reports the size.
  if (info == nullptr || *size < needed) {
    *size = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }
  // Zeroing the whole area leaves every field not set below (DhcpEnabled, CurrentIpAddress,
  // HaveWins, the lease times and each last Next) at zero or null.
  std::memset(static_cast<void*>(info), 0, needed);
  // The spare slots start right after the last record. `spare` keeps advancing across adapters, so
  // each adapter's extra addresses are contiguous and never shared.
  IP_ADDR_STRING* spare = reinterpret_cast<IP_ADDR_STRING*>(info + adapters.size());
  for (size_t i = 0; i < adapters.size(); ++i) {
    const Adapter& a = adapters[i];
    IP_ADAPTER_INFO* record = info + i;
    record->Next = i + 1 < adapters.size() ? info + i + 1 : nullptr;
    record->ComboIndex = a.index;
    record->Index = a.index;
    CopyText(record->AdapterName, sizeof(record->AdapterName), a.name);
    CopyText(record->Description, sizeof(record->Description), a.name);
    record->AddressLength = static_cast<UINT>(a.address.size());
    std::copy(a.address.begin(), a.address.end(), record->Address);
    record->Type = a.type;
    SetAddress(&record->IpAddressList, a.ipv4.empty() ? Ipv4{"0.0.0.0", "0.0.0.0"} : a.ipv4[0]);
    IP_ADDR_STRING* last = &record->IpAddressList;
    for (size_t k = 1; k < a.ipv4.size(); ++k) {
      SetAddress(spare, a.ipv4[k]);
      last->Next = spare;
      last = spare++;
    }
    SetAddress(&record->GatewayList, Ipv4{"0.0.0.0", "0.0.0.0"});
    SetAddress(&record->DhcpServer, Ipv4{"0.0.0.0", "0.0.0.0"});
    SetAddress(&record->PrimaryWinsServer, Ipv4{"0.0.0.0", "0.0.0.0"});
    SetAddress(&record->SecondaryWinsServer, Ipv4{"0.0.0.0", "0.0.0.0"});
  }
  *size = static_cast<ULONG>(needed);
  return ERROR_SUCCESS;
}
