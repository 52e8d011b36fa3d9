// Adapter records from /sys/class/net (a fixture folder here) and the two
// MAC rules built on them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "test_env.h"
#include "test_files.h"
#include "utils/SystemInfo.h"
#include "win32/net/adapters.h"

using qvxtest::MakeDirs;
using qvxtest::ScopedEnv;
using qvxtest::TempDir;
using qvxtest::WriteFile;

namespace {

struct Fixture {
  TempDir dir;
  // `ipv4`: "address mask" lines, the adapter's IPv4 addresses.
  void Add(const std::string& name, int arphrd, const std::string& address, int index,
           const std::string& marker = "", const std::string& ipv4 = "") {
    // Each adapter is a folder named after the interface, holding the one-value files that the
    // adapter code reads.
    std::string path = dir.Sub(name);
    MakeDirs(path);
    if (!ipv4.empty()) WriteFile(path + "/ipv4", ipv4);
    WriteFile(path + "/type", std::to_string(arphrd) + "\n");
    WriteFile(path + "/address", address + "\n");
    // The length comes from the colon-separated text: "02:00:00:00:00:01" has 17 characters, and
    // (17 + 1) / 3 gives 6. An empty address gives 0.
    WriteFile(path + "/addr_len", std::to_string(address.empty() ? 0 : (address.size() + 1) / 3) + "\n");
    WriteFile(path + "/ifindex", std::to_string(index) + "\n");
    // There are three separate ways to mark an interface as wireless: a wireless folder, a
    // phy80211 folder, or DEVTYPE=wlan in uevent. The test below expects each of them to turn kind
    // 1 into type 71.
    if (marker == "wireless") MakeDirs(path + "/wireless");
    if (marker == "phy80211") MakeDirs(path + "/phy80211");
    if (marker == "uevent") WriteFile(path + "/uevent", "DEVTYPE=wlan\nINTERFACE=" + name + "\n");
  }
};

// This uses the two-call pattern. A null buffer reports the size needed, then a buffer of that
// size is filled. Each record on the Next chain is copied into the returned vector.
std::vector<IP_ADAPTER_INFO> Records() {
  ULONG size = 0;
  EXPECT_EQ(GetAdaptersInfo(nullptr, &size), ERROR_BUFFER_OVERFLOW);
  // Dividing and then adding one element rounds up, so the buffer holds at least `size` bytes.
  // This matters when `size` is not a whole number of records.
  std::unique_ptr<IP_ADAPTER_INFO[]> buffer(new IP_ADAPTER_INFO[size / sizeof(IP_ADAPTER_INFO) + 1]);
  EXPECT_EQ(GetAdaptersInfo(buffer.get(), &size), ERROR_SUCCESS);
  std::vector<IP_ADAPTER_INFO> out;
  for (IP_ADAPTER_INFO* a = buffer.get(); a; a = a->Next) out.push_back(*a);
  return out;
}

}  // namespace

// Records come back in ifindex order, not in the order the folders were made. That is why "lo",
// added last with index 1, is expected first. An empty address text gives an address length of 0.
TEST(Adapters, TypesFromTheInterfaceKind) {
  Fixture fx;
  fx.Add("eth7", 1, "02:00:00:00:00:01", 2);
  fx.Add("wlan0", 1, "02:00:00:00:00:02", 3, "wireless");
  fx.Add("wlp2s0", 1, "02:00:00:00:00:03", 4, "phy80211");
  fx.Add("wlx1", 1, "02:00:00:00:00:04", 5, "uevent");
  fx.Add("ppp0", 512, "", 6);
  fx.Add("lo", 772, "00:00:00:00:00:00", 1);
  fx.Add("tun0", 65534, "", 7);
  ScopedEnv env("QUORVEX_SYSFS_NET", fx.dir.path().c_str());
  std::vector<IP_ADAPTER_INFO> records = Records();
  ASSERT_EQ(records.size(), 7u);
  struct Expect {
    const char* name;
    UINT type;
    UINT length;
  } expected[] = {{"lo", 24, 6},     {"eth7", 6, 6}, {"wlan0", 71, 6}, {"wlp2s0", 71, 6},
                  {"wlx1", 71, 6},   {"ppp0", 23, 0}, {"tun0", 1, 0}};
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_STREQ(records[i].AdapterName, expected[i].name);
    EXPECT_STREQ(records[i].Description, expected[i].name);
    EXPECT_EQ(records[i].Type, expected[i].type) << expected[i].name;
    EXPECT_EQ(records[i].AddressLength, expected[i].length) << expected[i].name;
  }
  // records[1] is eth7 (index 2). Its last MAC byte is parsed from the text "01".
  EXPECT_EQ(records[1].Address[5], 0x01);
  // An adapter without an ipv4 file still gets one address entry.
  EXPECT_STREQ(records[1].IpAddressList.IpAddress.String, "0.0.0.0");  // eth7 has no address
}

