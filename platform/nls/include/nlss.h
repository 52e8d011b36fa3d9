/* The live-streaming service: camera and microphone capture, preview, H.264
 * and AAC encoding, RTMP push and FLV/MP4 recording, behind C functions.
 *
 * Every function returns 0 on success and 1 on failure unless said
 * otherwise. The service copies every record and string it is given; the
 * caller's records live only for the call. Service and child handles belong
 * to the service until Nlss_Destroy, Nlss_ChildVideoClose or
 * Nlss_ChildAudioClose. A frame handed to a callback is lent for the length
 * of the call only.
 *
 * Threads: status reports arrive on the service's manager thread, video
 * frames on its video threads. A callback may call no function of this
 * header for the service that calls it. Calls that stop or close something,
 * or that change a callback, wait for a callback in flight on it: the caller
 * must not hold a lock that its callback takes.
 */
#ifndef QUORVEX_NLSS_H
#define QUORVEX_NLSS_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NlssService* NlssServiceHandle;
typedef struct NlssChild* NlssChildHandle;

/* What a status report tells. */
typedef enum enum_NLSS_STATUS {
  NLSS_STATUS_LIVE_STARTED = 0,  /* the push is connected and sending */
  NLSS_STATUS_LIVE_STOPPED = 1,  /* the push ended on Nlss_StopLiveStream */
  NLSS_STATUS_LIVE_ERROR = 2,    /* the push did not start, or broke and was stopped by the service */
  NLSS_STATUS_RECORD_STARTED = 3,
  NLSS_STATUS_RECORD_STOPPED = 4,
  NLSS_STATUS_RECORD_ERROR = 5,  /* the recording failed and was closed */
  NLSS_STATUS_CAPTURE_ENDED = 6  /* a camera or microphone stopped delivering */
} enum_NLSS_STATUS;

/* Why, for the error reports; NLSS_ERR_NONE otherwise. */
typedef enum enum_NLSS_ERRCODE {
  NLSS_ERR_NONE = 0,
  NLSS_ERR_CONNECT = 1,     /* the server could not be reached or refused the stream */
  NLSS_ERR_SEND = 2,        /* writing to the server failed or timed out */
  NLSS_ERR_FILE = 3,        /* the recording file could not be written */
  NLSS_ERR_ENCODE = 4,      /* an encoder failed */
  NLSS_ERR_DEVICE = 5       /* a capture device failed or ended */
} enum_NLSS_ERRCODE;

/* Media flags of NlssParam. */
#define NLSS_MEDIA_AUDIO 1
#define NLSS_MEDIA_VIDEO 2

/* Output types of NlssParam. */
#define NLSS_OUTPUT_FLV_FILE 0
#define NLSS_OUTPUT_RTMP 1
#define NLSS_OUTPUT_NONE 2

/* Stream parameters. Defaults (Nlss_GetDefaultParam): media 3, output RTMP,
 * no URL, 0 x 0, 20 fps, 1,000,000 bit/s video, encoder 1, options 0, AAC,
 * 64,000 bit/s audio, no hardware encoding, sync type 0. */
typedef struct NlssParam {
  int mediaFlags;        /* NLSS_MEDIA_AUDIO | NLSS_MEDIA_VIDEO */
  int outputType;        /* NLSS_OUTPUT_* */
  const char* url;       /* push URL (or file path for NLSS_OUTPUT_FLV_FILE) */
  int videoWidth;        /* push size in pixels, even, > 0 */
  int videoHeight;
  int videoFps;          /* 1 to 60 */
  int videoBitrate;      /* bits per second */
  int videoEncoder;      /* 1: H.264 */
  int videoOptions;      /* reserved, 0 */
  int audioCodec;        /* 0: AAC, the only codec accepted */
  int audioBitrate;      /* bits per second */
  unsigned char hardwareEncode; /* must be 0 */
  unsigned char reserved[3];
  int syncTimestampType; /* 0 to 2 */
} NlssParam;

/* Capture levels of NlssChildVideoParam: 320x240, 640x480, 1280x720,
 * 1920x1080, and 4 for the device's own size. */
#define NLSS_LEVEL_320x240 0
#define NLSS_LEVEL_640x480 1
#define NLSS_LEVEL_1280x720 2
#define NLSS_LEVEL_1920x1080 3
#define NLSS_LEVEL_DEVICE 4

#define NLSS_SOURCE_CAMERA 1

typedef struct NlssChildVideoParam {
  int sourceType;         /* NLSS_SOURCE_CAMERA */
  int fps;                /* capture frames per second */
  const char* devicePath; /* "[DevicePath]" + "/dev/videoN" (or the bare node) */
  int level;              /* NLSS_LEVEL_* */
  int reserved1;
  int reserved2;
} NlssChildVideoParam;

#define NLSS_SOURCE_MICROPHONE 1

/* Defaults (Nlss_ChildAudioGetDefaultParam): type 0, empty path, 44,100 Hz,
 * 1 channel, 2048 bytes a frame of 1024 samples, 16 bits, reserved 1. */
typedef struct NlssChildAudioParam {
  int sourceType;         /* NLSS_SOURCE_MICROPHONE */
  const char* devicePath; /* a path from Nlss_GetFreeDeviceInf */
  int sampleRate;         /* 44,100 */
  int channels;           /* 1 */
  int frameBytes;         /* bitsPerSample * 1024 / 8 */
  int bitsPerSample;      /* 16 */
  int reserved;
} NlssChildAudioParam;

