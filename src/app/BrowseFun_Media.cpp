// The media side of BrowseFun: the camera, push, recording and player page
// functions and the stop of a window's media.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "Video/CameraWindow.h"
#include "Video/MediaModule.h"
#include "app/BridgeReply.h"
#include "app/BrowseFun.h"
#include "app/PageParams.h"
#include "app/TempFolder.h"
#include "kit/nbase/string_util.h"
#include "log/LogText.h"
#include "log/loguru2.h"
#include "utils/CamResolutionDShow.h"
#include "utils/ExeDir.h"
#include "utils/TextConvert.h"
#include "win32/window/window.h"

namespace {

// Attempts at a snapshot name that nothing else uses yet.
constexpr int kSnapshotNameAttempts = 100;

// The temporary folder and the decimal value of rand(), taking a name that
// is not in use (the folder may be shared with other users).
std::wstring SnapshotPath() {
  // Each attempt appends a fresh rand() value directly to the folder string. lstat does not follow
  // links, so a dangling link counts as taken. Only a failure with ENOENT ends the search; other
  // errors move on to the next number.
  std::wstring folder = TempFolder();
  std::wstring path;
  for (int i = 0; i < kSnapshotNameAttempts; ++i) {
    path = folder + std::to_wstring(std::rand());
    struct stat info {};
    if (lstat(WideToUtf8(path).c_str(), &info) != 0 && errno == ENOENT) break;
  }
  // If all 100 attempts find the name in use, the last one tried is returned anyway.
  return path;
}

std::string ReadWholeFile(const std::wstring& path) {
  std::ifstream in(WideToUtf8(path), std::ios::binary);
  // A file that cannot be opened yields an empty string, which callers treat as no picture or no
  // video.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RemoveFile(const std::wstring& path) {
  // An empty path is skipped, and unlink's result is not checked.
  if (!path.empty()) unlink(WideToUtf8(path).c_str());
}

std::string ParamsText(CefRefPtr<CefListValue> params) {
  // Returns the first list entry as text, used here only for log lines; it is empty for a null or
  // empty list.
  return params && params->GetSize() > 0 ? params->GetString(0).ToString() : std::string();
}

bool ParamBool(const Json::Value& args, const char* name, bool absent) {
  // A present key counts as true for any non-zero integer, so "show": 0 gives false and a missing
  // "show" gives the caller's default.
  return ParamHas(args, name) ? ParamInt(args, name) != 0 : absent;
}

// The page's rectangle from "left", "top", "width" and "height"; a far edge
// beyond the range of int stays at its end.
ui::UiRect PageRect(const Json::Value& args) {
  auto far_edge = [](int start, int length) {
    // The sum is taken in 64 bits before clamping: left 2147483000 with width 1000 gives
    // 2147484000, which becomes INT_MAX instead of wrapping to a negative value.
    return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(start) + length, INT_MIN, INT_MAX));
  };
  int left = ParamInt(args, "left"), top = ParamInt(args, "top");
  // UiRect takes the two corners, so width and height become right and bottom: left 10, top 20,
  // width 300, height 200 gives (10, 20, 310, 220).
  return ui::UiRect(left, top, far_edge(left, ParamInt(args, "width")), far_edge(top, ParamInt(args, "height")));
}

// "rect" in the owner's client coordinates, turned into screen coordinates;
// all zeros without it.
ui::UiRect PlayerRect(const Json::Value& args, HWND owner) {
  if (!ParamHas(args, "rect")) return ui::UiRect();
  ui::UiRect rect = PageRect(args["rect"]);
  POINT corner{rect.left, rect.top};
  POINT far{rect.right, rect.bottom};
  // Both corners are mapped separately through the owner window, so the size stays as the page
  // gave it while the position shifts by the owner's client origin.
  ClientToScreen(owner, &corner);
  ClientToScreen(owner, &far);
  return ui::UiRect(corner.x, corner.y, far.x, far.y);
}

}  // namespace

