// A child program for the core identity tests: prints what a separate
// process of the client would see.
//   config                the settings object's fields, one "key=value" a line
//                         (QVX_FAKE_EXE, when set, is taken as the executable path;
//                         QVX_LOG_DIR, when set, receives the day log)
//   version               GetAppVersion
//   mutex <name>          "created" or "exists"
//   hold-mutex <name>     creates the mutex, prints the result, holds it until
//                         standard input closes
//   platform-page <url>.. for each address "yes" or "no", one a line: whether
//                         it is a page of the platform (QVX_FAKE_EXE as above)
//   show                  QUORVEX_SHOW_WINDOW or "unset"
//   fds                   the open descriptors above 2, space-separated
//   echo <text>           the text
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "log/loguru2.h"
#include "utils/AppConfig.h"
#include "utils/PlatformPages.h"
#include "utils/SystemInfo.h"
#include "utils/TextConvert.h"
#include "win32/base/module.h"
#include "win32/process/mutex.h"

namespace {

int Config() {
  if (const char* fake = std::getenv("QVX_FAKE_EXE")) SetModuleFileNameOverride(fake);
  if (const char* log = std::getenv("QVX_LOG_DIR")) loguru2::instance()->init(L"/", Utf8ToWide(log));
  AppConfig* config = AppConfig::Instance();
  std::cout << "debug=" << (config->debug ? 1 : 0) << "\n"
            << "apiHost=" << g_apiHost << "\n"
            << "mainUrl=" << WideToUtf8(config->mainUrl) << "\n"
            << "platformOrigins=" << config->platformOrigins << "\n"
            << "clientVersion=" << config->clientVersion << "\n"
            << "macAddress=" << config->macAddress << "\n"
            << "machineGuid=" << config->machineGuid << "\n"
            << "signKey=" << config->signKey << "\n"
            << "signKeyUsable=" << (config->signKeyUsable ? 1 : 0) << "\n"
            << "cipherTrailer=" << config->cipherTrailer << "\n"
            << "caFile=" << config->caFile << "\n"
            << "examRunning=" << (config->examRunning ? 1 : 0) << "\n"
            << "screenLocked=" << (config->screenLocked ? 1 : 0) << "\n"
            << "instance=" << (config->instance == nullptr ? "null" : "set") << "\n";
  return 0;
}

int Mutex(const char* name, bool hold) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, Utf8ToWide(name).c_str());
  if (mutex == nullptr) {
    std::cout << "failed" << std::endl;
    return 1;
  }
  std::cout << (GetLastError() == ERROR_ALREADY_EXISTS ? "exists" : "created") << std::endl;
  if (hold) {
    char c;
    while (std::cin.get(c)) {
    }
  }
  CloseHandle(mutex);
  return 0;
}

int PlatformPage(int argc, char** argv) {
  if (const char* fake = std::getenv("QVX_FAKE_EXE")) SetModuleFileNameOverride(fake);
  for (int i = 2; i < argc; ++i) std::cout << (IsPlatformPage(argv[i]) ? "yes" : "no") << "\n";
  return 0;
}

int Fds() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 1;
  int self = dirfd(dir);
  std::string out;
  while (struct dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd > 2 && fd != self) out += std::to_string(fd) + " ";
  }
  closedir(dir);
  std::cout << out << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "config") return Config();
  if (mode == "version") {
    std::cout << WideToUtf8(GetAppVersion()) << std::endl;
    return 0;
  }
  if (mode == "mutex" && argc > 2) return Mutex(argv[2], false);
  if (mode == "hold-mutex" && argc > 2) return Mutex(argv[2], true);
  if (mode == "show") {
    const char* show = std::getenv("QUORVEX_SHOW_WINDOW");
    std::cout << (show ? show : "unset") << std::endl;
    return 0;
  }
  if (mode == "fds") return Fds();
  if (mode == "platform-page") return PlatformPage(argc, argv);
  if (mode == "echo") {
    for (int i = 2; i < argc; ++i) std::cout << (i > 2 ? "|" : "") << argv[i];
    std::cout << std::endl;
    return 0;
  }
  std::cerr << "unknown mode\n";
  return 2;
}
