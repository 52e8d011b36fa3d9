// The small part of COM that the WMI and DirectShow stand-ins speak:
// HRESULT codes, IUnknown, class and interface ids, apartments, object
// creation by class id, BSTR and VARIANT.
#pragma once

#include <atomic>
#include <cstring>
#include <string>

#include "win32/base/win_types.h"
#include "win32/sysinfo/sysinfo.h"  // HRESULT, S_OK, E_FAIL, SUCCEEDED, FAILED

using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using FLOAT = float;
using DOUBLE = double;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using BSTR = wchar_t*;

constexpr HRESULT MakeHresult(std::uint32_t value) { return static_cast<HRESULT>(value); }

constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154);
constexpr HRESULT RPC_E_CHANGED_MODE = MakeHresult(0x80010106);
constexpr HRESULT RPC_E_TOO_LATE = MakeHresult(0x80010119);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005);

// Class and interface ids. They are compared by name; each stand-in defines
// the ids it serves.
struct ComId {
  const char* name;
};
inline bool operator==(const ComId& a, const ComId& b) {
  return a.name == b.name || (a.name && b.name && std::strcmp(a.name, b.name) == 0);
}
inline bool operator!=(const ComId& a, const ComId& b) { return !(a == b); }
using CLSID = ComId;
using IID = ComId;
using REFCLSID = const ComId&;
using REFIID = const ComId&;
inline bool IsEqualGUID(const ComId& a, const ComId& b) { return a == b; }

extern const IID IID_IUnknown;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

// Reference counting for an object that offers one interface `I`.
template <class I>
class ComObject : public I {
 public:
  explicit ComObject(const IID& iid) : iid_(iid) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == iid_) {
      AddRef();
      *object = static_cast<I*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  const IID& iid_;
  std::atomic<ULONG> refs_{1};
};

// Apartments: counted per thread; a second initialisation in the same mode
// answers S_FALSE, in the other mode RPC_E_CHANGED_MODE (and is not counted).
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
HRESULT CoInitializeEx(void* reserved, DWORD coinit);
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_ALL = 0x17;
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object);

// A stand-in makes its classes creatable with a static ComClassRegistration
// in the source file that also defines the class id.
using ComFactory = HRESULT (*)(REFIID iid, void** object);
struct ComClassRegistration {
  ComClassRegistration(const CLSID& clsid, ComFactory factory);
};

// Process security and proxy settings: accepted and remembered, no effect.
constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr DWORD RPC_C_AUTHN_WINNT = 10;
constexpr DWORD RPC_C_AUTHZ_NONE = 0;
constexpr DWORD EOAC_NONE = 0;
HRESULT CoInitializeSecurity(void* descriptor, LONG auth_services, void* auth_list,
                             void* reserved1, DWORD authn_level, DWORD imp_level,
                             void* auth_info, DWORD capabilities, void* reserved3);
HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authn_service, DWORD authz_service,
                          wchar_t* server_principal, DWORD authn_level, DWORD imp_level,
                          void* auth_info, DWORD capabilities);

void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* block);

// Length-prefixed wide strings.
BSTR SysAllocString(const wchar_t* text);
BSTR SysAllocStringLen(const wchar_t* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
};
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;
constexpr USHORT VARIANT_ALPHABOOL = 0x2;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
    IUnknown* punkVal;
    char cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
  };
};

void VariantInit(VARIANT* value);
HRESULT VariantClear(VARIANT* value);
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
// Supported targets: VT_BSTR (numbers become decimal text, booleans -1/0 or
// True/False with VARIANT_ALPHABOOL) and the source's own type. VT_NULL and
// other mismatches give DISP_E_TYPEMISMATCH. `destination` may be `source`.
HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags,
                          VARTYPE type);

namespace win32 {

// Clears `value` and gives it a BSTR copy of `text`; E_OUTOFMEMORY, with
// `value` as it was, when the copy cannot be made.
HRESULT SetVariantText(VARIANT* value, const std::wstring& text);

}  // namespace win32
