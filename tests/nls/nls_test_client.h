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
};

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
