// The WMI stand-in and the memory and disk calls beside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory_fixture.h"
#include "test_env.h"
#include "test_files.h"
#include "win32/wmi/system_status.h"
#include "win32/wmi/wbem.h"
#include "win32/wmi/wmi_classes.h"

using inventory_test::kWorkstation;
using qvxtest::ReadFile;
using qvxtest::ScopedEnv;

namespace {

// The environment members are set before SetUp runs, so the connection reads the sample system
// root kWorkstation. SetUp connects to ROOT\CIMV2 through the locator, and TearDown releases
// whatever SetUp obtained. The failure variable is given nullptr here; its value "connect" makes
// ConnectServer fail in the test further down.
class Wmi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<void**>(&locator_)),
              S_OK);
    BSTR ns = SysAllocString(L"ROOT\\CIMV2");
    ASSERT_EQ(locator_->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                      &services_),
              WBEM_S_NO_ERROR);
    SysFreeString(ns);
  }
  void TearDown() override {
    if (services_) services_->Release();
    if (locator_) locator_->Release();
  }
  // Wraps ExecQuery and frees both BSTRs after the call. The tests expect *result to be left null
  // when a query is refused.
  HRESULT Query(const wchar_t* language, const wchar_t* query, IEnumWbemClassObject** result) {
    BSTR l = SysAllocString(language), q = SysAllocString(query);
    HRESULT hr = services_->ExecQuery(l, q, WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, result);
    SysFreeString(l);
    SysFreeString(q);
    return hr;
  }
  // Pulls one object at a time until Next delivers none, and that end must come with WBEM_S_FALSE.
  // The caller owns every returned reference and gives them back through ReleaseAll.
  std::vector<IWbemClassObject*> All(const wchar_t* query) {
    std::vector<IWbemClassObject*> objects;
    IEnumWbemClassObject* e = nullptr;
    EXPECT_EQ(Query(L"WQL", query, &e), WBEM_S_NO_ERROR);
    if (!e) return objects;
    for (;;) {
      IWbemClassObject* o = nullptr;
      ULONG n = 0;
      HRESULT hr = e->Next(WBEM_INFINITE, 1, &o, &n);
      if (n == 0) {
        EXPECT_EQ(hr, WBEM_S_FALSE);
        break;
      }
      objects.push_back(o);
    }
    e->Release();
    return objects;
  }
  static void ReleaseAll(std::vector<IWbemClassObject*>& objects) {
    for (auto* o : objects) o->Release();
    objects.clear();
  }

  ScopedEnv root_{"QUORVEX_SYSROOT", kWorkstation.c_str()};
  ScopedEnv no_failures_{"QUORVEX_WMI_FAIL", nullptr};
  IWbemLocator* locator_ = nullptr;
  IWbemServices* services_ = nullptr;
};

}  // namespace

TEST_F(Wmi, QueriesThatAreNotUnderstood) {
  IEnumWbemClassObject* e = nullptr;
  // Only WQL is accepted as a language. A missing property list, a where clause and an unknown
  // class are each refused with their own code.
  EXPECT_EQ(Query(L"SQL", L"Select * from Win32_Processor", &e), WBEM_E_INVALID_QUERY_TYPE);
  EXPECT_EQ(Query(L"WQL", L"Select from Win32_Processor", &e), WBEM_E_INVALID_QUERY);
  EXPECT_EQ(Query(L"WQL", L"Select * from Win32_Processor where 1", &e), WBEM_E_INVALID_QUERY);
  EXPECT_EQ(Query(L"WQL", L"Select * from Win32_Fan", &e), WBEM_E_INVALID_CLASS);
  EXPECT_EQ(e, nullptr);
  // The language, the keywords and the class name match in any case, and a named property list is
  // accepted.
  EXPECT_EQ(Query(L"wql", L"SELECT Name, Caption FROM win32_processor", &e), WBEM_S_NO_ERROR);
  ASSERT_NE(e, nullptr);
  e->Release();
}

