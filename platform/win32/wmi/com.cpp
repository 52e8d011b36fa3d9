/*
 * Stands in for the part of COM that the WMI and DirectShow code calls, entirely within the
 * process. Apartment state is kept per thread and only counts nesting and mode. Classes enter a
 * process-wide registry, keyed by class-id name, through ComClassRegistration constructors, and
 * CoCreateInstance looks the name up and calls the stored factory. BSTRs are malloc blocks with
 * the length stored just before the text. VARIANT helpers free, copy and convert only the BSTR and
 * IUnknown members, since those are the only ones that own anything.
 */
#include "win32/wmi/com.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>

// Ids are compared by name text, so this id equals any other id whose name is the same string.
const IID IID_IUnknown = {"IUnknown"};

namespace {

struct Apartment {
  // Nesting depth of successful initialisations on this thread; zero means the thread is not
  // initialised.
  int count = 0;
  DWORD mode = 0;
};
// Each thread has its own counter, so one thread's mode never conflicts with another's.
thread_local Apartment t_apartment;

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
// Keyed by the name's text rather than its pointer, so the same name declared in two files finds
// one class.
std::map<std::string, ComFactory>& Registry() {
  static std::map<std::string, ComFactory> classes;
  return classes;
}

std::atomic<bool> g_security_set{false};

}  // namespace

HRESULT CoInitializeEx(void*, DWORD coinit) {
  // Any value with the apartment bit set counts as apartment-threaded and every other value as
  // multithreaded, so 0x6 gives apartment-threaded and 0x4 gives multithreaded.
  DWORD mode = (coinit & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED
                                                   : COINIT_MULTITHREADED;
  Apartment& a = t_apartment;
  if (a.count > 0) {
    // A mismatched call leaves the count alone, so the caller must not pair it with
    // CoUninitialize.
    if (a.mode != mode) return RPC_E_CHANGED_MODE;
    ++a.count;
    return S_FALSE;
  }
  a.count = 1;
  a.mode = mode;
  return S_OK;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  Apartment& a = t_apartment;
  // Surplus calls are ignored; once the count reaches zero, the next initialisation may choose a
  // new mode.
  if (a.count > 0) --a.count;
}

ComClassRegistration::ComClassRegistration(const CLSID& clsid, ComFactory factory) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  // Registering a name a second time replaces the earlier factory.
  Registry()[clsid.name] = factory;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // Only in-process creation is served; CLSCTX_ALL (0x17) has bit 0x1 and passes, while
  // CLSCTX_LOCAL_SERVER alone (0x4) is refused.
  if ((context & CLSCTX_INPROC_SERVER) == 0 || clsid.name == nullptr) {
    return REGDB_E_CLASSNOTREG;
  }
  ComFactory factory = nullptr;
  {
    // The lock covers only the lookup, so the factory runs unlocked and may itself create or
    // register classes.
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(clsid.name);
    if (it != Registry().end()) factory = it->second;
  }
  if (factory == nullptr) return REGDB_E_CLASSNOTREG;
  // The factory decides which interfaces it supports and fills `object`.
  return factory(iid, object);
}

HRESULT CoInitializeSecurity(void*, LONG, void*, void*, DWORD, DWORD, void*, DWORD, void*) {
  bool expected = false;
  // The first call in the process wins and all later ones get RPC_E_TOO_LATE; every argument is
  // ignored.
  return g_security_set.compare_exchange_strong(expected, true) ? S_OK : RPC_E_TOO_LATE;
}

HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD, DWORD, wchar_t*, DWORD, DWORD, void*, DWORD) {
  return proxy ? S_OK : E_INVALIDARG;
}

// A zero request still allocates one byte, so a successful call returns a pointer that
// CoTaskMemFree can release.
void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* block) { std::free(block); }

// A BSTR points just past a 32-bit length prefix; the text is NUL-terminated.
BSTR SysAllocStringLen(const wchar_t* text, UINT length) {
  // Two 32-bit header words, then the text and its terminator: for length 3 with 4-byte wchar_t
  // this is 8 + 4 * 4 = 24 bytes.
  auto* block = static_cast<std::uint32_t*>(
      std::malloc(sizeof(std::uint32_t) * 2 + (static_cast<std::size_t>(length) + 1) * sizeof(wchar_t)));
  if (block == nullptr) return nullptr;
  // The length sits in the word right before the text, where SysStringLen reads it; the first word
  // is left unset.
  block[1] = length;
  BSTR out = reinterpret_cast<BSTR>(block + 2);
  if (text) {
    std::wmemcpy(out, text, length);
  } else {
    // With no source text the string is `length` NUL characters, not empty.
    std::wmemset(out, L'\0', length);
  }
  out[length] = L'\0';
  return out;
}