// Each entry is weak-bound through Weak; the order here does not set the registration order,
// because the browser window walks its own name table and picks entries by name.
void BrowseFun::AddMediaFunctions(PageFunctionList& list) {
  list.emplace_back(L"StartPreview", Weak(&BrowseFun::startPreview));
  list.emplace_back(L"StopPreview", Weak(&BrowseFun::stopPreview));
  list.emplace_back(L"MoveVideoWindow", Weak(&BrowseFun::moveVideoWindow));
  list.emplace_back(L"ShowVideoWindow", Weak(&BrowseFun::showVideoWindow));
  list.emplace_back(L"CaptureImage", Weak(&BrowseFun::captureImage));
  list.emplace_back(L"SetLivePushUrl", Weak(&BrowseFun::setLivePushUrl));
  list.emplace_back(L"StartLivePush", Weak(&BrowseFun::startLivePush));
  list.emplace_back(L"EndLivePush", Weak(&BrowseFun::endLivePush));
  list.emplace_back(L"StartRecord", Weak(&BrowseFun::startRecord));
  list.emplace_back(L"EndRecord", Weak(&BrowseFun::endLivePush));
  list.emplace_back(L"NewPlayer", Weak(&BrowseFun::newPlayer));
  list.emplace_back(L"ShowPlayer", Weak(&BrowseFun::showPlayer));
  list.emplace_back(L"MovePlayer", Weak(&BrowseFun::movePlayer));
  list.emplace_back(L"StartPlay", Weak(&BrowseFun::play));
  list.emplace_back(L"StopPlay", Weak(&BrowseFun::stop));
  list.emplace_back(L"DestoryPlay", Weak(&BrowseFun::destoryPlay));
}

void BrowseFun::stopAll(std::function<void(int)> done) {
  // The manager calls `done` once its stops finish; the browser window passes a callback that
  // posts the close.
  video_mgr_.StopAll(std::move(done));
  // The stops finish later; the camera window goes out of sight at once.
  if (CameraWindow* window = video_mgr_.Window()) ShowWindow(window->GetHWND(), SW_HIDE);
}

void BrowseFun::startPreview(const std::wstring&, CefRefPtr<CefListValue> params, int,
                             nim_cef::BridgeReplyCallback reply) {
  Json::Value args;
  // Parameters that fail to parse end the call with no reply at all; the same holds for every
  // media function below that parses them.
  if (!ParsePageParams(params, args)) return;
  ui::UiRect rect = PageRect(args);
  int level = ResolutionToIndex(ParamInt(args, "resolution_w"), ParamInt(args, "resolution_h"));
  // ResolutionToIndex's value 4 is refused with failure code 1, and the camera is left alone.
  if (level == 4) {
    if (reply) reply(true, ReplyFailure(1, "不支持的分辨率"));
    return;
  }
  video_mgr_.StartPreview(owner_, ParamString(args, "path"), rect, static_cast<unsigned>(level));
  // The success reply follows at once and does not wait for the camera to open; StartPreview's
  // outcome is not checked.
  if (reply) reply(true, ReplyPlainSuccess());
}

void BrowseFun::stopPreview(const std::wstring&, CefRefPtr<CefListValue>, int, nim_cef::BridgeReplyCallback) {
  // Like the move and show functions, this sends no reply, and it does nothing when no camera
  // window exists.
  if (CameraWindow* window = video_mgr_.Window()) window->CloseCamera();
}

void BrowseFun::moveVideoWindow(const std::wstring&, CefRefPtr<CefListValue> params, int,
                                nim_cef::BridgeReplyCallback) {
  Json::Value args;
  if (!ParsePageParams(params, args)) return;
  if (CameraWindow* window = video_mgr_.Window()) {
    // The page's values go straight to MoveWindow without the 64-bit clamp that PageRect applies,
    // and the final FALSE skips the repaint.
    MoveWindow(window->GetHWND(), ParamInt(args, "left"), ParamInt(args, "top"), ParamInt(args, "width"),
               ParamInt(args, "height"), FALSE);
  }
}

void BrowseFun::showVideoWindow(const std::wstring&, CefRefPtr<CefListValue> params, int,
                                nim_cef::BridgeReplyCallback) {
  Json::Value args;
  if (!ParsePageParams(params, args)) return;
  if (CameraWindow* window = video_mgr_.Window()) {
    // Any non-zero "show" shows the camera window; zero hides it.
    ShowWindow(window->GetHWND(), ParamInt(args, "show") != 0 ? SW_SHOW : SW_HIDE);
  }
}

