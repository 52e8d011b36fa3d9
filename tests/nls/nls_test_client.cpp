/*
 * Keeps a record of each service's callback reports for the tests, and wraps the service's C calls
 * into start-up helpers. The status, sampler and solo callbacks are plain functions, so they find
 * their record through DeliveredTo: a map keyed by service handle and guarded by one global lock.
 * Each record is created on first use and stays at one address until ForgetDelivered erases it.
 * StartService creates the record before it registers the callbacks, and StartLive looks only at
 * reports added after it counted the existing ones.
 */
#include "nls_test_client.h"

#include <chrono>
#include <map>
#include <memory>
#include <thread>

namespace nlstest {

namespace {
std::mutex g_mutex;
// unique_ptr keeps each Delivered in place, since it holds a mutex and atomics, so references
// handed out stay valid while the map grows.
std::map<NlssServiceHandle, std::unique_ptr<Delivered>> g_delivered;
}  // namespace

Delivered& DeliveredTo(NlssServiceHandle service) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto& slot = g_delivered[service];
  if (!slot) slot = std::make_unique<Delivered>();
  // The global lock is released on return. The record has its own mutex for statuses, and its
  // counters are atomic.
  return *slot;
}

void ForgetDelivered(NlssServiceHandle service) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_delivered.erase(service);
}

void OnStatus(NlssServiceHandle service, enum_NLSS_STATUS status, enum_NLSS_ERRCODE error) {
  Delivered& d = DeliveredTo(service);
  std::lock_guard<std::mutex> lock(d.mutex);
  // Reports are kept in order of arrival, repeats included.
  d.statuses.emplace_back(status, error);
}

void OnSampler(NlssServiceHandle service, NlssVideoFrame* frame) {
  Delivered& d = DeliveredTo(service);
  d.sampler_width = frame->width;
  d.sampler_height = frame->height;
  ++d.sampler_frames;
}

void OnSolo(NlssServiceHandle service, NlssChildHandle, NlssVideoFrame* frame) {
  Delivered& d = DeliveredTo(service);
  d.solo_width = frame->width;
  ++d.solo_frames;
}

StartOutcome StartLive(NlssServiceHandle service, int limit_ms) {
  StartOutcome outcome;
  Delivered& delivered = DeliveredTo(service);
  // Counting first means reports left over from an earlier start on this service are ignored.
  const size_t before = delivered.Count();
  if (Nlss_StartLiveStream(service) != 0) {
    outcome.refused = true;
    return outcome;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& report : delivered.Since(before)) {
      // NLSS_ERR_SEND errors are passed over while waiting; only a start or any other error ends
      // the wait.
      if (report.first == NLSS_STATUS_LIVE_STARTED ||
          (report.first == NLSS_STATUS_LIVE_ERROR && report.second != NLSS_ERR_SEND)) {
        outcome.status = report.first;
        outcome.error = report.second;
        return outcome;
      }
    }
    // Polls every 10 ms. If the deadline passes, the outcome keeps LIVE_STOPPED and NLSS_ERR_NONE.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return outcome;
}

NlssServiceHandle StartService(const std::string& url, int width, int height) {
  NlssServiceHandle service = nullptr;
  if (Nlss_Create("/tmp", "/tmp", &service) != 0) return nullptr;
  DeliveredTo(service);
  NlssParam param;
  Nlss_GetDefaultParam(service, &param);
  param.url = url.c_str();
  param.videoWidth = width;
  param.videoHeight = height;
  param.videoFps = 20;
  // The bitrate scales with picture area: 320x240 gives 92160.
  param.videoBitrate = width * height * 120 / 100;
  if (Nlss_InitParam(service, &param) != 0 || Nlss_Start(service) != 0) {
    Nlss_Destroy(service);
    return nullptr;
  }
  // Callbacks are set only after a successful start; a failed start destroys the service and
  // returns null.
  Nlss_SetStatusCB(service, OnStatus);
  Nlss_SetVideoSamplerCB(service, OnSampler);
  return service;
}

NlssChildHandle OpenCapturingCamera(NlssServiceHandle service, const std::string& path, int level) {
  NlssChildVideoParam param{NLSS_SOURCE_CAMERA, 20, path.c_str(), level, 0, 0};
  NlssChildHandle child = Nlss_ChildVideoOpen(service, &param);
  if (!child) return nullptr;
  if (Nlss_ChildVideoStartCapture(child) != 0) {
    Nlss_ChildVideoClose(child);
    return nullptr;
  }
  Nlss_ChildVideoSetSoloPreviewCB(child, OnSolo);
  return child;
}

NlssChildHandle OpenFirstMicrophone(NlssServiceHandle service) {
  int count = 0;
  if (Nlss_GetFreeDevicesNum(nullptr, &count) != 0 || count == 0) return nullptr;
  // Two zeroed buffers per device, for the two text pointers of each NlssDeviceInfo, which the
  // listing call fills.
  std::vector<std::vector<char>> buffers(static_cast<std::size_t>(count) * 2,
                                         std::vector<char>(NLSS_DEVICE_TEXT_SIZE, 0));
  std::vector<NlssDeviceInfo> devices(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) devices[i] = {buffers[i * 2].data(), buffers[i * 2 + 1].data()};
  if (Nlss_GetFreeDeviceInf(nullptr, 0, devices.data(), count) != 0) return nullptr;
  NlssChildAudioParam param;
  Nlss_ChildAudioGetDefaultParam(service, &param);
  param.sourceType = NLSS_SOURCE_MICROPHONE;
  param.devicePath = devices[0].path;
  // frameBytes is 1024 samples of bitsPerSample each: e.g. 16 bits gives 2048 bytes.
  param.frameBytes = param.bitsPerSample * 1024 / 8;
  NlssChildHandle child = Nlss_ChildAudioOpen(service, &param);
  if (!child) return nullptr;
  if (Nlss_ChildAudioStartCapture(child) != 0) {
    Nlss_ChildAudioClose(child);
    return nullptr;
  }
  return child;
}

}  // namespace nlstest
