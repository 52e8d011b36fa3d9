/*
 * Implements the SDK's C functions over one process-wide State behind a mutex. Each function takes
 * the lock through FAKE_CALL, logs its name, uses up one failure set by Fail, and mostly answers 0
 * or 1, or a handle or null; many also keep the arguments a test reads back. Handles come from one
 * counter and key the services and children maps. The Deliver functions fetch a callback under the
 * lock and call it after releasing the lock, so a callback that calls back into these functions
 * does not deadlock on the non-recursive mutex. A fresh State has no microphones until Reset
 * installs the default one.
 */
#include "fake_nlss.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Per service: the installed callbacks, whether a push is running (set by Nlss_StartLiveStream,
// cleared by Nlss_StopLiveStream, required by Nlss_StartRecord), and whether a held start outcome
// is still due.
struct Service {
  NlssStatusCallback status = nullptr;
  NlssVideoSamplerCallback sampler = nullptr;
  bool live = false;
  bool outcome_due = false;  // a start whose outcome is held
};

struct Child {
  NlssSoloPreviewCallback solo = nullptr;
};

// `failures` maps a function name to how many of its next calls fail. The Last* records keep the
// parameters with their pointer fields nulled and the texts copied into strings; record_format
// stays -1 until Nlss_StartRecord runs.
struct State {
  std::mutex lock;
  std::vector<std::string> calls;
  std::map<std::string, int> failures;
  bool fail_create = false;
  uintptr_t next_handle = 0x1000;
  std::map<NlssServiceHandle, Service> services;
  std::map<NlssChildHandle, Child> children;
  NlssParam init_param{};
  std::string init_url;
  NlssChildVideoParam video_param{};
  std::string video_path;
  NlssChildAudioParam audio_param{};
  std::string record_path;
  int record_format = -1;
  std::vector<std::pair<std::string, std::string>> microphones;
  bool hold_live_outcome = false;
};

// Allocated once and never freed, so it is never destroyed while static destructors or leftover
// threads can still reach it.
State& S() {
  static State* state = new State();
  return *state;
}

// Records the call; true when it is to fail. The caller holds the lock.
bool Record(const char* name) {
  State& s = S();
  s.calls.push_back(name);
  auto it = s.failures.find(name);
  if (it == s.failures.end() || it->second == 0) return false;
  --it->second;
  return true;
}

// Steps the shared counter by 0x10 before returning, so the first handle is 0x1010 and services
// and children never share a value; Reset leaves the counter alone, so handles stay unique across
// tests. The lock must be held.
template <typename T>
T NewHandle() {
  return reinterpret_cast<T>(S().next_handle += 0x10);
}

}  // namespace

namespace fake_nlss {

void Reset() {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.calls.clear();
  s.failures.clear();
  s.fail_create = false;
  s.services.clear();
  s.children.clear();
  s.init_param = NlssParam{};
  s.init_url.clear();
  s.video_param = NlssChildVideoParam{};
  s.video_path.clear();
  s.audio_param = NlssChildAudioParam{};
  s.record_path.clear();
  s.record_format = -1;
  s.microphones = {{"Built-in microphone", "alsa:default"}};
  s.hold_live_outcome = false;
}

void HoldLiveOutcome(bool hold) {
  std::lock_guard<std::mutex> hold_lock(S().lock);
  S().hold_live_outcome = hold;
}

std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().calls;
}

// Filters a copy of the log taken under the lock, keeping order and repeats: with names Nlss_Start
// and Nlss_Stop, the log Nlss_Create, Nlss_Start, Nlss_Stop, Nlss_Start gives Nlss_Start,
// Nlss_Stop, Nlss_Start.
std::vector<std::string> CallsAmong(const std::vector<std::string>& names) {
  std::vector<std::string> result;
  for (const std::string& call : Calls()) {
    for (const std::string& name : names) {
      if (call == name) result.push_back(call);
    }
  }
  return result;
}

void ClearCalls() {
  std::lock_guard<std::mutex> hold(S().lock);
  S().calls.clear();
}

// Replaces any count left from an earlier call; times 0 cancels it.
void Fail(const std::string& function, int times) {
  std::lock_guard<std::mutex> hold(S().lock);
  S().failures[function] = times;
}