void BrowseFun::captureImage(const std::wstring&, CefRefPtr<CefListValue>, int, nim_cef::BridgeReplyCallback reply) {
  QLOG_A(LOG_LEVEL_INFO, "captureImage");
  std::wstring file = SnapshotPath();
  std::string image;
  CameraWindow* window = video_mgr_.Window();
  // A result of 0 from SaveSnapshot means saved. On any other result, or without a camera window,
  // image stays empty and nothing is read or removed.
  if (window && window->SaveSnapshot(file) == 0) {
    std::string bytes = ReadWholeFile(file);
    image = nbase::Base64Encode(bytes);
    QLOG_W(LOG_LEVEL_INFO, L"file:%ls,size=%d", file.c_str(), static_cast<int>(bytes.size()));
    // Candidate pictures must not pile up in the temporary folder.
    RemoveFile(file);
  }
  std::string member = ReplyMember("img", image);
  // The candidate's picture stays out of the log: its size is enough.
  QLOG_A(LOG_LEVEL_INFO, "img=(%zu bytes)", image.size());
  // The flag carries the outcome: it is false whenever image is empty, while the text is still
  // built as data with an "img" member.
  if (reply) reply(!image.empty(), ReplyDataSuccess(member));
}

void BrowseFun::setLivePushUrl(const std::wstring&, CefRefPtr<CefListValue> params, int,
                               nim_cef::BridgeReplyCallback) {
  Json::Value args;
  if (!ParsePageParams(params, args)) return;
  std::string url = ParamString(args, "push_url");
  // The address is kept by the manager and also given to the current camera window if there is
  // one; no reply is sent.
  video_mgr_.SetPushUrl(url);
  if (CameraWindow* window = video_mgr_.Window()) window->SetPushUrl(url);
}

void BrowseFun::startLivePush(const std::wstring&, CefRefPtr<CefListValue>, int, nim_cef::BridgeReplyCallback reply) {
  CameraWindow* window = video_mgr_.Window();
  // Without a camera window the page gets no reply.
  if (!window) return;
  // The result arrives later through a weak callback; if this object is gone by then,
  // onLivePushResult does not run and the page hears nothing.
  window->StartLivePush(ToWeakCallback([this, reply](int result) { onLivePushResult(result, reply); }));
}

void BrowseFun::onLivePushResult(int result, nim_cef::BridgeReplyCallback reply) {
  std::string text = result == 0 ? ReplyPlainSuccess() : ReplyFailure(result, "失败");
  QLOG_A(LOG_LEVEL_INFO, "startLivePush result:%s", text.c_str());
  if (reply) reply(true, text);
}

void BrowseFun::endLivePush(const std::wstring&, CefRefPtr<CefListValue>, int, nim_cef::BridgeReplyCallback) {
  if (CameraWindow* window = video_mgr_.Window()) window->StopLivePush();
}

void BrowseFun::startRecord(const std::wstring&, CefRefPtr<CefListValue> params, int,
                            nim_cef::BridgeReplyCallback reply) {
  Json::Value args;
  if (!ParsePageParams(params, args)) return;
  int seconds = ParamInt(args, "secend");
  int countdown = ParamInt(args, "countdown");
  bool flv = ParamInt(args, "flvOrMp4") != 0;
  // A recording length of zero or less is dropped with no reply.
  if (seconds <= 0) return;
  // Weak: the window (and this object) may be gone when the recording ends.
  int result = video_mgr_.StartRecord(TempFolder(), seconds, countdown, flv,
                                      ToWeakCallback([this, seconds, reply](int finished) {
                                        onRecordFinished(finished, seconds, reply);
                                      }));
  // No success reply is sent here: the page hears of success only when the converted clip is read
  // in onConverted.
  if (result != 0) {
    std::string text = ReplyFailure(-1, "开始录制失败");
    QLOG_A(LOG_LEVEL_INFO, "startRecord result:%s", text.c_str());
    if (reply) reply(false, text);
  }
}

void BrowseFun::onRecordFinished(int result, int seconds, nim_cef::BridgeReplyCallback reply) {
  if (result != 0) {
    std::string text = ReplyFailure(result, "开始录制失败");
    QLOG_A(LOG_LEVEL_INFO, "startRecord result:%s", text.c_str());
    if (reply) reply(false, text);
    return;
  }
  std::wstring record = video_mgr_.GetRecordPath();
  // The clip name adds .mp4 to the whole recording path, so a recording at /tmp/123 is converted
  // to /tmp/123.mp4.
  std::wstring clip = record + L".mp4";
  std::wstring program = GetExeDirW() + L"/ffmpeg/ffmpeg";
  std::wstring arguments = L" -i \"" + record + L"\" -y -qscale 0 -vcodec libx264 \"" + clip + L"\"";
  // Finished converters are pruned before each new one is added, so the list holds only running
  // ones plus the newest.
  converters_.remove_if([](const std::unique_ptr<RecordConverter>& converter) { return !converter->Running(); });
  converters_.push_back(std::make_unique<RecordConverter>());
  RecordConverter* converter = converters_.back().get();
  // The conversion's time limit comes from the recording length through LimitMs; the lambda
  // captures this directly, and the converter lives in converters_, a member of this object.
  converter->Start(program, arguments, RecordConverter::LimitMs(seconds),
                   [this, record, clip, reply](RecordConverter::Outcome outcome) {
                     onConverted(outcome, record, clip, reply);
                   });
}

