// The C functions: check the handles and records they are given, copy what
// they keep, and hand over to the service.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "audio_input.h"
#include "nlss.h"
#include "service.h"
#include "video_input.h"

namespace {

// Handles are checked against what was handed out, so that a stale or
// foreign handle fails instead of touching freed memory.
struct Handles {
  // Serialises every lookup, insert and erase on both maps.
  std::mutex mutex;
  // Keyed by the raw handle given to the client, and the shared_ptr keeps the object alive while
  // it is listed.
  std::map<NlssService*, std::shared_ptr<NlssService>> services;
  // Children of every service share this map, and each child records its own kind and service.
  std::map<NlssChild*, std::shared_ptr<NlssChild>> children;
};

Handles& handles() {
  // The object is never deleted, so a call that comes late in process exit still finds a valid
  // map.
  static Handles* h = new Handles;  // lives until exit, callbacks may outlive statics
  return *h;
}

// The shared_ptr returned keeps the service alive for the rest of the call, even if Nlss_Destroy
// removes it meanwhile.
std::shared_ptr<NlssService> FindService(NlssServiceHandle service) {
  Handles& h = handles();
  std::lock_guard<std::mutex> lock(h.mutex);
  auto it = h.services.find(service);
  return it == h.services.end() ? nullptr : it->second;
}

std::shared_ptr<NlssChild> FindChild(NlssChildHandle child, NlssChild::Kind kind) {
  Handles& h = handles();
  std::lock_guard<std::mutex> lock(h.mutex);
  auto it = h.children.find(child);
  // A handle of the other kind fails just like an unknown one, so the casts to VideoChild or
  // AudioChild below follow the recorded kind.
  if (it == h.children.end() || it->second->kind != kind) return nullptr;
  return it->second;
}

NlssChildHandle Keep(const std::shared_ptr<NlssChild>& child) {
  Handles& h = handles();
  std::lock_guard<std::mutex> lock(h.mutex);
  // Keeping the same child twice only overwrites its own entry.
  h.children[child.get()] = child;
  return child.get();
}

std::shared_ptr<NlssChild> Release(NlssChildHandle child, NlssChild::Kind kind) {
  Handles& h = handles();
  std::lock_guard<std::mutex> lock(h.mutex);
  auto it = h.children.find(child);
  // Removing the entry under the lock means two closes of one handle give one 0 and one 1.
  if (it == h.children.end() || it->second->kind != kind) return nullptr;
  std::shared_ptr<NlssChild> kept = it->second;
  h.children.erase(it);
  return kept;
}

void CopyText(char* buffer, const std::string& text) {
  if (!buffer) return;
  // Long texts are cut to NLSS_DEVICE_TEXT_SIZE - 1 bytes so the terminating NUL always fits.
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(NLSS_DEVICE_TEXT_SIZE - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

int CloseChild(NlssChildHandle handle, NlssChild::Kind kind) {
  std::shared_ptr<NlssChild> child = Release(handle, kind);
  if (!child) return 1;
  // Capture stops before the service forgets the child, while the shared_ptr from Release still
  // keeps it alive.
  child->service->StopCapture(child.get());
  child->service->Forget(child.get());
  return 0;
}

int StopChild(NlssChildHandle handle, NlssChild::Kind kind) {
  std::shared_ptr<NlssChild> child = FindChild(handle, kind);
  if (!child) return 1;
  // The handle stays valid, so capture can be started again later.
  child->service->StopCapture(child.get());
  return 0;
}

#if QUORVEX_TEST_HOOKS
// QUORVEX_TEST_NLSS_TRACE names a file that gets a line for every call:
// the function's name, a tab and the service or child handle, so tests can
// check the order in which the client calls the service.
void Trace(const char* function, const void* handle) {
  const char* file = std::getenv("QUORVEX_TEST_NLSS_TRACE");
  // An unset or empty variable turns tracing off.
  if (!file || !*file) return;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  // The file is opened in append mode for each line, so lines from all calls land in order under
  // the mutex.
  if (FILE* f = std::fopen(file, "a")) {
    std::fprintf(f, "%s\t%p\n", function, handle);
    std::fclose(f);
  }
}
#else
inline void Trace(const char*, const void*) {}
#endif

}  // namespace

extern "C" {

int Nlss_Create(const char* workPath, const char* cachePath, NlssServiceHandle* service) {
  // With nowhere to put the handle, nothing is created.
  if (!service) {
    Trace("Nlss_Create", nullptr);
    return 1;
  }
  auto created = std::make_shared<NlssService>(workPath, cachePath);
  {
    Handles& h = handles();
    std::lock_guard<std::mutex> lock(h.mutex);
    // Listed before the handle is returned, so the handle is valid as soon as the caller sees it.
    h.services[created.get()] = created;
  }
  *service = created.get();
  Trace("Nlss_Create", *service);
  return 0;
}

void Nlss_Destroy(NlssServiceHandle service) {
  Trace("Nlss_Destroy", service);
  std::shared_ptr<NlssService> kept;
  {
    Handles& h = handles();
    std::lock_guard<std::mutex> lock(h.mutex);
    auto it = h.services.find(service);
    // An unknown or already destroyed handle returns quietly.
    if (it == h.services.end()) return;
    kept = it->second;
    h.services.erase(it);
    // Handles of this service's children stop working at once, and later calls on them fail with
    // 1.
    for (auto c = h.children.begin(); c != h.children.end();)
      c = c->second->service == service ? h.children.erase(c) : std::next(c);
  }
  // Runs outside the handles lock, so other calls stay possible while the service shuts down. kept
  // holds the service alive until Shutdown returns.
  kept->Shutdown();
}

int Nlss_GetDefaultParam(NlssServiceHandle service, NlssParam* param) {
  Trace("Nlss_GetDefaultParam", service);
  if (!param || !FindService(service)) return 1;
  // Every field not set below stays zero.
  std::memset(param, 0, sizeof *param);
  param->mediaFlags = NLSS_MEDIA_AUDIO | NLSS_MEDIA_VIDEO;
  param->outputType = NLSS_OUTPUT_RTMP;
  param->videoFps = 20;
  param->videoBitrate = 1000000;
  param->videoEncoder = 1;
  param->audioCodec = 0;
  param->audioBitrate = 64000;
  return 0;
}

int Nlss_InitParam(NlssServiceHandle service, NlssParam* param) {
  Trace("Nlss_InitParam", service);
  auto s = FindService(service);
  // Returns 1 when the service handle is unknown or param is null, otherwise whatever InitParam
  // returns.
  return s && param ? s->InitParam(*param) : 1;
}

int Nlss_UninitParam(NlssServiceHandle service) {
  Trace("Nlss_UninitParam", service);
  auto s = FindService(service);
  return s ? s->UninitParam() : 1;
}

int Nlss_Start(NlssServiceHandle service) {
  Trace("Nlss_Start", service);
  auto s = FindService(service);
  return s ? s->Start() : 1;
}

int Nlss_Stop(NlssServiceHandle service) {
  Trace("Nlss_Stop", service);
  auto s = FindService(service);
  return s ? s->Stop() : 1;
}

int Nlss_SetStatusCB(NlssServiceHandle service, NlssStatusCallback callback) {
  Trace("Nlss_SetStatusCB", service);
  auto s = FindService(service);
  if (!s) return 1;
  s->SetStatusCallback(callback);
  return 0;
}

int Nlss_SetVideoSamplerCB(NlssServiceHandle service, NlssVideoSamplerCallback callback) {
  Trace("Nlss_SetVideoSamplerCB", service);
  auto s = FindService(service);
  if (!s) return 1;
  s->SetSamplerCallback(callback);
  return 0;
}

int Nlss_StartVideoPreview(NlssServiceHandle service) {
  Trace("Nlss_StartVideoPreview", service);
  auto s = FindService(service);
  return s ? s->StartPreview() : 1;
}

int Nlss_StopVideoPreview(NlssServiceHandle service) {
  Trace("Nlss_StopVideoPreview", service);
  auto s = FindService(service);
  return s ? s->StopPreview() : 1;
}

NlssChildHandle Nlss_ChildVideoOpen(NlssServiceHandle service, NlssChildVideoParam* param) {
  Trace("Nlss_ChildVideoOpen", service);
  auto s = FindService(service);
  if (!s || !param) return nullptr;
  auto child = s->OpenCamera(*param);
  // A failed open gives a null handle and nothing is kept.
  return child ? Keep(child) : nullptr;
}

int Nlss_ChildVideoClose(NlssChildHandle child) {
  Trace("Nlss_ChildVideoClose", child);
  return CloseChild(child, NlssChild::kVideo);
}

int Nlss_ChildVideoStartCapture(NlssChildHandle child) {
  Trace("Nlss_ChildVideoStartCapture", child);
  auto c = FindChild(child, NlssChild::kVideo);
  // FindChild only returns this child when its kind is kVideo.
  return c ? c->service->StartCapture(static_cast<nls::VideoChild*>(c.get())) : 1;
}

int Nlss_ChildVideoStopCapture(NlssChildHandle child) {
  Trace("Nlss_ChildVideoStopCapture", child);
  return StopChild(child, NlssChild::kVideo);
}

int Nlss_ChildVideoSetSoloPreviewCB(NlssChildHandle child, NlssSoloPreviewCallback callback) {
  Trace("Nlss_ChildVideoSetSoloPreviewCB", child);
  auto c = FindChild(child, NlssChild::kVideo);
  if (!c) return 1;
  auto* video = static_cast<nls::VideoChild*>(c.get());
  // Under solo_mutex, the same lock that DeliverSolo holds while it calls the callback.
  std::lock_guard<std::mutex> lock(video->solo_mutex);
  video->solo_callback = callback;
  return 0;
}

int Nlss_ChildVideoSwitchSoloPreview(NlssChildHandle child, bool on) {
  Trace("Nlss_ChildVideoSwitchSoloPreview", child);
  auto c = FindChild(child, NlssChild::kVideo);
  if (!c) return 1;
  auto* video = static_cast<nls::VideoChild*>(c.get());
  std::lock_guard<std::mutex> lock(video->solo_mutex);
  video->solo_on = on;
  return 0;
}

int Nlss_GetFreeDevicesNum(int* videoCount, int* audioCount) {
  Trace("Nlss_GetFreeDevicesNum", nullptr);
  // Null pointers are skipped, so a caller can ask for just one of the two counts.
  if (videoCount) *videoCount = static_cast<int>(nls::ListCameras().size());
  if (audioCount) *audioCount = static_cast<int>(nls::ListMicrophones().size());
  return 0;
}

int Nlss_GetFreeDeviceInf(NlssDeviceInfo* video, int videoCount, NlssDeviceInfo* audio,
                          int audioCount) {
  Trace("Nlss_GetFreeDeviceInf", nullptr);
  // A count of zero needs no array, and a negative count always fails.
  if ((videoCount > 0 && !video) || (audioCount > 0 && !audio) || videoCount < 0 || audioCount < 0)
    return 1;
  if (videoCount > 0) {
    const auto cameras = nls::ListCameras();
    // Fills no more than both the caller's count and the device list allow, and leaves the
    // remaining entries untouched.
    for (int i = 0; i < videoCount && i < static_cast<int>(cameras.size()); ++i) {
      CopyText(video[i].name, cameras[i].name);
      CopyText(video[i].path, cameras[i].path);
    }
  }
  if (audioCount > 0) {
    // The list is read again here, so it can differ from what Nlss_GetFreeDevicesNum counted.
    const auto microphones = nls::ListMicrophones();
    for (int i = 0; i < audioCount && i < static_cast<int>(microphones.size()); ++i) {
      CopyText(audio[i].name, microphones[i].name);
      CopyText(audio[i].path, microphones[i].path);
    }
  }
  return 0;
}

int Nlss_ChildAudioGetDefaultParam(NlssServiceHandle service, NlssChildAudioParam* param) {
  Trace("Nlss_ChildAudioGetDefaultParam", service);
  if (!param || !FindService(service)) return 1;
  param->sourceType = 0;
  param->devicePath = "";
  param->sampleRate = 44100;
  param->channels = 1;
  param->frameBytes = 2048;
  param->bitsPerSample = 16;
  param->reserved = 1;
  return 0;
}

NlssChildHandle Nlss_ChildAudioOpen(NlssServiceHandle service, NlssChildAudioParam* param) {
  Trace("Nlss_ChildAudioOpen", service);
  auto s = FindService(service);
  if (!s || !param) return nullptr;
  auto child = s->OpenMicrophone(*param);
  return child ? Keep(child) : nullptr;
}

int Nlss_ChildAudioClose(NlssChildHandle child) {
  Trace("Nlss_ChildAudioClose", child);
  return CloseChild(child, NlssChild::kAudio);
}

int Nlss_ChildAudioStartCapture(NlssChildHandle child) {
  Trace("Nlss_ChildAudioStartCapture", child);
  auto c = FindChild(child, NlssChild::kAudio);
  return c ? c->service->StartCapture(static_cast<nls::AudioChild*>(c.get())) : 1;
}

int Nlss_ChildAudioStopCapture(NlssChildHandle child) {
  Trace("Nlss_ChildAudioStopCapture", child);
  return StopChild(child, NlssChild::kAudio);
}

int Nlss_StartLiveStream(NlssServiceHandle service) {
  Trace("Nlss_StartLiveStream", service);
  auto s = FindService(service);
  return s ? s->StartLive() : 1;
}

int Nlss_StopLiveStream(NlssServiceHandle service) {
  Trace("Nlss_StopLiveStream", service);
  auto s = FindService(service);
  return s ? s->StopLive() : 1;
}

int Nlss_StartRecord(NlssServiceHandle service, NlssRecordFormat* format) {
  Trace("Nlss_StartRecord", service);
  auto s = FindService(service);
  // A record needs a path, and a null format or path fails before the service is asked.
  if (!s || !format || !format->path) return 1;
  // Any format value other than NLSS_RECORD_MP4 passes false.
  return s->StartRecord(format->path, format->format == NLSS_RECORD_MP4);
}

int Nlss_StopRecord(NlssServiceHandle service) {
  Trace("Nlss_StopRecord", service);
  auto s = FindService(service);
  return s ? s->StopRecord() : 1;
}

}  // extern "C"
