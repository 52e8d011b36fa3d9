/*
 * Answers WMI queries through COM objects built over wmi::CollectInstances. A registered factory
 * creates a Locator, whose ConnectServer accepts only the ROOT\CIMV2 namespace and returns a
 * Services object. Its ExecQuery accepts WQL, takes the class name out of a simple SELECT and
 * returns an EnumObjects over the instances collected at that moment. Next wraps each instance in
 * a ClassObject, whose Get turns one property into a VARIANT. In test-hook builds an environment
 * list can make the connect step or one class's query fail or throw.
 */
#include "win32/wmi/wbem.h"

#include <cctype>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "win32/base/codepage.h"
#include "win32/wmi/sysroot.h"
#include "win32/wmi/wmi_classes.h"

// CLSID_WbemLocator is the key that kRegistration at the end binds CreateLocator to.
const CLSID CLSID_WbemLocator = {"WbemLocator"};
const IID IID_IWbemLocator = {"IWbemLocator"};
const IID IID_IWbemServices = {"IWbemServices"};
const IID IID_IEnumWbemClassObject = {"IEnumWbemClassObject"};
const IID IID_IWbemClassObject = {"IWbemClassObject"};

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Narrow(const wchar_t* text) {
  if (text == nullptr) return std::string();
  std::string out;
  for (const wchar_t* p = text; *p; ++p) {
    out.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
  }
  return out;
}

// The injected failure for `key` ("connect" or a lower-case class name):
// "" none, "error" or "throw".
std::string InjectedFailure(const std::string& key) {
#if QUORVEX_TEST_HOOKS
  // Only builds with test hooks read the failure list from the environment.
  const char* failures = std::getenv("QUORVEX_WMI_FAIL");
#else
  const char* failures = nullptr;  // no injected failures in the shipped client
#endif
  if (failures == nullptr) return std::string();
  std::string rest = failures;
  // Example: "connect, Win32_Processor:throw, win32_diskdrive" gives "throw" for key
  // win32_processor and "error" for win32_diskdrive and for connect; an item without a colon means
  // "error", and the first matching item wins.
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string item = sysroot::Trim(rest.substr(0, comma));
    rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
    std::size_t colon = item.find(':');
    std::string name = Lower(sysroot::Trim(item.substr(0, colon)));
    std::string mode = colon == std::string::npos ? "error" : Lower(sysroot::Trim(item.substr(colon + 1)));
    if (name == key) return mode;
  }
  return std::string();
}

// Holds its own copy of one instance; Get finds a property by a linear, case-insensitive search of
// that copy.
class ClassObject : public ComObject<IWbemClassObject> {
 public:
  explicit ClassObject(wmi::Instance instance)
      : ComObject(IID_IWbemClassObject), instance_(std::move(instance)) {}

  HRESULT Get(const wchar_t* name, LONG, VARIANT* value, CIMTYPE* type, LONG* flavor) override {
    if (name == nullptr) return WBEM_E_INVALID_PARAMETER;
    const std::string wanted = Lower(Narrow(name));
    for (const auto& property : instance_) {
      if (Lower(property.first) != wanted) continue;
      const wmi::Value& v = property.second;
      if (flavor) *flavor = 0;
      // A kNull value is still reported as CIM_STRING, since only the two number kinds map to
      // other types.
      if (type) *type = v.kind == wmi::Value::kUInt32 ? CIM_UINT32
                        : v.kind == wmi::Value::kUInt64 ? CIM_UINT64 : CIM_STRING;
      // A null value pointer lets a caller ask for the type alone.
      if (value == nullptr) return WBEM_S_NO_ERROR;
      VariantInit(value);
      switch (v.kind) {
        case wmi::Value::kNull:
          value->vt = VT_NULL;
          break;
        case wmi::Value::kString: {
          std::wstring text = win32::Utf8ToWide(v.text);
          value->vt = VT_BSTR;
          // The BSTR holds a copy of the UTF-16 text and belongs to the caller, who releases it
          // with the VARIANT.
          value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
          break;
        }
        case wmi::Value::kUInt32:
          value->vt = VT_UI4;
          value->ulVal = static_cast<ULONG>(v.number);
          break;
        case wmi::Value::kUInt64: {  // WMI hands 64-bit numbers over as text
          // So 8589934592 arrives as the string L"8589934592" while the reported type stays
          // CIM_UINT64.
          std::wstring text = std::to_wstring(v.number);
          value->vt = VT_BSTR;
          value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
          break;
        }
      }
      return WBEM_S_NO_ERROR;
    }
    return WBEM_E_NOT_FOUND;
  }

 private:
  wmi::Instance instance_;
};

// Forward cursor over the instances captured when the query ran; next_ indexes the next one to
// hand out, and Reset rewinds it to the start.
class EnumObjects : public ComObject<IEnumWbemClassObject> {
 public:
  explicit EnumObjects(std::vector<wmi::Instance> instances)
      : ComObject(IID_IEnumWbemClassObject), instances_(std::move(instances)) {}

