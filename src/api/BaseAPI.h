// Base of every exam-server request: sends a signed form over the HTTP
// client, reads the reply envelope {"msgCode", "message", "data"} and hands
// "data" to the request class.
#pragma once

#include <json/json.h>

#include <functional>
#include <map>
#include <memory>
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

// Every asynchronous request and upload runs on a copy of its request object
// (Clone), so overlapping requests of one class never share state; the
// completion gets that copy. On the UI thread, before the completion, the
// copy hands what its reply brought to the session record
// (CommitToSession) and its outcome to the long-lived object (Adopt), which
// thus keeps the last finished request's outcome. The transfers run on the
// request threads (RequestThreads: a few at a time, the rest queued).
// Every request is signed: with a signing key that cannot make the field
// key none is sent; each fails with msgCode -10 and kSignKeyFailure.
class BaseAPI {
 public:
  BaseAPI() = default;
  BaseAPI(const BaseAPI&) = default;
  BaseAPI& operator=(const BaseAPI&) = default;
  virtual ~BaseAPI() = default;

  // Called with the whole body when parseJson is false.
  virtual int OnRawResponse(const std::string& body, int mode);
  // Called with the reply's "data" when msgCode is 200.
  virtual int OnResponseData(const Json::Value& data, int mode);

  // A copy for one request; null when the class cannot be copied (the
  // request then runs on this object).
  virtual std::unique_ptr<BaseAPI> Clone() const;
  // Takes over a finished copy's state.
  virtual void Adopt(const BaseAPI& finished);
  // Hands the data of the last reply (dataReceived) to the session record.
  // Runs on the UI thread for asynchronous requests, on the calling thread
  // for synchronous ones.
  virtual void CommitToSession();

  // POST on the calling thread; false on a transfer failure (msgCode -10)
  // or an unreadable reply (msgCode -1). `cookies` receives the cookie
  // lines libcurl holds afterwards when not null.
  bool SendSync(const std::string& url, const FormMap& form, int mode,
                std::vector<std::string>* cookies);
  // POST (post = true) or GET on a request thread; the completion is posted
  // to the UI thread and calls the callback when there is one. False when
  // the request could not be queued.
  bool SendAsync(const std::string& url, const FormMap& form, bool post, int mode,
                 ApiCallback callback);
  // SendAsync, unless a request under the same `key` (what it asks for and
  // whose token signs it) is in flight: then `callback` waits for that one's
  // outcome instead. Called on the UI thread.
  bool SendAsyncShared(const std::string& key, const std::string& url, const FormMap& form,
                       bool post, int mode, ApiCallback callback);
  // Multipart upload of the form plus one file, on a request thread.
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

  // One asynchronous request: `api` is the copy it runs on (owned), or the
  // object itself when it has no copy; `origin` is the long-lived object.
  // Run transfers on a request thread and reads the reply into `api`.
  struct RequestTask {
    std::shared_ptr<BaseAPI> api;
    BaseAPI* origin = nullptr;
    std::string url;
    FormMap form;
    bool post = true;
    ApiCallback callback;
    int mode = 0;
    bool Run();
  };

  struct UploadTask {
    std::shared_ptr<BaseAPI> api;
    BaseAPI* origin = nullptr;
    std::string url;
    FormMap form;
    std::wstring filePath;
    ApiCallback callback;
    int mode = 0;
    bool Run();
  };

  Json::Value root;            // the last reply parsed as JSON
  bool parseJson = true;       // false: the raw body goes to OnRawResponse
  SessionData* data = nullptr; // the record the reply handlers fill
  int msgCode = 0;             // server msgCode, 0 raw, -1 unreadable, -10 transfer failed
  std::string message;         // UTF-8
  bool dataReceived = false;   // the last reply was read with msgCode 200

 protected:
  // Result handling shared by every send: transfer result and body in, ok out.
  bool HandleResult(int result, const std::string& response, int mode);
  // The object one asynchronous request runs on.
  std::shared_ptr<BaseAPI> RequestObject();
  // On the UI thread: `api`'s outcome to the session record and to `origin`,
  // then the callback.
  static void Complete(const std::shared_ptr<BaseAPI>& api, BaseAPI* origin,
                       const ApiCallback& callback, bool ok);
  // Queues `task` on the request threads, its completion to the UI thread.
  template <class Task>
  static bool Start(std::shared_ptr<Task> task);
  // True when the signing key cannot make the field key: the server would
  // refuse whatever it signs.
  static bool SignKeyUnusable();

 private:
  // Callers waiting for shared requests in flight, by key; UI thread only
  // (requests start there, completions come back there). A copy of the
  // object starts with a table of its own: waiting callers stay with the
  // long-lived object.
  class WaitingCallers {
   public:
    struct Table {
      std::map<std::string, std::vector<ApiCallback>> callers;
    };
    WaitingCallers() : table(std::make_shared<Table>()) {}
    WaitingCallers(const WaitingCallers&) : WaitingCallers() {}
    WaitingCallers& operator=(const WaitingCallers&) { return *this; }
    std::shared_ptr<Table> table;
  };
  WaitingCallers waiting_;
};

// Clone and Adopt for a copyable request class.
template <class Derived>
class ApiRequest : public BaseAPI {
 public:
  std::unique_ptr<BaseAPI> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
  void Adopt(const BaseAPI& finished) override {
    const auto* same = dynamic_cast<const Derived*>(&finished);
    if (same != nullptr && same != this) static_cast<Derived&>(*this) = *same;
  }
};