TEST_F(Wmi, PropertyNamesIgnoreCaseAndValuesHaveWmiTypes) {
  auto memory = All(L"Select * from Win32_PhysicalMemory");
  ASSERT_EQ(memory.size(), 2u);
  VARIANT v;
  VariantInit(&v);
  CIMTYPE type = 0;
  ASSERT_EQ(memory[0]->Get(L"capacity", 0, &v, &type, nullptr), WBEM_S_NO_ERROR);
  EXPECT_EQ(v.vt, VT_BSTR);  // 64-bit numbers come as text
  // The CIM type is still reported as CIM_UINT64 although the variant holds text. 17179869184
  // bytes is 16 × 2^30.
  EXPECT_EQ(type, CIM_UINT64);
  EXPECT_STREQ(v.bstrVal, L"17179869184");
  VariantClear(&v);
  ASSERT_EQ(memory[0]->Get(L"SPEED", 0, &v, &type, nullptr), WBEM_S_NO_ERROR);
  EXPECT_EQ(v.vt, VT_UI4);
  EXPECT_EQ(v.ulVal, 3200u);
  // Converts the variant in place, from VT_UI4 3200 to the text "3200".
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_STREQ(v.bstrVal, L"3200");
  VariantClear(&v);
  // A property the class does not have gives WBEM_E_NOT_FOUND.
  EXPECT_EQ(memory[0]->Get(L"Manufacturer", 0, &v, nullptr, nullptr), WBEM_E_NOT_FOUND);
  ReleaseAll(memory);

  auto gpus = All(L"Select * from Win32_VideoController");
  ASSERT_EQ(gpus.size(), 3u);
  ASSERT_EQ(gpus[1]->Get(L"MaxRefreshRate", 0, &v, nullptr, nullptr), WBEM_S_NO_ERROR);
  // A property with no value comes back as VT_NULL, and converting it to text gives a type
  // mismatch.
  EXPECT_EQ(v.vt, VT_NULL);
  VARIANT text;
  VariantInit(&text);
  EXPECT_EQ(VariantChangeType(&text, &v, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  ReleaseAll(gpus);
}

TEST_F(Wmi, ResetStartsTheObjectsAgain) {
  IEnumWbemClassObject* e = nullptr;
  ASSERT_EQ(Query(L"WQL", L"Select * from Win32_DiskDrive", &e), WBEM_S_NO_ERROR);
  IWbemClassObject* objects[5] = {};
  ULONG n = 0;
  // Asking for 5 of the 3 disks returns the 3 with WBEM_S_FALSE, and the next call returns none.
  // After Reset, asking for 2 gets the full count, so the result is WBEM_S_NO_ERROR.
  EXPECT_EQ(e->Next(WBEM_INFINITE, 5, objects, &n), WBEM_S_FALSE);
  EXPECT_EQ(n, 3u);
  for (ULONG i = 0; i < n; ++i) objects[i]->Release();
  EXPECT_EQ(e->Next(WBEM_INFINITE, 1, objects, &n), WBEM_S_FALSE);
  EXPECT_EQ(n, 0u);
  e->Reset();
  EXPECT_EQ(e->Next(WBEM_INFINITE, 2, objects, &n), WBEM_S_NO_ERROR);
  EXPECT_EQ(n, 2u);
  for (ULONG i = 0; i < n; ++i) objects[i]->Release();
  e->Release();
}

TEST_F(Wmi, ConnectFailureAndOtherNamespaces) {
  IWbemServices* services = nullptr;
  BSTR other = SysAllocString(L"ROOT\\WMI");
  // Only the CIMV2 namespace is served.
  EXPECT_EQ(locator_->ConnectServer(other, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
            WBEM_E_INVALID_NAMESPACE);
  SysFreeString(other);
  // With the failure variable set to "connect", even the usual namespace, spelled here in lower
  // case, fails, and services stays null.
  ScopedEnv failure("QUORVEX_WMI_FAIL", "connect");
  BSTR ns = SysAllocString(L"root\\cimv2");
  EXPECT_EQ(locator_->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
            WBEM_E_FAILED);
  EXPECT_EQ(services, nullptr);
  SysFreeString(ns);
}

TEST(WmiParsers, EdidRefreshRates) {
  std::string edid = ReadFile(kWorkstation + "/sys/class/drm/card2-DP-2/edid");
  EXPECT_EQ(wmi::EdidRefreshRates(edid), std::vector<unsigned>{144});
  EXPECT_TRUE(wmi::EdidRefreshRates("").empty());
  // 128 zero bytes lack the header, so no rate is found.
  EXPECT_TRUE(wmi::EdidRefreshRates(std::string(128, '\0')).empty());  // no header
}

TEST(WmiParsers, MemoryDeviceSizes) {
  // Builds a raw record. Byte 0 is the type, byte 1 the record length, and the size is
  // little-endian at 0x0C. The speed at 0x15 is written only when the length reaches 0x17, and the
  // extended size at 0x1C only when it reaches 0x20. Two zero bytes follow the formatted part.
  auto raw = [](unsigned size, unsigned speed, unsigned extended, unsigned length) {
    std::string s(length, '\0');
    s[0] = 17;
    s[1] = static_cast<char>(length);
    s[0x0C] = static_cast<char>(size & 0xFF);
    s[0x0D] = static_cast<char>(size >> 8);
    if (length >= 0x17) {
      s[0x15] = static_cast<char>(speed & 0xFF);
      s[0x16] = static_cast<char>(speed >> 8);
    }
    if (length >= 0x20) {
      for (int i = 0; i < 4; ++i) s[0x1C + i] = static_cast<char>((extended >> (8 * i)) & 0xFF);
    }
    return s + std::string(2, '\0');
  };
  wmi::MemoryDevice d;
  ASSERT_TRUE(wmi::ParseMemoryDevice(raw(8192, 2400, 0, 0x28), &d));
  // The size field counts MiB: 8192 << 20 bytes.
  EXPECT_EQ(d.capacity, 8192ull << 20);
  EXPECT_EQ(d.speed, 2400u);
  // With the 0x8000 bit set, the rest counts KiB: 512 << 10 bytes.
  ASSERT_TRUE(wmi::ParseMemoryDevice(raw(0x8000 | 512, 0, 0, 0x28), &d));  // KiB units
  EXPECT_EQ(d.capacity, 512ull << 10);
  EXPECT_EQ(d.speed, 0u);
  // A size of 0x7FFF sends the parser to the extended field, also in MiB: 65536 << 20 bytes.
  ASSERT_TRUE(wmi::ParseMemoryDevice(raw(0x7FFF, 3200, 65536, 0x28), &d));  // extended size
  EXPECT_EQ(d.capacity, 65536ull << 20);
  ASSERT_TRUE(wmi::ParseMemoryDevice(raw(0xFFFF, 3200, 0, 0x28), &d));  // unknown size
  EXPECT_FALSE(d.capacity_known);
  ASSERT_TRUE(wmi::ParseMemoryDevice(raw(4096, 0, 0, 0x15), &d));  // old, without speed
  EXPECT_EQ(d.speed, 0u);
  // A size of 0 is rejected, and so are a record cut to 3 bytes and one with type byte 16.
  EXPECT_FALSE(wmi::ParseMemoryDevice(raw(0, 2400, 0, 0x28), &d));  // empty slot
  EXPECT_FALSE(wmi::ParseMemoryDevice(std::string("\x11\x28\x00", 3), &d));  // cut short
  std::string wrong = raw(4096, 0, 0, 0x28);
  wrong[0] = 16;
  EXPECT_FALSE(wmi::ParseMemoryDevice(wrong, &d));
  std::string lying = raw(4096, 0, 0, 0x28);
  lying[1] = static_cast<char>(0x60);  // says longer than it is
  // The length byte claims 0x60, but only 0x28 bytes are given.
  EXPECT_FALSE(wmi::ParseMemoryDevice(lying.substr(0, 0x28), &d));
}

TEST(SystemStatus, MemoryFromMeminfo) {
  ScopedEnv root("QUORVEX_SYSROOT", kWorkstation.c_str());
  MEMORYSTATUSEX status = {};
  // The call fails until dwLength is set to sizeof(MEMORYSTATUSEX).
  EXPECT_FALSE(GlobalMemoryStatusEx(&status));  // dwLength not set
  status.dwLength = sizeof(status);
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  EXPECT_EQ(sizeof(MEMORYSTATUSEX), 64u);
  // From the sample meminfo, 33554432 KiB total and 8388608 KiB available. The load is (33554432 −
  // 8388608) / 33554432 = 75%.
  EXPECT_EQ(status.dwMemoryLoad, 75u);
  EXPECT_EQ(status.ullTotalPhys, 33554432ull << 10);
  EXPECT_EQ(status.ullAvailPhys, 8388608ull << 10);
}

TEST(SystemStatus, DiskSpaceOfAFolder) {
  ULARGE_INTEGER available = {}, total = {}, total_free = {};
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"/", &available, &total, &total_free));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(available.QuadPart, total_free.QuadPart);
  EXPECT_LE(total_free.QuadPart, total.QuadPart);
  available.QuadPart = 77;
  // A failing call leaves the outputs untouched, so 77 is kept.
  EXPECT_FALSE(GetDiskFreeSpaceExW(L"/no/such/folder", &available, nullptr, nullptr));
  EXPECT_EQ(available.QuadPart, 77u);
}

TEST(Variants, ConversionsToText) {
  struct Case {
    VARTYPE vt;
    long long n;
    const wchar_t* text;
  } cases[] = {{VT_I4, -5, L"-5"}, {VT_UI4, 4294967295ll, L"4294967295"}, {VT_I8, -1, L"-1"},
               {VT_BOOL, -1, L"-1"}, {VT_UI1, 200, L"200"}};
  for (const Case& c : cases) {
    VARIANT v;
    VariantInit(&v);
    v.vt = c.vt;
    switch (c.vt) {
      case VT_I4: v.lVal = static_cast<LONG>(c.n); break;
      case VT_UI4: v.ulVal = static_cast<ULONG>(c.n); break;
      case VT_I8: v.llVal = c.n; break;
      case VT_BOOL: v.boolVal = VARIANT_TRUE; break;
      case VT_UI1: v.bVal = static_cast<BYTE>(c.n); break;
    }
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
    EXPECT_STREQ(v.bstrVal, c.text);
    // The BSTR length prefix must equal the text length, so no padding or NUL is counted.
    EXPECT_EQ(SysStringLen(v.bstrVal), std::wcslen(c.text));
    VariantClear(&v);
  }
}
