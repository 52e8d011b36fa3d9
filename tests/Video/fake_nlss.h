// A recording stand-in for the live-streaming SDK's C functions, for the
// wrapper's tests: it keeps the calls in order with their records, answers
// as told, and lets a test deliver status reports and frames the way the
// SDK's threads do.
#pragma once

#include <nlss.h>

#include <string>
#include <utility>
#include <vector>

namespace fake_nlss {

// Forgets calls, failures, services and microphones.
void Reset();
// Names of the calls so far, in order.
std::vector<std::string> Calls();
// The calls from `first` on whose names are in `names`.
std::vector<std::string> CallsAmong(const std::vector<std::string>& names);
void ClearCalls();

// The next `times` calls of that function fail (1, or a null handle).
void Fail(const std::string& function, int times = 1);
// Nlss_Create leaves a null handle.
void FailCreate();

NlssParam LastInitParam();
std::string LastInitUrl();
NlssChildVideoParam LastChildVideoParam();
std::string LastChildVideoPath();
NlssChildAudioParam LastChildAudioParam();
std::string LastRecordPath();
int LastRecordFormat();

// A push start's outcome is reported (NLSS_STATUS_LIVE_STARTED) from inside
// Nlss_StartLiveStream, as the SDK's manager thread would soon after; held,
// the test delivers it. A stop of a start whose outcome is held reports it
// as NLSS_STATUS_LIVE_ERROR with NLSS_ERR_CONNECT.
void HoldLiveOutcome(bool hold);

// Microphones of Nlss_GetFreeDeviceInf: (name, path).
void SetMicrophones(const std::vector<std::pair<std::string, std::string>>& microphones);

// As the SDK's threads do: call the service's installed callbacks.
void DeliverStatus(NlssServiceHandle service, enum_NLSS_STATUS status, enum_NLSS_ERRCODE error);
void DeliverFrame(NlssServiceHandle service, int width, int height, const unsigned char* pixels);
void DeliverSoloFrame(NlssServiceHandle service, NlssChildHandle child, int width, int height,
                      const unsigned char* pixels);
bool HasStatusCallback(NlssServiceHandle service);

}  // namespace fake_nlss
