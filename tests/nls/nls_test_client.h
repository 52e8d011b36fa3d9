// A small client of the streaming service's C functions for the tests: it
// opens a service the way the camera window does and records what the
// callbacks deliver.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "nlss.h"

namespace nlstest {

struct Delivered {
  std::mutex mutex;
  std::vector<std::pair<enum_NLSS_STATUS, enum_NLSS_ERRCODE>> statuses;
  std::atomic<int> sampler_frames{0};
  std::atomic<int> sampler_width{0}, sampler_height{0};
  std::atomic<int> solo_frames{0};
  std::atomic<int> solo_width{0};

  bool HasStatus(enum_NLSS_STATUS status) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& s : statuses)
      if (s.first == status) return true;
    return false;
  }
  enum_NLSS_ERRCODE ErrorOf(enum_NLSS_STATUS status) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& s : statuses)
      if (s.first == status) return s.second;
    return NLSS_ERR_NONE;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return statuses.size();
  }
  // The reports from the `first`th on.
  std::vector<std::pair<enum_NLSS_STATUS, enum_NLSS_ERRCODE>> Since(size_t first) {
    std::lock_guard<std::mutex> lock(mutex);
    if (first >= statuses.size()) return {};
    return {statuses.begin() + static_cast<std::ptrdiff_t>(first), statuses.end()};
  }
};

// A push start's outcome, as its report tells it: NLSS_STATUS_LIVE_STARTED,
// or NLSS_STATUS_LIVE_ERROR with the code; what the service answered at once
// when it refused (`refused` set).
struct StartOutcome {
  bool refused = false;
  enum_NLSS_STATUS status = NLSS_STATUS_LIVE_STOPPED;
  enum_NLSS_ERRCODE error = NLSS_ERR_NONE;
  bool started() const { return !refused && status == NLSS_STATUS_LIVE_STARTED; }
};
// Nlss_StartLiveStream and the report of its outcome (waited for up to
// `limit_ms`; status LIVE_STOPPED when none came).
StartOutcome StartLive(NlssServiceHandle service, int limit_ms = 30000);

// The one service whose callbacks the plain functions below feed.
Delivered& DeliveredTo(NlssServiceHandle service);
void ForgetDelivered(NlssServiceHandle service);
void OnStatus(NlssServiceHandle service, enum_NLSS_STATUS status, enum_NLSS_ERRCODE error);
void OnSampler(NlssServiceHandle service, NlssVideoFrame* frame);
void OnSolo(NlssServiceHandle service, NlssChildHandle child, NlssVideoFrame* frame);

// Create, default parameters for width x height and `url`, start, callbacks.
NlssServiceHandle StartService(const std::string& url, int width = 320, int height = 240);
// A camera (opened and capturing) at `level`; null on failure.
NlssChildHandle OpenCapturingCamera(NlssServiceHandle service, const std::string& path, int level);
// The first microphone of the list, opened and capturing; null when there is none.
NlssChildHandle OpenFirstMicrophone(NlssServiceHandle service);

}  // namespace nlstest
