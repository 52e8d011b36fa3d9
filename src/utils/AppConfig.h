// The process-wide settings object: "config.ini" beside the executable
// (section "system"), facts about the machine, and the flags the exam page
// sets while it runs.
#pragma once

#include <string>

#include "win32/base/win_types.h"

// Size of the server base URL buffer: at most 167 bytes of UTF-8 and a NUL.
constexpr size_t kApiHostCapacity = 168;

// The server base URL ("api_host") as UTF-8, written once by the AppConfig
// constructor.
extern char g_apiHost[kApiHostCapacity];

// The exam server used when "api_host" is not set; "main_url" defaults to it
// followed by kDefaultLoginPath.
extern const wchar_t kDefaultApiHost[];
extern const wchar_t kDefaultLoginPath[];

class AppConfig {
 public:
  // Created on first use (reading "config.ini", the registry and the network
  // adapters) and never freed.
  static AppConfig* Instance();

  bool debug = false;               // "debug" is non-zero
  std::string clientVersion;        // first three parts of the FileVersion, UTF-8
  std::string macAddress;           // first adapter with an IP address, or empty
  std::string machineGuid;          // registry "guid", possibly empty
  std::wstring mainUrl;             // start page ("main_url")
  std::string platformOrigins;      // "platform_origins", UTF-8: further origins of the platform's pages
  bool examRunning = false;         // set by the page (StartExam / EndExam)
  bool screenLocked = false;        // set by the page (LockScreen)
  HINSTANCE instance = nullptr;     // set by program entry

  // Secrets shared with the exam server, and the trust store for HTTPS.
  std::string signKey;              // "sign_key", UTF-8
  bool signKeyUsable = false;       // signKey makes the 16-byte field key
  std::string cipherTrailer;        // "cipher_trailer", UTF-8
  std::string caFile;               // "ca_file", UTF-8 path; empty = libcurl's default store

  AppConfig(const AppConfig&) = delete;
  AppConfig& operator=(const AppConfig&) = delete;

 private:
  AppConfig();
};

// Whether `signKey` followed by "==" decodes to the 16-byte key of the field
// cipher (22 Base64 characters); any other key leaves every password field
// empty.
bool IsUsableSignKey(const std::string& signKey);

// Copies `utf8` with its NUL into `dest` (capacity bytes); a longer text is
// cut at the last whole UTF-8 character that fits. Returns false when cut.
bool CopyUtf8Bounded(const std::string& utf8, char* dest, size_t capacity);