// Unlike Fail, this is not used up: every Nlss_Create fails until Reset.
void FailCreate() {
  std::lock_guard<std::mutex> hold(S().lock);
  S().fail_create = true;
}

NlssParam LastInitParam() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().init_param;
}
std::string LastInitUrl() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().init_url;
}
NlssChildVideoParam LastChildVideoParam() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().video_param;
}
std::string LastChildVideoPath() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().video_path;
}
NlssChildAudioParam LastChildAudioParam() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().audio_param;
}
std::string LastRecordPath() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().record_path;
}
int LastRecordFormat() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().record_format;
}

void SetMicrophones(const std::vector<std::pair<std::string, std::string>>& microphones) {
  std::lock_guard<std::mutex> hold(S().lock);
  S().microphones = microphones;
}

// Nothing is called for an unknown service or one without a status callback. An NLSS_ERR_SEND
// error does not count as the start's outcome, so a later stop of a held start still reports
// NLSS_ERR_CONNECT.
void DeliverStatus(NlssServiceHandle service, enum_NLSS_STATUS status, enum_NLSS_ERRCODE error) {
  NlssStatusCallback callback = nullptr;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    auto it = S().services.find(service);
    if (it != S().services.end()) {
      callback = it->second.status;
      // One outcome per start: a test that delivers it leaves none for a stop.
      if (status == NLSS_STATUS_LIVE_STARTED || (status == NLSS_STATUS_LIVE_ERROR && error != NLSS_ERR_SEND))
        it->second.outcome_due = false;
    }
  }
  if (callback) callback(service, status, error);
}

void DeliverFrame(NlssServiceHandle service, int width, int height, const unsigned char* pixels) {
  NlssVideoSamplerCallback callback = nullptr;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    auto it = S().services.find(service);
    if (it != S().services.end()) callback = it->second.sampler;
  }
  // The frame is tightly packed at four bytes per pixel: 640 x 480 gives a stride of 2560 and a
  // size of 1228800. It lives only for the callback.
  NlssVideoFrame frame{width, height, width * 4, width * 4 * height, pixels};
  if (callback) callback(service, &frame);
}

void DeliverSoloFrame(NlssServiceHandle service, NlssChildHandle child, int width, int height,
                      const unsigned char* pixels) {
  NlssSoloPreviewCallback callback = nullptr;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    auto it = S().children.find(child);
    if (it != S().children.end()) callback = it->second.solo;
  }
  NlssVideoFrame frame{width, height, width * 4, width * 4 * height, pixels};
  if (callback) callback(service, child, &frame);
}

bool HasStatusCallback(NlssServiceHandle service) {
  std::lock_guard<std::mutex> hold(S().lock);
  auto it = S().services.find(service);
  return it != S().services.end() && it->second.status != nullptr;
}

}  // namespace fake_nlss

// Declares `hold` and `fail` in the enclosing block, so it can appear only once per block, and
// everything after it in that block, early returns included, runs with the lock held.
#define FAKE_CALL(name)                        \
  std::lock_guard<std::mutex> hold(S().lock); \
  bool fail = Record(name)

