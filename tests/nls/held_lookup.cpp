/*
 * Replaces getaddrinfo for the whole process. While HoldLookups is in force, names ending in the
 * held suffix block; after ReleaseLookups they fail with EAI_NONAME, so a test can keep a lookup
 * pending. Other names go to the next getaddrinfo found through dlsym(RTLD_NEXT). One mutex guards
 * the hold flag and the waiting count, which lets a test see a lookup has arrived before releasing
 * it.
 */
#include "held_lookup.h"

#include <dlfcn.h>
#include <netdb.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace nlstest {
namespace {

std::mutex g_mutex;
std::condition_variable g_released;
bool g_holding = false;
int g_waiting = 0;

bool IsHeldName(const char* node) {
  static const char kSuffix[] = ".held.quorvex.test";
  const size_t length = node ? std::strlen(node) : 0;
  // sizeof kSuffix - 1 is the suffix length without its terminating null. A null node counts as
  // length 0 and never matches.
  return length >= sizeof kSuffix - 1 && std::strcmp(node + length - (sizeof kSuffix - 1), kSuffix) == 0;
}

}  // namespace

void HoldLookups() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_holding = true;
}

void ReleaseLookups() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_holding = false;
  }
  g_released.notify_all();
}

bool LookupsHeld() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_holding;
}

int HeldLookupsWaiting() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_waiting;
}

}  // namespace nlstest

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
  if (nlstest::IsHeldName(node)) {
    std::unique_lock<std::mutex> lock(nlstest::g_mutex);
    ++nlstest::g_waiting;
    nlstest::g_released.wait(lock, [] { return !nlstest::g_holding; });
    --nlstest::g_waiting;
    return EAI_NONAME;
  }
  using Lookup = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const Lookup system_lookup = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return system_lookup(node, service, hints, result);
}
