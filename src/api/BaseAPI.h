// Base of every exam-server request: sends a signed form over the HTTP
// client, reads the reply envelope {"msgCode", "message", "data"} and hands
// "data" to the request class.
#pragma once

#include <json/json.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "utils/FormMap.h"
#include "utils/JsonToString.h"

class BaseAPI;
struct SessionData;

// Completion of an asynchronous request; runs on the UI thread (thread 0).
// ok: the transfer succeeded and the reply was read, whatever its msgCode.
using ApiCallback = std::function<void(bool ok, BaseAPI* api)>;

// Reply members never throw: a member of another type reads as 0 / "".
// Text: numbers give their text, booleans "true"/"false", arrays and objects "".
std::string JsonMemberText(const Json::Value& object, const char* name);
// Integer: only JSON numbers count; anything else (a string of digits too) is 0.
int JsonMemberInt(const Json::Value& object, const char* name);
// The member, or null when `object` is not an object or lacks it.
Json::Value JsonMember(const Json::Value& object, const char* name);

class BaseAPI {
 public:
  BaseAPI() = default;

  // Called with the whole body when parseJson is false.
  virtual int OnRawResponse(const std::string& body, int mode);
  // Called with the reply's "data" when msgCode is 200.
  virtual int OnResponseData(const Json::Value& data, int mode);

  // POST on the calling thread; false on a transfer failure (msgCode -10)
  // or an unreadable reply (msgCode -1). `cookies` receives the cookie
  // lines libcurl holds afterwards when not null.
  bool SendSync(const std::string& url, const FormMap& form, int mode,
                std::vector<std::string>* cookies);
  // POST (post = true) or GET on a detached thread; the callback, when not
  // empty, is posted to thread 0. False when no thread could be started.
  bool SendAsync(const std::string& url, const FormMap& form, bool post, int mode,
                 ApiCallback callback);
  // Multipart upload of the form plus one file, on a detached thread.
  bool SendUpload(const std::string& url, const FormMap& form, const std::wstring& filePath,
                  int mode, ApiCallback callback);

  // A request that could not be built is not sent: msgCode -10 with `text`
  // (logged). The synchronous form returns false; the asynchronous one
  // posts the failure to `callback` as a failed transfer would and returns
  // true.
  bool RefuseUnsent(const std::string& text);
  bool RefuseUnsentAsync(const std::string& text, ApiCallback callback);

  // 0 when the body was taken, -1 when it is not a JSON object, or the raw
  // handler's result when parseJson is false.
  int ParseResponse(const std::string& body, int mode);
  // Copies "msgCode" and "message" into the object.
  int ReadEnvelope(const Json::Value& root);

  struct RequestTask {
    BaseAPI* api = nullptr;
    std::string url;
    FormMap form;
    bool post = true;
    ApiCallback callback;
    int mode = 0;
    void Run();
  };

  struct UploadTask {
    BaseAPI* api = nullptr;
    std::string url;
    FormMap form;
    std::wstring filePath;
    ApiCallback callback;
    int mode = 0;
    void Run();
  };

  Json::Value root;            // the last reply parsed as JSON
  bool parseJson = true;       // false: the raw body goes to OnRawResponse
  SessionData* data = nullptr; // the record the reply handlers fill
  int msgCode = 0;             // server msgCode, 0 raw, -1 unreadable, -10 transfer failed
  std::string message;         // UTF-8

 protected:
  // Result handling shared by every send: transfer result and body in, ok out.
  bool HandleResult(int result, const std::string& response, int mode);
  // Posts the completion to thread 0 when there is one.
  static void PostCompletion(const ApiCallback& callback, bool ok, BaseAPI* api);
};