// A null size pointer is rejected outright. A size too small for two records gives
// ERROR_BUFFER_OVERFLOW and sets `size` to exactly two records, because neither adapter has extra
// addresses.
TEST(Adapters, BufferRules) {
  Fixture fx;
  fx.Add("eth7", 1, "02:00:00:00:00:01", 2);
  fx.Add("eth8", 1, "02:00:00:00:00:02", 3);
  ScopedEnv env("QUORVEX_SYSFS_NET", fx.dir.path().c_str());
  EXPECT_EQ(GetAdaptersInfo(nullptr, nullptr), ERROR_INVALID_PARAMETER);
  // The test expects this size to be below two records.
  ULONG size = 648;  // the client's first guess
  std::unique_ptr<IP_ADAPTER_INFO[]> small(new IP_ADAPTER_INFO[1]);
  EXPECT_EQ(GetAdaptersInfo(small.get(), &size), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, 2 * sizeof(IP_ADAPTER_INFO));
  std::unique_ptr<IP_ADAPTER_INFO[]> fits(new IP_ADAPTER_INFO[2]);
  EXPECT_EQ(GetAdaptersInfo(fits.get(), &size), ERROR_SUCCESS);
  // On success the Next links point into the caller's own buffer.
  EXPECT_EQ(fits[0].Next, &fits[1]);
  EXPECT_EQ(fits[1].Next, nullptr);

  TempDir empty;
  ScopedEnv none("QUORVEX_SYSFS_NET", empty.path().c_str());
  // With no adapter folders the call reports ERROR_NO_DATA, even though the buffer is large
  // enough.
  EXPECT_EQ(GetAdaptersInfo(fits.get(), &size), ERROR_NO_DATA);
}

// The first address is stored in the record's own IpAddressList. The second is an extra
// IP_ADDR_STRING placed after both records, and the reported size counts it.
TEST(Adapters, AddressesOfAnAdapter) {
  Fixture fx;
  fx.Add("eth7", 1, "02:00:00:00:00:01", 2, "", "192.168.7.20 255.255.255.0\n10.1.2.3 255.0.0.0\n");
  fx.Add("eth8", 1, "02:00:00:00:00:02", 3);
  ScopedEnv env("QUORVEX_SYSFS_NET", fx.dir.path().c_str());
  // The further addresses live in the same buffer, after the records.
  ULONG size = 0;
  ASSERT_EQ(GetAdaptersInfo(nullptr, &size), ERROR_BUFFER_OVERFLOW);
  // The size is taken as raw bytes because it covers the records plus the extra address entry, not
  // a whole number of records.
  std::vector<unsigned char> buffer(size);
  auto* records = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
  ASSERT_EQ(GetAdaptersInfo(records, &size), ERROR_SUCCESS);
  ASSERT_EQ(records[0].Next, &records[1]);
  ASSERT_EQ(records[1].Next, nullptr);
  const IP_ADDR_STRING& first = records[0].IpAddressList;
  // The lines of the ipv4 file keep their order: the first line becomes the record's own entry.
  EXPECT_STREQ(first.IpAddress.String, "192.168.7.20");
  EXPECT_STREQ(first.IpMask.String, "255.255.255.0");
  ASSERT_NE(first.Next, nullptr);
  EXPECT_STREQ(first.Next->IpAddress.String, "10.1.2.3");
  EXPECT_STREQ(first.Next->IpMask.String, "255.0.0.0");
  EXPECT_EQ(first.Next->Next, nullptr);
  EXPECT_STREQ(records[1].IpAddressList.IpAddress.String, "0.0.0.0");
  EXPECT_EQ(records[1].IpAddressList.Next, nullptr);
}