BSTR SysAllocString(const wchar_t* text) {
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
}

void SysFreeString(BSTR text) {
  // Steps back over the two header words to the pointer malloc returned.
  if (text) std::free(reinterpret_cast<std::uint32_t*>(text) - 2);
}

UINT SysStringLen(BSTR text) {
  return text ? reinterpret_cast<std::uint32_t*>(text)[-1] : 0;
}

void VariantInit(VARIANT* value) {
  std::memset(value, 0, sizeof(*value));
  value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  // Only these two kinds own something; every other type is plain data in the union.
  if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
  if (value->vt == VT_UNKNOWN && value->punkVal) value->punkVal->Release();
  VariantInit(value);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  // Copying onto itself would otherwise clear the source before the copy was made.
  if (destination == source) return S_OK;
  VARIANT copy = *source;
  if (source->vt == VT_BSTR && source->bstrVal) {
    copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    // On failure `destination` is left untouched.
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  }
  // The reference is taken before `destination` is cleared, so when both hold the same object its
  // count never falls to zero in between.
  if (source->vt == VT_UNKNOWN && source->punkVal) source->punkVal->AddRef();
  VariantClear(destination);
  *destination = copy;
  return S_OK;
}

namespace {

bool ToText(const VARIANT& v, USHORT flags, std::wstring* text) {
  wchar_t buffer[64];
  switch (v.vt) {
    case VT_EMPTY: text->clear(); return true;
    // The length comes from the BSTR header, so embedded NULs are kept.
    case VT_BSTR: text->assign(v.bstrVal ? v.bstrVal : L"", SysStringLen(v.bstrVal)); return true;
    case VT_I1: std::swprintf(buffer, 64, L"%d", static_cast<int>(v.cVal)); break;
    case VT_UI1: std::swprintf(buffer, 64, L"%u", static_cast<unsigned>(v.bVal)); break;
    case VT_I2: std::swprintf(buffer, 64, L"%d", static_cast<int>(v.iVal)); break;
    case VT_UI2: std::swprintf(buffer, 64, L"%u", static_cast<unsigned>(v.uiVal)); break;
    case VT_I4: std::swprintf(buffer, 64, L"%d", static_cast<int>(v.lVal)); break;
    case VT_INT: std::swprintf(buffer, 64, L"%d", v.intVal); break;
    case VT_UI4: std::swprintf(buffer, 64, L"%u", static_cast<unsigned>(v.ulVal)); break;
    case VT_UINT: std::swprintf(buffer, 64, L"%u", v.uintVal); break;
    case VT_I8: std::swprintf(buffer, 64, L"%lld", static_cast<long long>(v.llVal)); break;
    case VT_UI8: std::swprintf(buffer, 64, L"%llu", static_cast<unsigned long long>(v.ullVal)); break;
    case VT_R4: std::swprintf(buffer, 64, L"%g", static_cast<double>(v.fltVal)); break;
    // Fifteen significant digits, so 0.1 prints as "0.1" and not as its full binary expansion.
    case VT_R8: std::swprintf(buffer, 64, L"%.15g", v.dblVal); break;
    case VT_BOOL:
      if (flags & VARIANT_ALPHABOOL) {
        text->assign(v.boolVal ? L"True" : L"False");
        return true;
      }
      // True prints as -1, the value of VARIANT_TRUE, and false as 0.
      std::swprintf(buffer, 64, L"%d", v.boolVal ? -1 : 0);
      break;
    default:
      // VT_NULL, VT_UNKNOWN and any other type have no text form here.
      return false;
  }
  text->assign(buffer);
  return true;
}

}  // namespace

HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags,
                          VARTYPE type) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (source->vt == type) return VariantCopy(destination, source);
  if (type != VT_BSTR) return DISP_E_TYPEMISMATCH;
  std::wstring text;
  if (!ToText(*source, flags, &text)) return DISP_E_TYPEMISMATCH;
  // The text is built before `destination` is touched, so `destination` may be `source`.
  return win32::SetVariantText(destination, text);
}

HRESULT win32::SetVariantText(VARIANT* value, const std::wstring& text) {
  // The copy is made before the old value is cleared, so on E_OUTOFMEMORY `value` keeps its old
  // contents.
  BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (copy == nullptr) return E_OUTOFMEMORY;
  VariantClear(value);
  value->vt = VT_BSTR;
  value->bstrVal = copy;
  return S_OK;
}
