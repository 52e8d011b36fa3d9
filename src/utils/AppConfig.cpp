#include "utils/AppConfig.h"

#include <algorithm>
#include <vector>

#include "log/loguru2.h"
#include "utils/ExeDir.h"
#include "utils/SystemInfo.h"
#include "utils/TextConvert.h"
#include "win32/base/base64.h"
#include "win32/profile/profile.h"

char g_apiHost[kApiHostCapacity] = {};

const wchar_t kDefaultApiHost[] = L"https://exam.quorvex.example";
const wchar_t kDefaultLoginPath[] = L"/jsp/intranet/pc_login.jsp";

namespace {

constexpr DWORD kValueCapacity = 512;  // characters, NUL included
const wchar_t kSection[] = L"system";
const wchar_t kDefaultSignKey[] = L"qvx7exam2client9sign01";
const wchar_t kDefaultCipherTrailer[] = L"QuorvexEnd";

std::wstring ReadText(const std::wstring& ini, const wchar_t* key, const std::wstring& fallback) {
  wchar_t buffer[kValueCapacity] = {};
  GetPrivateProfileStringW(kSection, key, fallback.c_str(), buffer, kValueCapacity, ini.c_str());
  return buffer;
}

}  // namespace

bool IsUsableSignKey(const std::string& signKey) {
  constexpr size_t kFieldKeyBytes = 16;
  std::string key;
  bool usable = win32::Base64Decode(signKey + "==", &key) && key.size() == kFieldKeyBytes;
  std::fill(key.begin(), key.end(), '\0');
  return usable;
}

bool CopyUtf8Bounded(const std::string& utf8, char* dest, size_t capacity) {
  if (dest == nullptr || capacity == 0) return false;
  size_t n = utf8.size();
  bool whole = n < capacity;
  if (!whole) {
    n = capacity - 1;
    // Never keep the first bytes of a character whose rest is cut off.
    while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  }
  utf8.copy(dest, n);
  dest[n] = '\0';
  return whole;
}

AppConfig* AppConfig::Instance() {
  static AppConfig* instance = new AppConfig();
  return instance;
}

AppConfig::AppConfig() {
  const std::wstring exeDir = GetExeDirW();
  const std::wstring ini = exeDir + L"/config.ini";

  debug = GetPrivateProfileIntW(kSection, L"debug", 0, ini.c_str()) != 0;

  // The buffer holds at most 167 bytes; a longer URL is cut at a character
  // boundary rather than written past the buffer.
  std::string apiHost = WideToUtf8(ReadText(ini, L"api_host", kDefaultApiHost));
  if (!CopyUtf8Bounded(apiHost, g_apiHost, kApiHostCapacity)) {
    QLOG_A(LOG_LEVEL_ERROR, "api_host is longer than %d bytes and was cut",
           static_cast<int>(kApiHostCapacity - 1));
  }

  mainUrl = ReadText(ini, L"main_url", std::wstring(kDefaultApiHost) + kDefaultLoginPath);
  if (!mainUrl.empty() && mainUrl.find(L"http") == std::wstring::npos) {
    mainUrl = exeDir + L"/" + mainUrl;  // a local page beside the executable
  }

  // The origins of main_url and api_host need no listing.
  platformOrigins = WideToUtf8(ReadText(ini, L"platform_origins", L""));

  // Secrets shared with the server; an empty value would sign with no key.
  signKey = WideToUtf8(ReadText(ini, L"sign_key", kDefaultSignKey));
  if (signKey.empty()) signKey = WideToUtf8(kDefaultSignKey);
  // A key that is not 22 Base64 characters cannot make the field key: every
  // login would fail as a wrong password with no clue why.
  signKeyUsable = IsUsableSignKey(signKey);
  if (!signKeyUsable) {
    QLOG_A(LOG_LEVEL_ERROR,
           "config.ini [system] sign_key is not valid (%d characters; it must be 22 Base64 "
           "characters, letters or digits): logins and password resets will fail",
           static_cast<int>(signKey.size()));
  }
  cipherTrailer = WideToUtf8(ReadText(ini, L"cipher_trailer", kDefaultCipherTrailer));
  if (cipherTrailer.empty()) cipherTrailer = WideToUtf8(kDefaultCipherTrailer);
  std::wstring ca = ReadText(ini, L"ca_file", L"");
  if (!ca.empty() && ca[0] != L'/') ca = exeDir + L"/" + ca;  // relative to the executable
  caFile = WideToUtf8(ca);

  instance = nullptr;
  examRunning = false;
  screenLocked = false;

  clientVersion = WideToUtf8(GetAppVersion());

  std::vector<std::string> descriptions, macs, ips;
  if (GetNetworkAdapters(descriptions, macs, ips)) macAddress = macs.front();

  machineGuid = GetMachineGuid();
}