/* One device of Nlss_GetFreeDeviceInf: the caller gives both buffers,
 * NLSS_DEVICE_TEXT_SIZE bytes each; the service writes NUL-terminated text. */
#define NLSS_DEVICE_TEXT_SIZE 1024
typedef struct NlssDeviceInfo {
  char* name;
  char* path;
} NlssDeviceInfo;

#define NLSS_RECORD_MP4 1
typedef struct NlssRecordFormat {
  const char* path; /* UTF-8 */
  int format;       /* NLSS_RECORD_MP4, any other value FLV */
} NlssRecordFormat;

/* A video frame: 32-bit pixels, bytes B, G, R, A in memory, rows of
 * width * 4 bytes, top row first. */
typedef struct NlssVideoFrame {
  int width;
  int height;
  int stride;          /* bytes a row */
  int byteCount;       /* stride * height */
  const unsigned char* pixels;
} NlssVideoFrame;

typedef void (*NlssStatusCallback)(NlssServiceHandle service, enum_NLSS_STATUS status,
                                   enum_NLSS_ERRCODE error);
/* The service's output picture at the push size, every frame while the
 * preview or the push runs. */
typedef void (*NlssVideoSamplerCallback)(NlssServiceHandle service, NlssVideoFrame* frame);
/* One camera's own frames at its capture size, while its capture runs and
 * its solo preview is on. */
typedef void (*NlssSoloPreviewCallback)(NlssServiceHandle service, NlssChildHandle child,
                                        NlssVideoFrame* frame);

/* The service. The folders are kept for the service's files; either may be
 * null or empty. */
int Nlss_Create(const char* workPath, const char* cachePath, NlssServiceHandle* service);
void Nlss_Destroy(NlssServiceHandle service);

int Nlss_GetDefaultParam(NlssServiceHandle service, NlssParam* param);
int Nlss_InitParam(NlssServiceHandle service, NlssParam* param);
int Nlss_UninitParam(NlssServiceHandle service);
int Nlss_Start(NlssServiceHandle service);
int Nlss_Stop(NlssServiceHandle service);

/* Null removes the callback. */
int Nlss_SetStatusCB(NlssServiceHandle service, NlssStatusCallback callback);
int Nlss_SetVideoSamplerCB(NlssServiceHandle service, NlssVideoSamplerCallback callback);

int Nlss_StartVideoPreview(NlssServiceHandle service);
int Nlss_StopVideoPreview(NlssServiceHandle service);

/* Cameras. Open returns the child, or null on failure. */
NlssChildHandle Nlss_ChildVideoOpen(NlssServiceHandle service, NlssChildVideoParam* param);
int Nlss_ChildVideoClose(NlssChildHandle child);
int Nlss_ChildVideoStartCapture(NlssChildHandle child);
int Nlss_ChildVideoStopCapture(NlssChildHandle child);
int Nlss_ChildVideoSetSoloPreviewCB(NlssChildHandle child, NlssSoloPreviewCallback callback);
/* Solo preview is off until switched on. */
int Nlss_ChildVideoSwitchSoloPreview(NlssChildHandle child, bool on);

/* Free capture devices. Either count pointer may be null (not asked for). */
int Nlss_GetFreeDevicesNum(int* videoCount, int* audioCount);
int Nlss_GetFreeDeviceInf(NlssDeviceInfo* video, int videoCount, NlssDeviceInfo* audio,
                          int audioCount);

/* Microphones. Open returns the child, or null on failure. */
int Nlss_ChildAudioGetDefaultParam(NlssServiceHandle service, NlssChildAudioParam* param);
NlssChildHandle Nlss_ChildAudioOpen(NlssServiceHandle service, NlssChildAudioParam* param);
int Nlss_ChildAudioClose(NlssChildHandle child);
int Nlss_ChildAudioStartCapture(NlssChildHandle child);
int Nlss_ChildAudioStopCapture(NlssChildHandle child);

/* The push to the URL of Nlss_InitParam, which must be an "rtmp://" or
 * "rtmps://" address for NLSS_OUTPUT_RTMP; the push reaches no other
 * protocol, also through what the server answers. Neither call waits for the
 * network: the connect and the close run on the service's push thread.
 * Start answers 1 when it refuses at once (not started, no RTMP address, a
 * push runs or is connecting) and 0 once the connect has begun; exactly one
 * report then tells the outcome: NLSS_STATUS_LIVE_STARTED, or
 * NLSS_STATUS_LIVE_ERROR with another code than NLSS_ERR_SEND (also when a
 * stop ends the connect). NLSS_STATUS_LIVE_ERROR with NLSS_ERR_SEND tells
 * that a running push broke; a recording then goes on, and a new start
 * joins it. Stop ends the push and the recording. With sound in the media
 * flags and no microphone capturing, the push's sound is silence, so that
 * players find the sound track every stream has. */
int Nlss_StartLiveStream(NlssServiceHandle service);
int Nlss_StopLiveStream(NlssServiceHandle service);

/* A recording of what the push sends; refused while the push does not run.
 * It keeps its own file going when the push breaks. Stop answers 1 when
 * the file failed (it could not be written whole). */
int Nlss_StartRecord(NlssServiceHandle service, NlssRecordFormat* format);
int Nlss_StopRecord(NlssServiceHandle service);

#ifdef __cplusplus
}
#endif

#endif
