// Client version, machine GUID, registry strings and DirectX version.
#include "utils/SystemInfo.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "log/loguru2.h"
#include "utils/TextSplit.h"
#include "win32/base/module.h"
#include "win32/registry/registry.h"
#include "win32/sysinfo/sysinfo.h"
#include "win32/version/version.h"

namespace {
// Linux paths may be far longer than Windows' 400 characters; a cut path
// would name another file.
constexpr DWORD kModulePathCapacity = 4096;
constexpr DWORD kRegistryTextCapacity = 128;
}  // namespace

std::wstring GetAppVersion() {
  std::vector<wchar_t> path(kModulePathCapacity, L'\0');
  GetModuleFileNameW(nullptr, path.data(), kModulePathCapacity);
  return GetFileVersionString(path.data());
}

std::wstring GetFileVersionString(const std::wstring& modulePath) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(modulePath.c_str(), &handle);
  if (size == 0) return std::wstring();
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(modulePath.c_str(), handle, size, block.data())) return std::wstring();

  struct LangAndCodePage {
    WORD language;
    WORD codePage;
  };
  std::wstring accumulated;
  LangAndCodePage* pairs = nullptr;
  UINT pairsSize = 0;
  if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&pairs),
                     &pairsSize) &&
      pairs != nullptr) {
    for (UINT i = 0; i < pairsSize / sizeof(LangAndCodePage); ++i) {
      wchar_t subBlock[64];
      std::swprintf(subBlock, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", pairs[i].language,
                    pairs[i].codePage);
      wchar_t* value = nullptr;
      UINT length = 0;
      if (VerQueryValueW(block.data(), subBlock, reinterpret_cast<LPVOID*>(&value), &length) &&
          value != nullptr) {
        accumulated += value;
      }
    }
  }
  std::vector<std::wstring> parts = SplitVersionString(accumulated.c_str());
  parts.resize(3);
  return parts[0] + L"." + parts[1] + L"." + parts[2];
}

std::string MakeGuidString() {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) return std::string();
  char text[64];
  std::snprintf(text, sizeof(text), "{%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

namespace {

// ReadRegistryString under any root key.
bool ReadStringValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                     std::string& value, bool use64View) {
  HKEY key = nullptr;
  REGSAM access = KEY_QUERY_VALUE | (use64View ? KEY_WOW64_64KEY : 0);
  if (RegOpenKeyExA(root, keyPath.c_str(), 0, access, &key) != ERROR_SUCCESS) return false;
  char buffer[kRegistryTextCapacity] = {};
  DWORD size = sizeof(buffer);
  if (RegQueryValueExA(key, valueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                       &size) == ERROR_SUCCESS) {
    // Data that fills the whole buffer has no terminator: too long, as a
    // value that does not fit at all.
    size_t length = strnlen(buffer, sizeof(buffer));
    if (length < sizeof(buffer)) value.assign(buffer, length);
  }
  RegCloseKey(key);
  return true;
}

const char kGuidKey[] = "SoftWare\\Exam";
const char kGuidValue[] = "guid";

// Stores `guid` under `root`\SoftWare\Exam, creating the key; false when the
// store cannot hold it for this user. A key the install prepared writable
// counts even when its parents are not.
bool StoreGuid(HKEY root, const std::string& guid) {
  HKEY exam = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(root, kGuidKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &exam,
                      &disposition) != ERROR_SUCCESS) {
    return false;
  }
  // Stored without the NUL.
  bool stored = RegSetValueExA(exam, kGuidValue, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(guid.c_str()),
                               static_cast<DWORD>(guid.size())) == ERROR_SUCCESS;
  RegCloseKey(exam);
  return stored;
}

const char* StoreName(HKEY root) {
  return root == HKEY_LOCAL_MACHINE ? "the machine-wide store" : "this user's own store";
}

}  // namespace

bool ReadRegistryString(const std::string& keyPath, const std::string& valueName,
                        std::string& value, bool use64View) {
  return ReadStringValue(HKEY_LOCAL_MACHINE, keyPath, valueName, value, use64View);
}

// The machine-wide store is used when it holds the GUID or the install made
// it writable for the client's users; otherwise the user's own store keeps
// it, so that an unprivileged user's requests still carry a stable "sid".
std::string GetMachineGuid() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    std::string guid;
    ReadStringValue(root, kGuidKey, kGuidValue, guid, false);
    if (guid.empty()) {
      guid = MakeGuidString();
      if (guid.empty() || !StoreGuid(root, guid)) continue;
      QLOG_A(LOG_LEVEL_INFO, "machine GUID created in %s (%s)", StoreName(root),
             RegistryStoreFolder(root).c_str());
      return guid;
    }
    QLOG_A(LOG_LEVEL_INFO, "machine GUID read from %s (%s)", StoreName(root),
           RegistryStoreFolder(root).c_str());
    return guid;
  }
  // Still one GUID for this start, as when a store write fails.
  std::string guid = MakeGuidString();
  QLOG_A(LOG_LEVEL_ERROR,
         "machine GUID cannot be kept: neither the machine-wide store (%s) nor this user's "
         "store (%s) is writable; this start uses one of its own",
         RegistryStoreFolder(HKEY_LOCAL_MACHINE).c_str(),
         RegistryStoreFolder(HKEY_CURRENT_USER).c_str());
  return guid;
}

bool UseRegistry64View() {
  SYSTEM_INFO info;
  GetNativeSystemInfo(&info);
  return info.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_IA64;
}

std::string GetDirectXVersion() {
  HKEY key = nullptr;
  REGSAM access = KEY_READ | (UseRegistry64View() ? KEY_WOW64_64KEY : 0);
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SideBySide\\Winners", 0, access,
                    &key) != ERROR_SUCCESS) {
    return std::string();
  }
  int level = 9;
  DWORD count = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    count = 0;
  }
  for (DWORD i = 0; i < count; ++i) {
    char name[128] = {};
    if (RegEnumKeyA(key, i, name, sizeof(name)) != ERROR_SUCCESS) continue;
    if (std::strstr(name, "directx-d3d12") != nullptr) {
      level = level < 12 ? 12 : level;
    } else if (std::strstr(name, "directx-d3d11") != nullptr) {
      level = level < 11 ? 11 : level;
    } else if (std::strstr(name, "directx-d3d10") != nullptr) {
      level = level < 10 ? 10 : level;
    }
  }
  RegCloseKey(key);
  return std::to_string(level);
}
