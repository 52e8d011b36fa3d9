// Adapter information (GetAdaptersInfo) from /sys/class/net and getifaddrs.
//
// Every interface of /sys/class/net is one record, in interface-index order:
// AdapterName and Description are the interface name; Type is
// MIB_IF_TYPE_ETHERNET (6) for Ethernet (ARPHRD_ETHER), IF_TYPE_IEEE80211
// (71) when that interface is wireless, MIB_IF_TYPE_PPP (23),
// MIB_IF_TYPE_LOOPBACK (24), MIB_IF_TYPE_OTHER (1) for anything else;
// Address / AddressLength the hardware address; IpAddressList the IPv4
// addresses with their masks, "0.0.0.0" when there is none.
//
// In test builds the environment variable QUORVEX_SYSFS_NET names a
// fixture folder used in place of /sys/class/net; there each adapter's IPv4
// addresses are the "address mask" lines of its "ipv4" file instead of
// getifaddrs's.
#pragma once

#include <ctime>

#include "win32/base/win_types.h"
#include "win32/fileapi/last_error.h"

constexpr size_t MAX_ADAPTER_NAME_LENGTH = 256;
constexpr size_t MAX_ADAPTER_DESCRIPTION_LENGTH = 128;
constexpr size_t MAX_ADAPTER_ADDRESS_LENGTH = 8;

constexpr UINT MIB_IF_TYPE_OTHER = 1;
constexpr UINT MIB_IF_TYPE_ETHERNET = 6;
constexpr UINT MIB_IF_TYPE_PPP = 23;
constexpr UINT MIB_IF_TYPE_LOOPBACK = 24;
constexpr UINT IF_TYPE_IEEE80211 = 71;

struct IP_ADDRESS_STRING {
  char String[16];
};
using IP_MASK_STRING = IP_ADDRESS_STRING;

struct IP_ADDR_STRING {
  IP_ADDR_STRING* Next;
  IP_ADDRESS_STRING IpAddress;
  IP_MASK_STRING IpMask;
  DWORD Context;
};

struct IP_ADAPTER_INFO {
  IP_ADAPTER_INFO* Next;
  DWORD ComboIndex;
  char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
  char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
  UINT AddressLength;
  BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
  DWORD Index;
  UINT Type;
  UINT DhcpEnabled;
  IP_ADDR_STRING* CurrentIpAddress;
  IP_ADDR_STRING IpAddressList;
  IP_ADDR_STRING GatewayList;
  IP_ADDR_STRING DhcpServer;
  BOOL HaveWins;
  IP_ADDR_STRING PrimaryWinsServer;
  IP_ADDR_STRING SecondaryWinsServer;
  time_t LeaseObtained;
  time_t LeaseExpires;
};
using PIP_ADAPTER_INFO = IP_ADAPTER_INFO*;
using PULONG = ULONG*;

// ERROR_SUCCESS with the list in `info` (records and their extra addresses
// all inside the buffer); ERROR_BUFFER_OVERFLOW with the needed size in
// *size when `info` is null or the buffer is too small; ERROR_NO_DATA when
// there are no adapters; ERROR_INVALID_PARAMETER when `size` is null.
DWORD GetAdaptersInfo(PIP_ADAPTER_INFO info, PULONG size);
