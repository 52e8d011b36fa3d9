// Cost of preparing one login form: signing (timestamp, nonce, SHA-1 over
// the sorted values) plus encrypting the password field (AES-128-CBC, Base64).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "api/BaseAPI.h"
#include "api/SessionData.h"
#include "utils/AppConfig.h"
#include "utils/FieldCipher.h"
#include "utils/RequestSigner.h"
#include "win32/base/module.h"

namespace {

// A private executable folder, so that the settings come from defaults.
struct Setup {
  Setup() {
    char pattern[] = "/tmp/quorvex-signbench-XXXXXX";
    dir = mkdtemp(pattern);
    std::filesystem::create_directories(dir + "/registry");
    setenv("QUORVEX_REGISTRY_ROOT", (dir + "/registry").c_str(), 1);
    SetModuleFileNameOverride(dir + "/quorvex");
    AppConfig::Instance();
  }
  ~Setup() { std::filesystem::remove_all(dir); }
  std::string dir;
};

void BM_SignAndEncryptLoginForm(benchmark::State& state) {
  static Setup setup;
  for (auto _ : state) {
    FormMap form;
    form["formMap.username"] = "2024000001";
    form["formMap.clientVersion"] = "1.1.5";
    form["formMap.macAddress"] = "00-1A-2B-3C-4D-5E";
    SignForm(form, SessionToken());
    form["formMap.password"] = EncryptPassword("demo1234", form["formMap.nonce"]);
    benchmark::DoNotOptimize(form);
  }
}
BENCHMARK(BM_SignAndEncryptLoginForm);

void BM_MakeNonce(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MakeNonce());
}
BENCHMARK(BM_MakeNonce);

}  // namespace

BENCHMARK_MAIN();
