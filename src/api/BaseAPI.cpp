/*
 * Sends exam-server requests and reads their replies. Each send first checks the signing key, then
 * either posts on the calling thread (SendSync) or packs a task with a per-request copy and queues
 * it through Start, whose completion runs Complete on the UI thread. Every path passes the
 * transfer result and body through HandleResult, which resets and refills msgCode, message, root
 * and dataReceived through ParseResponse and the class's OnResponseData. SendAsyncShared keeps a
 * per-object table of waiting callbacks, so requests under one key share one transfer.
 */
#include "api/BaseAPI.h"

#include <climits>
#include <cmath>
#include <memory>
#include <utility>

#include "kit/nbase/thread_registry.h"
#include "log/loguru2.h"
#include "utils/AppConfig.h"
#include "utils/FieldCipher.h"
#include "utils/HttpSocketLayer.h"
#include "utils/OffUiThread.h"
#include "utils/TextConvert.h"

namespace {

// Puts the whole reply body in brackets after a fixed error text; ParseResponse uses it as the
// message for a reply that is not a JSON object.
std::string FormatBadReply(const std::string& body) {
  return "返回的数据错误[" + body + "]";
}

}  // namespace

Json::Value JsonMember(const Json::Value& object, const char* name) {
  if (!object.isObject()) return Json::Value();
  return object.get(name, Json::Value());
}

std::string JsonMemberText(const Json::Value& object, const char* name) {
  Json::Value value = JsonMember(object, name);
  if (value.isNull() || value.isArray() || value.isObject()) return std::string();
  return value.asString();  // numbers as decimal text, booleans "true"/"false"
}

int JsonMemberInt(const Json::Value& object, const char* name) {
  Json::Value value = JsonMember(object, name);
  if (value.isInt()) return value.asInt();
  // A fractional double inside int range is truncated toward zero: 3.7 gives 3, -2.5 gives -2, and
  // 2147483647.5 passes the bounds and gives 2147483647. An integral number that isInt rejects,
  // such as 3e10, skips this branch and gives 0.
  if (value.isDouble() && !value.isIntegral()) {
    double number = value.asDouble();
    if (std::isfinite(number) && number > INT_MIN - 1.0 && number < INT_MAX + 1.0) {
      return static_cast<int>(number);
    }
  }
  return 0;  // strings, booleans, arrays, objects, out-of-range numbers
}

int BaseAPI::OnRawResponse(const std::string&, int) { return 0; }

int BaseAPI::OnResponseData(const Json::Value&, int) { return 0; }

std::unique_ptr<BaseAPI> BaseAPI::Clone() const { return nullptr; }

void BaseAPI::Adopt(const BaseAPI&) {}

void BaseAPI::CommitToSession() {}

int BaseAPI::ReadEnvelope(const Json::Value& reply) {
  msgCode = JsonMemberInt(reply, "msgCode");
  message = JsonMemberText(reply, "message");
  return 0;
}

int BaseAPI::ParseResponse(const std::string& body, int mode) {
  // Cleared first, so a raw or failed parse never leaves the previous reply's code or data flag
  // behind.
  msgCode = 0;
  dataReceived = false;
  if (!parseJson) return OnRawResponse(body, mode);

  Json::Value parsed;
  Json::Reader reader;
  bool ok = false;
  try {
    // The false drops comments. A parse that throws counts as unreadable, the same as one that
    // returns false.
    ok = reader.parse(body, parsed, false);
  } catch (const std::exception&) {
    ok = false;
  }
  // Overwritten even when parsing failed, so root never holds an older reply.
  root = parsed;
  if (ok && root.isObject()) {
    ReadEnvelope(root);
    if (msgCode == 200) {
      // Set before OnResponseData runs, so it stays true even if the handler throws partway
      // through.
      dataReceived = true;
      try {
        OnResponseData(JsonMember(root, "data"), mode);
      } catch (const std::exception&) {
        // A reply member of an unexpected shape leaves the fields as read so far.
      }
    }
    // Any JSON object counts as read, whatever its msgCode; only msgCode 200 reaches
    // OnResponseData.
    return 0;
  }
  message = FormatBadReply(body);
  msgCode = -1;
  return -1;
}

bool BaseAPI::HandleResult(int result, const std::string& response, int mode) {
  if (result != 0) {
    // A nonzero transfer result: the response text becomes the message and nothing is parsed.
    message = response;
    msgCode = -10;
    dataReceived = false;
    return false;
  }
  if (ParseResponse(response, mode) != 0) {
    // Also covers a raw handler that returns nonzero, whose result ParseResponse passes on without
    // setting msgCode.
    msgCode = -1;
    return false;
  }
  return true;
}

std::shared_ptr<BaseAPI> BaseAPI::RequestObject() {
  std::unique_ptr<BaseAPI> copy = Clone();
  if (copy) return std::shared_ptr<BaseAPI>(std::move(copy));
  // Aliasing constructor with an empty owner: the pointer never deletes this object. The request
  // then runs on this object directly, so it must outlive the completion.
  return std::shared_ptr<BaseAPI>(std::shared_ptr<BaseAPI>(), this);  // not owned
}

