// Not yet connected: every call fails until the units behind it land.
#include "nlss.h"

extern "C" {

int Nlss_Create(const char*, const char*, NlssServiceHandle* service) {
  if (service) *service = nullptr;
  return 1;
}
void Nlss_Destroy(NlssServiceHandle) {}
int Nlss_GetDefaultParam(NlssServiceHandle, NlssParam*) { return 1; }
int Nlss_InitParam(NlssServiceHandle, NlssParam*) { return 1; }
int Nlss_UninitParam(NlssServiceHandle) { return 1; }
int Nlss_Start(NlssServiceHandle) { return 1; }
int Nlss_Stop(NlssServiceHandle) { return 1; }
int Nlss_SetStatusCB(NlssServiceHandle, NlssStatusCallback) { return 1; }
int Nlss_SetVideoSamplerCB(NlssServiceHandle, NlssVideoSamplerCallback) { return 1; }
int Nlss_StartVideoPreview(NlssServiceHandle) { return 1; }
int Nlss_StopVideoPreview(NlssServiceHandle) { return 1; }
NlssChildHandle Nlss_ChildVideoOpen(NlssServiceHandle, NlssChildVideoParam*) { return nullptr; }
int Nlss_ChildVideoClose(NlssChildHandle) { return 1; }
int Nlss_ChildVideoStartCapture(NlssChildHandle) { return 1; }
int Nlss_ChildVideoStopCapture(NlssChildHandle) { return 1; }
int Nlss_ChildVideoSetSoloPreviewCB(NlssChildHandle, NlssSoloPreviewCallback) { return 1; }
int Nlss_ChildVideoSwitchSoloPreview(NlssChildHandle, bool) { return 1; }
int Nlss_GetFreeDevicesNum(int*, int*) { return 1; }
int Nlss_GetFreeDeviceInf(NlssDeviceInfo*, int, NlssDeviceInfo*, int) { return 1; }
int Nlss_ChildAudioGetDefaultParam(NlssServiceHandle, NlssChildAudioParam*) { return 1; }
NlssChildHandle Nlss_ChildAudioOpen(NlssServiceHandle, NlssChildAudioParam*) { return nullptr; }
int Nlss_ChildAudioClose(NlssChildHandle) { return 1; }
int Nlss_ChildAudioStartCapture(NlssChildHandle) { return 1; }
int Nlss_ChildAudioStopCapture(NlssChildHandle) { return 1; }
int Nlss_StartLiveStream(NlssServiceHandle) { return 1; }
int Nlss_StopLiveStream(NlssServiceHandle) { return 1; }
int Nlss_StartRecord(NlssServiceHandle, NlssRecordFormat*) { return 1; }
int Nlss_StopRecord(NlssServiceHandle) { return 1; }

}  // extern "C"
