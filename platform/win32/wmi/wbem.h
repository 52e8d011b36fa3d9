// WMI's query interfaces (namespace ROOT\CIMV2) as far as the client calls
// them. Six classes are answered from the machine's own data below the
// system root (see sysroot.h): Win32_Processor, Win32_VideoController,
// Win32_PhysicalMemory, Win32_DiskDrive, Win32_BaseBoard and
// Win32_OperatingSystem. Queries are "SELECT <* | p1, p2, ...> FROM <class>".
//
// Test builds only (QUORVEX_TEST_HOOKS): QUORVEX_WMI_FAIL makes parts of WMI
// fail: a comma-separated list of "connect" (ConnectServer fails) and
// "<class>" or "<class>:error" (ExecQuery on that class fails) or
// "<class>:throw" (ExecQuery throws std::runtime_error, as an out-of-memory
// inside a query would).
#pragma once

#include "win32/wmi/com.h"

using CIMTYPE = LONG;
struct IWbemContext;

constexpr LONG WBEM_INFINITE = -1;
constexpr LONG WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
constexpr LONG WBEM_FLAG_FORWARD_ONLY = 0x20;

constexpr HRESULT WBEM_S_NO_ERROR = 0;
constexpr HRESULT WBEM_S_FALSE = 1;
constexpr HRESULT WBEM_E_FAILED = MakeHresult(0x80041001);
constexpr HRESULT WBEM_E_NOT_FOUND = MakeHresult(0x80041002);
constexpr HRESULT WBEM_E_INVALID_PARAMETER = MakeHresult(0x80041008);
constexpr HRESULT WBEM_E_INVALID_CLASS = MakeHresult(0x80041010);
constexpr HRESULT WBEM_E_INVALID_NAMESPACE = MakeHresult(0x8004100E);
constexpr HRESULT WBEM_E_INVALID_QUERY = MakeHresult(0x80041017);
constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = MakeHresult(0x80041018);

// CIM types reported by Get.
constexpr CIMTYPE CIM_UINT32 = 19;
constexpr CIMTYPE CIM_UINT64 = 21;
constexpr CIMTYPE CIM_STRING = 8;

extern const CLSID CLSID_WbemLocator;
extern const IID IID_IWbemLocator;
extern const IID IID_IWbemServices;
extern const IID IID_IEnumWbemClassObject;
extern const IID IID_IWbemClassObject;

struct IWbemClassObject : IUnknown {
  // Property names match without regard to ASCII case. An unknown name gives
  // WBEM_E_NOT_FOUND; a property without a value gives VT_NULL.
  virtual HRESULT Get(const wchar_t* name, LONG flags, VARIANT* value, CIMTYPE* type,
                      LONG* flavor) = 0;
};

struct IEnumWbemClassObject : IUnknown {
  virtual HRESULT Reset() = 0;
  // WBEM_S_NO_ERROR when `count` objects came, WBEM_S_FALSE when fewer.
  virtual HRESULT Next(LONG timeout, ULONG count, IWbemClassObject** objects,
                       ULONG* returned) = 0;
};

struct IWbemServices : IUnknown {
  virtual HRESULT ExecQuery(const BSTR language, const BSTR query, LONG flags,
                            IWbemContext* context, IEnumWbemClassObject** result) = 0;
};

struct IWbemLocator : IUnknown {
  virtual HRESULT ConnectServer(const BSTR network_resource, const BSTR user,
                                const BSTR password, const BSTR locale, LONG security_flags,
                                const BSTR authority, IWbemContext* context,
                                IWbemServices** services) = 0;
};
