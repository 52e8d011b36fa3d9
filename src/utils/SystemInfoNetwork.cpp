// Network adapters: the settings MAC and the client-information MAC.
#include "utils/SystemInfo.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "win32/net/adapters.h"

namespace {

constexpr ULONG kFirstBufferSize = 648;

// The adapter list in `storage`, asked once more with the size that the
// first call reports when it does not fit; null on failure.
IP_ADAPTER_INFO* LoadAdapters(std::unique_ptr<IP_ADAPTER_INFO[]>& storage) {
  auto allocate = [&storage](ULONG bytes) {
    size_t count = (bytes + sizeof(IP_ADAPTER_INFO) - 1) / sizeof(IP_ADAPTER_INFO);
    storage.reset(new IP_ADAPTER_INFO[count == 0 ? 1 : count]());
  };
  // The first buffer holds 648 bytes, as a fixed first guess.
  ULONG size = kFirstBufferSize;
  allocate(size);
  DWORD rc = GetAdaptersInfo(storage.get(), &size);
  if (rc == ERROR_BUFFER_OVERFLOW) {
    allocate(size);
    rc = GetAdaptersInfo(storage.get(), &size);
  }
  return rc == ERROR_SUCCESS ? storage.get() : nullptr;
}

std::string MacText(const IP_ADAPTER_INFO& adapter) {
  char text[16];
  std::snprintf(text, sizeof(text), "%02x%02x%02x%02x%02x%02x", adapter.Address[0],
                adapter.Address[1], adapter.Address[2], adapter.Address[3], adapter.Address[4],
                adapter.Address[5]);
  return text;
}

}  // namespace

bool GetNetworkAdapters(std::vector<std::string>& descriptions, std::vector<std::string>& macs,
                        std::vector<std::string>& ips) {
  std::unique_ptr<IP_ADAPTER_INFO[]> storage;
  IP_ADAPTER_INFO* list = LoadAdapters(storage);
  if (list == nullptr) return false;
  bool taken = false;
  for (IP_ADAPTER_INFO* adapter = list; adapter != nullptr; adapter = adapter->Next) {
    // Ethernet 6, Wi-Fi 71 and PPP 23 all have both bits of 6; loopback 24 not.
    if ((adapter->Type & 6) != 6 || adapter->AddressLength != 6) continue;
    if (std::strcmp(adapter->IpAddressList.IpAddress.String, "0.0.0.0") == 0) continue;
    macs.push_back(MacText(*adapter));
    descriptions.push_back(adapter->Description);
    ips.push_back(adapter->IpAddressList.IpAddress.String);
    taken = true;
  }
  return taken;
}

bool GetMacAddress(std::string& mac) {
  std::unique_ptr<IP_ADAPTER_INFO[]> storage;
  IP_ADAPTER_INFO* list = LoadAdapters(storage);
  if (list == nullptr) return false;
  for (UINT wanted : {MIB_IF_TYPE_ETHERNET, IF_TYPE_IEEE80211}) {
    for (IP_ADAPTER_INFO* adapter = list; adapter != nullptr; adapter = adapter->Next) {
      if (adapter->Type == wanted && adapter->AddressLength == 6) {
        mac = MacText(*adapter);
        return true;
      }
    }
  }
  return false;
}