  HRESULT Reset() override {
    next_ = 0;
    return WBEM_S_NO_ERROR;
  }

  // The timeout is ignored. Example: with 3 instances, Next(count 2) gives 2 and WBEM_S_NO_ERROR,
  // the next call gives 1 and WBEM_S_FALSE, and later calls give 0 and WBEM_S_FALSE.
  HRESULT Next(LONG, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    if (objects == nullptr || returned == nullptr) return WBEM_E_INVALID_PARAMETER;
    ULONG n = 0;
    while (n < count && next_ < instances_.size()) {
      // Each object is new and wraps a copy of the instance, so the caller owns a reference to it
      // and releases it independently of the enumerator.
      objects[n++] = new ClassObject(instances_[next_++]);
    }
    *returned = n;
    return n == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
  }

 private:
  std::vector<wmi::Instance> instances_;
  std::size_t next_ = 0;
};

// "SELECT * FROM Class" or "SELECT a, b FROM Class"; keywords in any case.
bool ParseQuery(const std::string& query, std::string* class_name) {
  // Splits on whitespace only, so a column list written as "a,b" or "a , b" is accepted; the
  // columns are never checked.
  std::vector<std::string> words;
  std::string word;
  for (char c : query) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  // At least "select", one column word, "from" and a class name are needed.
  if (words.size() < 4 || Lower(words[0]) != "select") return false;
  std::size_t from = 0;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (Lower(words[i]) == "from") {
      from = i;
      break;
    }
  }
  // from < 2 rejects "SELECT FROM X", and the class must be the last word, so a query with a WHERE
  // clause is rejected.
  if (from < 2 || from + 2 != words.size()) return false;
  *class_name = words[from + 1];
  for (char c : *class_name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

class Services : public ComObject<IWbemServices> {
 public:
  Services() : ComObject(IID_IWbemServices) {}

  HRESULT ExecQuery(const BSTR language, const BSTR query, LONG, IWbemContext*,
                    IEnumWbemClassObject** result) override {
    if (result == nullptr) return WBEM_E_INVALID_PARAMETER;
    *result = nullptr;
    // The language must be "WQL" in any letter case.
    if (language == nullptr || Lower(Narrow(language)) != "wql") return WBEM_E_INVALID_QUERY_TYPE;
    std::string class_name;
    if (query == nullptr || !ParseQuery(Narrow(query), &class_name)) return WBEM_E_INVALID_QUERY;
    // The injected failure is checked before any data is collected.
    std::string failure = InjectedFailure(Lower(class_name));
    // The exception leaves ExecQuery and reaches the caller.
    if (failure == "throw") throw std::runtime_error("injected WMI failure: " + class_name);
    if (!failure.empty()) return WBEM_E_FAILED;
    std::vector<wmi::Instance> instances;
    // An unknown class fails, but a known class with no instances succeeds with an empty
    // enumerator.
    if (!wmi::CollectInstances(class_name, &instances)) return WBEM_E_INVALID_CLASS;
    *result = new EnumObjects(std::move(instances));
    return WBEM_S_NO_ERROR;
  }
};

class Locator : public ComObject<IWbemLocator> {
 public:
  Locator() : ComObject(IID_IWbemLocator) {}

  HRESULT ConnectServer(const BSTR resource, const BSTR, const BSTR, const BSTR, LONG,
                        const BSTR, IWbemContext*, IWbemServices** services) override {
    if (services == nullptr) return WBEM_E_INVALID_PARAMETER;
    *services = nullptr;
    // A null resource narrows to "" and fails the check below. Slashes become backslashes and case
    // is folded, so "ROOT/CIMV2", "root\cimv2" and "\\.\ROOT\CIMV2" are accepted, and any other
    // server name is not.
    std::string ns = Lower(Narrow(resource));
    for (char& c : ns) {
      if (c == '/') c = '\\';
    }
    if (ns != "root\\cimv2" && ns != "\\\\.\\root\\cimv2") return WBEM_E_INVALID_NAMESPACE;
    // An injected connect failure is reported only for a namespace that would otherwise be
    // accepted.
    if (!InjectedFailure("connect").empty()) return WBEM_E_FAILED;
    *services = new Services();
    return WBEM_S_NO_ERROR;
  }
};

// Under COM reference counting, a successful QueryInterface adds the caller's reference and
// Release drops the one held here, so the caller ends up as sole owner; after a failed query the
// object is released.
HRESULT CreateLocator(REFIID iid, void** object) {
  Locator* locator = new Locator();
  HRESULT hr = locator->QueryInterface(iid, object);
  locator->Release();
  return hr;
}

// Namespace-scope object built during static initialisation with the locator's CLSID and its
// factory.
const ComClassRegistration kRegistration(CLSID_WbemLocator, CreateLocator);

}  // namespace