// The settings list only appends, and it only takes adapters that have both a MAC and an IPv4
// address. So ppp9, which has an address but no MAC, is left out. MACs are written as 12 lowercase
// hex digits without colons.
TEST(Adapters, WifiOnlyMachineGivesBothMacs) {
  Fixture fx;
  fx.Add("wlan3", 1, "aa:bb:cc:00:11:22", 2, "wireless", "192.168.1.23 255.255.255.0\n");
  fx.Add("ppp9", 512, "", 3, "", "10.64.0.2 255.255.255.255\n");
  ScopedEnv env("QUORVEX_SYSFS_NET", fx.dir.path().c_str());

  std::vector<std::string> descriptions{"x"}, macs{"x"}, ips{"x"};
  EXPECT_TRUE(GetNetworkAdapters(descriptions, macs, ips));
  EXPECT_EQ(macs, (std::vector<std::string>{"x", "aabbcc001122"}));  // lists are extended
  EXPECT_EQ(descriptions, (std::vector<std::string>{"x", "wlan3"}));
  EXPECT_EQ(ips, (std::vector<std::string>{"x", "192.168.1.23"}));

  std::string mac = "untouched";
  // With no Ethernet adapter, the client MAC falls back to the Wi-Fi one.
  EXPECT_TRUE(GetMacAddress(mac));
  EXPECT_EQ(mac, "aabbcc001122");
}

// The settings list drops the unplugged Ethernet adapter because it has no IPv4 address. The
// client MAC still picks that Ethernet adapter over the connected Wi-Fi.
TEST(Adapters, SettingsMacNeedsAnAddressClientMacPrefersEthernet) {
  Fixture fx;
  fx.Add("eth9", 1, "02:00:00:00:00:09", 2);                                  // Ethernet, unplugged
  fx.Add("wlan3", 1, "aa:bb:cc:00:11:22", 3, "wireless", "192.168.1.23 255.255.255.0\n");  // Wi-Fi, connected
  ScopedEnv env("QUORVEX_SYSFS_NET", fx.dir.path().c_str());
  std::vector<std::string> descriptions, macs, ips;
  EXPECT_TRUE(GetNetworkAdapters(descriptions, macs, ips));
  EXPECT_EQ(macs, (std::vector<std::string>{"aabbcc001122"}));
  std::string mac;
  EXPECT_TRUE(GetMacAddress(mac));
  EXPECT_EQ(mac, "020000000009");
}

// Loopback is excluded, ppp0 has no MAC, and eth7 has no IPv4 address. The list therefore stays
// empty and the call returns false.
TEST(Adapters, NoUsableAdapter) {
  Fixture fx;
  fx.Add("lo", 772, "00:00:00:00:00:00", 1);
  fx.Add("ppp0", 512, "", 2);
  fx.Add("eth7", 1, "02:00:00:00:00:01", 3);  // no IPv4 address: settings rule skips it
  ScopedEnv env("QUORVEX_SYSFS_NET", fx.dir.path().c_str());
  std::vector<std::string> descriptions, macs, ips;
  EXPECT_FALSE(GetNetworkAdapters(descriptions, macs, ips));
  EXPECT_TRUE(macs.empty());

  Fixture only_loopback;
  only_loopback.Add("lo", 772, "00:00:00:00:00:00", 1);
  // This second override points at a folder that has only loopback.
  ScopedEnv env2("QUORVEX_SYSFS_NET", only_loopback.dir.path().c_str());
  std::string mac = "untouched";
  EXPECT_FALSE(GetMacAddress(mac));
  // On failure the output string keeps its old value.
  EXPECT_EQ(mac, "untouched");
}

TEST(Adapters, RealMachineListsLoopback) {
  // A null value clears the override, so this test reads the host's real interfaces and needs a
  // loopback adapter there.
  ScopedEnv env("QUORVEX_SYSFS_NET", nullptr);
  bool loopback = false;
  for (const IP_ADAPTER_INFO& a : Records()) {
    if (std::string(a.AdapterName) == "lo") {
      loopback = true;
      EXPECT_EQ(a.Type, MIB_IF_TYPE_LOOPBACK);
      EXPECT_STREQ(a.IpAddressList.IpAddress.String, "127.0.0.1");
    }
  }
  EXPECT_TRUE(loopback);
}