extern "C" {

// On failure *service is null and no service is kept; fail_create forces this on every call
// without a count.
int Nlss_Create(const char*, const char*, NlssServiceHandle* service) {
  FAKE_CALL("Nlss_Create");
  if (fail || S().fail_create) {
    *service = nullptr;
    return 1;
  }
  *service = NewHandle<NlssServiceHandle>();
  S().services[*service] = Service();
  return 0;
}

void Nlss_Destroy(NlssServiceHandle service) {
  FAKE_CALL("Nlss_Destroy");
  (void)fail;
  S().services.erase(service);
}

// The defaults are written even when the call is set to fail; only the result changes.
int Nlss_GetDefaultParam(NlssServiceHandle, NlssParam* param) {
  FAKE_CALL("Nlss_GetDefaultParam");
  *param = NlssParam{};
  param->mediaFlags = 3;
  param->outputType = NLSS_OUTPUT_RTMP;
  param->videoFps = 20;
  param->videoBitrate = 1000000;
  param->videoEncoder = 1;
  param->audioBitrate = 64000;
  return fail ? 1 : 0;
}

// The parameters and URL are kept even when the call fails or the service is unknown.
int Nlss_InitParam(NlssServiceHandle service, NlssParam* param) {
  FAKE_CALL("Nlss_InitParam");
  S().init_param = *param;
  S().init_url = param->url ? param->url : "";
  S().init_param.url = nullptr;  // the caller's text lives only for the call
  return fail || !S().services.count(service) ? 1 : 0;
}

int Nlss_UninitParam(NlssServiceHandle) {
  FAKE_CALL("Nlss_UninitParam");
  return fail ? 1 : 0;
}

int Nlss_Start(NlssServiceHandle service) {
  FAKE_CALL("Nlss_Start");
  return fail || !S().services.count(service) ? 1 : 0;
}

int Nlss_Stop(NlssServiceHandle) {
  FAKE_CALL("Nlss_Stop");
  return fail ? 1 : 0;
}

// The logged name tells installing from clearing. An unknown service gives 1 after Record has
// already used up a failure; a known one gets the callback even when the call then reports
// failure.
int Nlss_SetStatusCB(NlssServiceHandle service, NlssStatusCallback callback) {
  FAKE_CALL(callback ? "Nlss_SetStatusCB" : "Nlss_SetStatusCB(none)");
  auto it = S().services.find(service);
  if (it == S().services.end()) return 1;
  it->second.status = callback;
  return fail ? 1 : 0;
}

int Nlss_SetVideoSamplerCB(NlssServiceHandle service, NlssVideoSamplerCallback callback) {
  FAKE_CALL(callback ? "Nlss_SetVideoSamplerCB" : "Nlss_SetVideoSamplerCB(none)");
  auto it = S().services.find(service);
  if (it == S().services.end()) return 1;
  it->second.sampler = callback;
  return fail ? 1 : 0;
}

int Nlss_StartVideoPreview(NlssServiceHandle) {
  FAKE_CALL("Nlss_StartVideoPreview");
  return fail ? 1 : 0;
}

int Nlss_StopVideoPreview(NlssServiceHandle) {
  FAKE_CALL("Nlss_StopVideoPreview");
  return fail ? 1 : 0;
}

// The parameters are kept before the failure check; a failing open returns null and creates no
// child.
NlssChildHandle Nlss_ChildVideoOpen(NlssServiceHandle, NlssChildVideoParam* param) {
  FAKE_CALL("Nlss_ChildVideoOpen");
  S().video_param = *param;
  S().video_path = param->devicePath ? param->devicePath : "";
  S().video_param.devicePath = nullptr;
  if (fail) return nullptr;
  NlssChildHandle child = NewHandle<NlssChildHandle>();
  S().children[child] = Child();
  return child;
}

int Nlss_ChildVideoClose(NlssChildHandle child) {
  FAKE_CALL("Nlss_ChildVideoClose");
  S().children.erase(child);
  return fail ? 1 : 0;
}

int Nlss_ChildVideoStartCapture(NlssChildHandle) {
  FAKE_CALL("Nlss_ChildVideoStartCapture");
  return fail ? 1 : 0;
}

int Nlss_ChildVideoStopCapture(NlssChildHandle) {
  FAKE_CALL("Nlss_ChildVideoStopCapture");
  return fail ? 1 : 0;
}

int Nlss_ChildVideoSetSoloPreviewCB(NlssChildHandle child, NlssSoloPreviewCallback callback) {
  FAKE_CALL("Nlss_ChildVideoSetSoloPreviewCB");
  auto it = S().children.find(child);
  if (it == S().children.end()) return 1;
  it->second.solo = callback;
  return fail ? 1 : 0;
}

int Nlss_ChildVideoSwitchSoloPreview(NlssChildHandle, bool on) {
  FAKE_CALL(on ? "Nlss_ChildVideoSwitchSoloPreview(on)" : "Nlss_ChildVideoSwitchSoloPreview(off)");
  return fail ? 1 : 0;
}

// Reports no cameras and one audio device per configured microphone; either pointer may be null.
int Nlss_GetFreeDevicesNum(int* video_count, int* audio_count) {
  FAKE_CALL("Nlss_GetFreeDevicesNum");
  if (video_count) *video_count = 0;
  if (audio_count) *audio_count = static_cast<int>(S().microphones.size());
  return fail ? 1 : 0;
}

// Fills at most audio_count entries and no more than the configured microphones; strncpy writes at
// most NLSS_DEVICE_TEXT_SIZE - 1 bytes, so the last byte of each field keeps whatever the caller
// put there. The video array is not touched.
int Nlss_GetFreeDeviceInf(NlssDeviceInfo*, int, NlssDeviceInfo* audio, int audio_count) {
  FAKE_CALL("Nlss_GetFreeDeviceInf");
  if (fail) return 1;
  for (int i = 0; i < audio_count && i < static_cast<int>(S().microphones.size()); ++i) {
    std::strncpy(audio[i].name, S().microphones[i].first.c_str(), NLSS_DEVICE_TEXT_SIZE - 1);
    std::strncpy(audio[i].path, S().microphones[i].second.c_str(), NLSS_DEVICE_TEXT_SIZE - 1);
  }
  return 0;
}

int Nlss_ChildAudioGetDefaultParam(NlssServiceHandle, NlssChildAudioParam* param) {
  FAKE_CALL("Nlss_ChildAudioGetDefaultParam");
  *param = NlssChildAudioParam{0, "", 44100, 1, 2048, 16, 1};
  return fail ? 1 : 0;
}

// Unlike the video open, the device path is not kept in a string, only nulled.
NlssChildHandle Nlss_ChildAudioOpen(NlssServiceHandle, NlssChildAudioParam* param) {
  FAKE_CALL("Nlss_ChildAudioOpen");
  S().audio_param = *param;
  S().audio_param.devicePath = nullptr;
  if (fail) return nullptr;
  NlssChildHandle child = NewHandle<NlssChildHandle>();
  S().children[child] = Child();
  return child;
}

int Nlss_ChildAudioClose(NlssChildHandle child) {
  FAKE_CALL("Nlss_ChildAudioClose");
  S().children.erase(child);
  return fail ? 1 : 0;
}

int Nlss_ChildAudioStartCapture(NlssChildHandle) {
  FAKE_CALL("Nlss_ChildAudioStartCapture");
  return fail ? 1 : 0;
}

int Nlss_ChildAudioStopCapture(NlssChildHandle) {
  FAKE_CALL("Nlss_ChildAudioStopCapture");
  return fail ? 1 : 0;
}

// The inner block releases the lock before DeliverStatus takes it again. services[service] adds an
// entry for an unknown handle. With the outcome held, the call returns 0 with outcome_due set and
// reports nothing; otherwise the status callback gets NLSS_STATUS_LIVE_STARTED before this
// returns.
int Nlss_StartLiveStream(NlssServiceHandle service) {
  {
    FAKE_CALL("Nlss_StartLiveStream");
    if (fail) return 1;
    S().services[service].live = true;
    S().services[service].outcome_due = S().hold_live_outcome;
    if (S().hold_live_outcome) return 0;
  }
  fake_nlss::DeliverStatus(service, NLSS_STATUS_LIVE_STARTED, NLSS_ERR_NONE);
  return 0;
}

// The push is marked stopped and the held outcome cleared even when the call fails. After
// HoldLiveOutcome(true) and a start, this stop delivers NLSS_STATUS_LIVE_ERROR with
// NLSS_ERR_CONNECT once the lock is released.
int Nlss_StopLiveStream(NlssServiceHandle service) {
  bool outcome_due = false;
  int result = 0;
  {
    FAKE_CALL("Nlss_StopLiveStream");
    S().services[service].live = false;
    outcome_due = S().services[service].outcome_due;
    S().services[service].outcome_due = false;
    result = fail ? 1 : 0;
  }
  if (outcome_due) fake_nlss::DeliverStatus(service, NLSS_STATUS_LIVE_ERROR, NLSS_ERR_CONNECT);
  return result;
}

// The path and format are kept even when the call fails; for an unknown service operator[] adds an
// entry that is not live, so the call fails.
int Nlss_StartRecord(NlssServiceHandle service, NlssRecordFormat* format) {
  FAKE_CALL("Nlss_StartRecord");
  S().record_path = format->path ? format->path : "";
  S().record_format = format->format;
  // The SDK records only what a running push sends.
  return fail || !S().services[service].live ? 1 : 0;
}

int Nlss_StopRecord(NlssServiceHandle) {
  FAKE_CALL("Nlss_StopRecord");
  return fail ? 1 : 0;
}

}  // extern "C"