void BaseAPI::Complete(const std::shared_ptr<BaseAPI>& api, BaseAPI* origin,
                       const ApiCallback& callback, bool ok) {
  // The copy's data reaches the session before the long-lived object adopts the copy, and the
  // callback runs after both. When there is no copy, api is origin and Adopt is skipped.
  api->CommitToSession();
  if (origin != nullptr && origin != api.get()) origin->Adopt(*api);
  if (callback) callback(ok, api.get());
}

template <class Task>
bool BaseAPI::Start(std::shared_ptr<Task> task) {
  // The completion comes even without a callback: the session record and
  // the long-lived object are written on the UI thread only.
  return RunOffUiThread(
      RequestThreads(), [task] { return task->Run(); },
      [task](bool ok) { Complete(task->api, task->origin, task->callback, ok); });
}

bool BaseAPI::SignKeyUnusable() { return !IsUsableSignKey(AppConfig::Instance()->signKey); }

bool BaseAPI::RefuseUnsent(const std::string& text) {
  QLOG_A(LOG_LEVEL_ERROR, "request not sent: %s", text.c_str());
  message = text;
  msgCode = -10;
  dataReceived = false;
  return false;
}

bool BaseAPI::RefuseUnsentAsync(const std::string& text, ApiCallback callback) {
  std::shared_ptr<BaseAPI> request = RequestObject();
  request->RefuseUnsent(text);
  BaseAPI* origin = this;
  // Posted rather than called, so the callback runs later on the UI thread, never inside this
  // call, just as a real completion would. Complete also makes origin adopt the -10 outcome.
  nbase::ThreadRegistry::PostTo(kUiThreadId, [request, origin, callback]() {
    Complete(request, origin, callback, false);
  });
  return true;
}

bool BaseAPI::SendSync(const std::string& url, const FormMap& form, int mode,
                       std::vector<std::string>* cookies) {
  // Runs on this object itself with no copy, and commits to the session on the calling thread.
  if (SignKeyUnusable()) return RefuseUnsent(kSignKeyFailure);
  std::string response;
  int result = HttpSocketLayer::Post(url, form, response, cookies);
  bool ok = HandleResult(result, response, mode);
  CommitToSession();
  return ok;
}

bool BaseAPI::RequestTask::Run() {
  std::string response;
  // A GET passes only the url; the form does not go with it.
  int result = post ? HttpSocketLayer::Post(url, form, response, nullptr)
                    : HttpSocketLayer::Get(url, response);
  return api->HandleResult(result, response, mode);
}

bool BaseAPI::UploadTask::Run() {
  std::string response;
  // The file name's bytes: UTF-8, whatever the locale's character set.
  int result = HttpSocketLayer::Upload(url, form, response, WideToUtf8(filePath));
  return api->HandleResult(result, response, mode);
}

bool BaseAPI::SendAsync(const std::string& url, const FormMap& form, bool post, int mode,
                        ApiCallback callback) {
  if (SignKeyUnusable()) return RefuseUnsentAsync(kSignKeyFailure, std::move(callback));
  auto task = std::make_shared<RequestTask>();
  // The copy is taken now, so fields set before the call, such as data, go with it.
  task->api = RequestObject();
  task->origin = this;
  task->url = url;
  task->form = form;
  task->post = post;
  task->callback = std::move(callback);
  task->mode = mode;
  return Start(std::move(task));
}

bool BaseAPI::SendAsyncShared(const std::string& key, const std::string& url, const FormMap& form,
                              bool post, int mode, ApiCallback callback) {
  // The answer may come after this object is gone: it holds the table.
  std::shared_ptr<WaitingCallers::Table> table = waiting_.table;
  auto waiting = table->callers.find(key);
  if (waiting != table->callers.end()) {
    waiting->second.push_back(std::move(callback));
    return true;
  }
  table->callers[key].push_back(std::move(callback));
  // Every caller that joined meanwhile gets this request's outcome; a later
  // one starts a new request.
  ApiCallback answerAll = [table, key](bool ok, BaseAPI* api) {
    auto waiting = table->callers.find(key);
    if (waiting == table->callers.end()) return;
    std::vector<ApiCallback> callers;
    // The entry is removed before any caller runs. A caller that sends the same key again from its
    // callback therefore starts a new request instead of joining a finished one. Every caller gets
    // the same api, the first request's copy.
    callers.swap(waiting->second);
    table->callers.erase(waiting);
    for (const ApiCallback& caller : callers) {
      if (caller) caller(ok, api);
    }
  };
  if (SendAsync(url, form, post, mode, std::move(answerAll))) return true;
  // The request could not be queued: the entry is removed so the next caller retries, and the
  // callback just stored is dropped without being called.
  table->callers.erase(key);
  return false;
}

bool BaseAPI::SendUpload(const std::string& url, const FormMap& form, const std::wstring& filePath,
                         int mode, ApiCallback callback) {
  if (SignKeyUnusable()) return RefuseUnsentAsync(kSignKeyFailure, std::move(callback));
  auto task = std::make_shared<UploadTask>();
  task->api = RequestObject();
  task->origin = this;
  task->url = url;
  task->form = form;
  task->filePath = filePath;
  task->callback = std::move(callback);
  task->mode = mode;
  return Start(std::move(task));
}