void BrowseFun::onConverted(RecordConverter::Outcome outcome, const std::wstring& record, const std::wstring& clip,
                            nim_cef::BridgeReplyCallback reply) {
  if (outcome == RecordConverter::kFinished) {
    // Only a finished conversion is read; an empty or unreadable clip gives an empty string and a
    // false flag.
    std::string video = nbase::Base64Encode(ReadWholeFile(clip));
    if (reply) reply(!video.empty(), ReplyDataSuccess(ReplyMember("video", video)));
  } else {
    if (reply) reply(false, ReplyFailure(-1, "conver failed"));
  }
  // Both files are removed on every outcome, after the reply has been sent.
  RemoveFile(clip);
  RemoveFile(record);
}

void BrowseFun::playerFunction(const char* method, CefRefPtr<CefListValue> params,
                               nim_cef::BridgeReplyCallback reply,
                               const std::function<int(MediaModule&, const Json::Value&)>& call) {
  // The raw text is kept only for the log lines, shortened by LogExcerpt.
  std::string json = ParamsText(params);
  Json::Value args;
  if (!ParsePageParams(params, args)) {
    QLOG_A(LOG_LEVEL_INFO, "BrowseFun::%s:json=%s, can't parse", method, LogExcerpt(json).c_str());
    return;
  }
  // Without the media module there is no player: as for an unknown id.
  MediaModule* media = GetMediaModule();
  // The callable's int becomes the reply code; only 0 sets the reply flag to true, and -1 stands
  // for a missing media module.
  int result = media ? call(*media, args) : -1;
  std::string text = ReplyFull(result, "", "");
  if (reply) reply(result == 0, text);
  QLOG_A(LOG_LEVEL_INFO, "BrowseFun::%s, json=%s, return:%s, callback=%d", method, LogExcerpt(json).c_str(),
         text.c_str(), reply ? 1 : 0);
}

void BrowseFun::newPlayer(const std::wstring&, CefRefPtr<CefListValue> params, int,
                          nim_cef::BridgeReplyCallback reply) {
  playerFunction("newPlayer", params, reply, [this](MediaModule& media, const Json::Value& args) {
    // By this point the rectangle is in screen coordinates, and "show" defaults to true when
    // absent.
    return media.NewPlayer(ParamInt(args, "id"), owner_, PlayerRect(args, owner_), ParamBool(args, "show", true));
  });
}

void BrowseFun::showPlayer(const std::wstring&, CefRefPtr<CefListValue> params, int,
                           nim_cef::BridgeReplyCallback reply) {
  playerFunction("showPlayer", params, reply, [](MediaModule& media, const Json::Value& args) {
    return media.ShowPlayer(ParamInt(args, "id"), ParamBool(args, "show", true));
  });
}

void BrowseFun::movePlayer(const std::wstring&, CefRefPtr<CefListValue> params, int,
                           nim_cef::BridgeReplyCallback reply) {
  playerFunction("movePlayer", params, reply, [this](MediaModule& media, const Json::Value& args) {
    return media.MovePlayer(ParamInt(args, "id"), PlayerRect(args, owner_));
  });
}

void BrowseFun::play(const std::wstring&, CefRefPtr<CefListValue> params, int, nim_cef::BridgeReplyCallback reply) {
  playerFunction("play", params, reply, [](MediaModule& media, const Json::Value& args) {
    return media.Play(ParamInt(args, "id"), ParamString(args, "url"));
  });
}

void BrowseFun::stop(const std::wstring&, CefRefPtr<CefListValue> params, int, nim_cef::BridgeReplyCallback reply) {
  playerFunction("stop", params, reply,
                 [](MediaModule& media, const Json::Value& args) { return media.Stop(ParamInt(args, "id")); });
}

void BrowseFun::destoryPlay(const std::wstring&, CefRefPtr<CefListValue> params, int,
                            nim_cef::BridgeReplyCallback reply) {
  playerFunction("destoryPlay", params, reply, [](MediaModule& media, const Json::Value& args) {
    return media.DestroyPlay(ParamInt(args, "id"));
  });
}
