// The renderer role inside a WebKit web process: pages stand for browsers,
// WebKit frames for frames, JavaScriptCore for the script engine. All of it
// runs on the web process's main thread.
#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_v8.h"
#include "src/internal.h"

namespace {

class RBrowser;
class RFrame;
class RContext;

// code is the script after RewriteNatives has turned each native declaration into a call to a
// per-extension global; natives lists the names handler must serve.
struct Extension {
  std::string name;
  std::string code;  // with its native declarations rewritten
  std::vector<std::string> natives;
  CefRefPtr<CefV8Handler> handler;
};

// browsers is keyed by WebKit page id. contexts holds only contexts still in use, so native calls
// can find their wrapper. entered is the stack that Enter and Exit maintain. registering_allowed
// is true only while OnWebKitInitialized runs.
struct RendererState {
  CefRefPtr<CefApp> app;
  CefRefPtr<CefRenderProcessHandler> handler;
  std::vector<Extension> extensions;
  std::map<guint64, CefRefPtr<RBrowser>> browsers;     // by page id
  std::map<JSCContext*, CefRefPtr<RContext>> contexts;  // live contexts
  std::vector<CefRefPtr<RContext>> entered;
  WebKitScriptWorld* focus_world = nullptr;
  bool registering_allowed = false;
};

// Created on first use and never deleted.
RendererState& State() {
  static auto* state = new RendererState();
  return *state;
}

RBrowser* BrowserById(guint64 page_id);

// ---------------------------------------------------------------------------
// Contexts and values

class RContext : public CefV8Context {
 public:
  // Holds a reference on the JSC context, which the destructor drops. valid_ is cleared when the
  // frame's window object is replaced or the frame or page goes away.
  RContext(JSCContext* context, guint64 page_id, int64_t frame_id)
      : context_(JSC_CONTEXT(g_object_ref(context))), page_id_(page_id), frame_id_(frame_id) {}
  ~RContext() override { g_object_unref(context_); }

  JSCContext* jsc() const { return context_; }
  void Invalidate() { valid_ = false; }

  bool IsValid() override { return valid_; }
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefFrame> GetFrame() override;
  CefRefPtr<CefV8Value> GetGlobal() override;
  // Pushes onto the stack that CurrentJsc and GetCurrentContext read from the top. Each Enter
  // needs a matching Exit.
  bool Enter() override {
    State().entered.push_back(this);
    return true;
  }
  // Removes the most recent entry for this context, so nested entries of the same context unwind
  // one at a time. It returns false if this context was never entered. std::next(it).base() is the
  // forward iterator to the same element.
  bool Exit() override {
    auto& entered = State().entered;
    for (auto it = entered.rbegin(); it != entered.rend(); ++it) {
      if (it->get() == this) {
        entered.erase(std::next(it).base());
        return true;
      }
    }
    return false;
  }
  // Compares the underlying JSC contexts, so two wrappers of one context count as the same.
  bool IsSame(CefRefPtr<CefV8Context> that) override {
    auto* other = static_cast<RContext*>(that.get());
    return other && other->context_ == context_;
  }
  bool Eval(const CefString& code, const CefString& script_url, int start_line,
            CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) override;

 private:
  JSCContext* context_;
  guint64 page_id_;
  int64_t frame_id_;
  bool valid_ = true;
  IMPLEMENT_REFCOUNTING(RContext);
};

class RException : public CefV8Exception {
 public:
  explicit RException(const std::string& message) : message_(message) {}
  CefString GetMessage() override { return message_; }

 private:
  std::string message_;
  IMPLEMENT_REFCOUNTING(RException);
};

// Takes (and clears) the exception a JavaScriptCore call left on `context`.
CefRefPtr<CefV8Exception> TakeException(JSCContext* context) {
  // Returns null when the last call left no exception. Clearing it stops a later call from
  // reporting the same exception again.
  JSCException* e = jsc_context_get_exception(context);
  if (!e) return nullptr;
  const char* message = jsc_exception_get_message(e);
  CefRefPtr<CefV8Exception> out = new RException(message ? message : "");
  jsc_context_clear_exception(context);
  return out;
}

// Each RValue owns one reference of its JSCValue. Wrap turns a null result into a null pointer, so
// a failed JSC call shows up as null to the caller.
class RValue : public CefV8Value {
 public:
  explicit RValue(JSCValue* value) : value_(value) {}  // takes the reference
  ~RValue() override { g_object_unref(value_); }
  static CefRefPtr<CefV8Value> Wrap(JSCValue* value) {  // takes the reference
    return value ? new RValue(value) : nullptr;
  }

  JSCValue* jsc() const { return value_; }

  bool IsValid() override { return true; }
  bool IsUndefined() override { return jsc_value_is_undefined(value_); }
  bool IsNull() override { return jsc_value_is_null(value_); }
  bool IsBool() override { return jsc_value_is_boolean(value_); }
  // True for a number whose value is a whole int32 other than -0; 3.0 passes, while 3.5 and -0 do
  // not.
  bool IsInt() override {
    if (!jsc_value_is_number(value_)) return false;
    double d = jsc_value_to_double(value_);
    return d == static_cast<double>(static_cast<int32_t>(d)) && !(d == 0 && std::signbit(d)) &&
           d >= INT32_MIN && d <= INT32_MAX;
  }
  // True for a whole number in the uint32 range other than -0; 4294967295 passes, -1 does not.
  bool IsUInt() override {
    if (!jsc_value_is_number(value_)) return false;
    double d = jsc_value_to_double(value_);
    return d >= 0 && d <= UINT32_MAX && d == static_cast<double>(static_cast<uint32_t>(d)) &&
           !(d == 0 && std::signbit(d));
  }
  // True for every number, whole ones included.
  bool IsDouble() override { return jsc_value_is_number(value_); }
  bool IsDate() override {
    return jsc_value_is_object(value_) && jsc_value_object_is_instance_of(value_, "Date");
  }
  bool IsString() override { return jsc_value_is_string(value_); }
  bool IsObject() override { return jsc_value_is_object(value_); }
  bool IsArray() override { return jsc_value_is_array(value_); }
  bool IsFunction() override { return jsc_value_is_function(value_); }
  bool IsSame(CefRefPtr<CefV8Value> that) override {
    auto* other = static_cast<RValue*>(that.get());
    if (!other) return false;
    // Different JSCValue wrappers can refer to one object, so when the pointers differ, a
    // strict-equality function compiled in the value's own context decides.
    if (other->value_ == value_) return true;
    // Same object seen through two wrappers: strict equality in script.
    JSCContext* ctx = jsc_value_get_context(value_);
    JSCValue* eq = jsc_context_evaluate(ctx, "(function(a,b){return a===b;})", -1);
    JSCValue* args[] = {value_, other->value_};
    JSCValue* r = jsc_value_function_callv(eq, 2, args);
    bool same = r && jsc_value_to_boolean(r);
    if (r) g_object_unref(r);
    g_object_unref(eq);
    return same;
  }

  // The getters do not convert: a value of another type gives false, 0 or an empty string.
  bool GetBoolValue() override { return jsc_value_is_boolean(value_) && jsc_value_to_boolean(value_); }
  int32_t GetIntValue() override {
    return jsc_value_is_number(value_) ? jsc_value_to_int32(value_) : 0;
  }
  uint32_t GetUIntValue() override {
    if (!jsc_value_is_number(value_)) return 0;
    double d = jsc_value_to_double(value_);
    // Truncates toward zero through int64, so 3.9 gives 3.
    return static_cast<uint32_t>(static_cast<int64_t>(d));
  }
  double GetDoubleValue() override {
    return jsc_value_is_number(value_) ? jsc_value_to_double(value_) : 0;
  }
  CefString GetStringValue() override {
    if (!jsc_value_is_string(value_)) return CefString();
    gchar* text = jsc_value_to_string(value_);
    CefString out(std::string(text ? text : ""));
    g_free(text);
    return out;
  }

  bool HasValue(const CefString& key) override {
    return jsc_value_is_object(value_) &&
           jsc_value_object_has_property(value_, key.ToString().c_str());
  }
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override {
    if (!jsc_value_is_object(value_)) return nullptr;
    return Wrap(jsc_value_object_get_property(value_, key.ToString().c_str()));
  }
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                cef_v8_propertyattribute_t attribute) override {
    auto* v = static_cast<RValue*>(value.get());
    if (!jsc_value_is_object(value_) || !v) return false;
    std::string name = key.ToString();
    // NONE is a plain assignment. Any other attribute defines the property with flags set by
    // inversion; READONLY alone, for example, gives enumerable and configurable but not writable.
    if (attribute == V8_PROPERTY_ATTRIBUTE_NONE) {
      jsc_value_object_set_property(value_, name.c_str(), v->value_);
    } else {
      int flags = 0;
      if (!(attribute & V8_PROPERTY_ATTRIBUTE_READONLY)) flags |= JSC_VALUE_PROPERTY_WRITABLE;
      if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM)) flags |= JSC_VALUE_PROPERTY_ENUMERABLE;
      if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)) flags |= JSC_VALUE_PROPERTY_CONFIGURABLE;
      jsc_value_object_define_property_data(value_, name.c_str(),
                                            static_cast<JSCValuePropertyFlags>(flags), v->value_);
    }
    // Success means the write left no exception on the context; any exception found is taken and
    // dropped here.
    return TakeException(jsc_value_get_context(value_)) == nullptr;
  }
  // Reads the script's length property; a non-array gives 0.
  int GetArrayLength() override {
    if (!jsc_value_is_array(value_)) return 0;
    JSCValue* length = jsc_value_object_get_property(value_, "length");
    int n = length ? jsc_value_to_int32(length) : 0;
    if (length) g_object_unref(length);
    return n;
  }

  // exception_ is set by each ExecuteFunction call and is null after a call that succeeds.
  bool HasException() override { return exception_ != nullptr; }
  CefRefPtr<CefV8Exception> GetException() override { return exception_; }
  bool ClearException() override {
    exception_ = nullptr;
    return true;
  }

  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object,
                                        const CefV8ValueList& arguments) override {
    if (!jsc_value_is_function(value_)) return nullptr;
    JSCContext* ctx = jsc_value_get_context(value_);
    std::vector<JSCValue*> args;
    std::vector<JSCValue*> owned;
    for (const auto& a : arguments) {
      auto* v = static_cast<RValue*>(a.get());
      // A null argument is passed as a fresh undefined value, held in owned and released once the
      // call returns.
      if (v) {
        args.push_back(v->value_);
      } else {
        owned.push_back(jsc_value_new_undefined(ctx));
        args.push_back(owned.back());
      }
    }
    JSCValue* result = nullptr;
    auto* receiver = static_cast<RValue*>(object.get());
    // With an object receiver, the arguments are copied into a new array and the call goes through
    // a helper that applies the function to that receiver. Without one, the function is called
    // directly.
    if (receiver && jsc_value_is_object(receiver->value_)) {
      // Call through Function.prototype.call to pass the receiver.
      JSCValue* call = jsc_context_evaluate(
          ctx, "(function(f,t,a){return Function.prototype.apply.call(f,t,a);})", -1);
      JSCValue* array = jsc_value_new_array_from_garray(ctx, nullptr);
      for (size_t i = 0; i < args.size(); ++i)
        jsc_value_object_set_property_at_index(array, static_cast<guint>(i), args[i]);
      JSCValue* call_args[] = {value_, receiver->value_, array};
      result = jsc_value_function_callv(call, 3, call_args);
      g_object_unref(array);
      g_object_unref(call);
    } else {
      result = jsc_value_function_callv(value_, static_cast<guint>(args.size()), args.data());
    }
    for (JSCValue* v : owned) g_object_unref(v);
    // On an exception, the result is dropped and null is returned; the exception stays readable
    // through GetException.
    exception_ = TakeException(ctx);
    if (exception_) {
      if (result) g_object_unref(result);
      return nullptr;
    }
    return Wrap(result);
  }
  // The context stays entered only for the call, so values that the callee's handlers create
  // belong to it.
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                   CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) override {
    if (context) context->Enter();
    CefRefPtr<CefV8Value> result = ExecuteFunction(object, arguments);
    if (context) context->Exit();
    return result;
  }

 private:
  JSCValue* value_;
  CefRefPtr<CefV8Exception> exception_;
  IMPLEMENT_REFCOUNTING(RValue);
};

CefRefPtr<CefV8Value> RContext::GetGlobal() {
  return RValue::Wrap(jsc_context_get_global_object(context_));
}

// Returns false with exception set, and retval untouched, when evaluation throws.
bool RContext::Eval(const CefString& code, const CefString& script_url, int start_line,
                    CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) {
  std::string text = code.ToString(), uri = script_url.ToString();
  JSCValue* result = jsc_context_evaluate_with_source_uri(
      context_, text.c_str(), static_cast<gssize>(text.size()), uri.empty() ? nullptr : uri.c_str(),
      static_cast<guint>(start_line < 1 ? 1 : start_line));
  exception = TakeException(context_);
  if (exception) {
    if (result) g_object_unref(result);
    return false;
  }
  retval = RValue::Wrap(result);
  return true;
}

// The top of the entered stack wins over the context that JSC reports as current, so values made
// while a context is entered belong to it.
JSCContext* CurrentJsc() {
  if (!State().entered.empty()) return State().entered.back()->jsc();
  return jsc_context_get_current();
}

// ---------------------------------------------------------------------------
// Native functions

struct NativeFunction {
  // Owned by the JSC function and deleted by its destroy notify in NewNativeFunction.
  CefRefPtr<CefV8Handler> handler;
  std::string name;
};

// Runs when script calls a native function. The calling context's wrapper is looked up in contexts
// and entered around the handler. The receiver passed to the handler is always the global object.
JSCValue* CallNative(GPtrArray* args, gpointer data) {
  auto* fn = static_cast<NativeFunction*>(data);
  JSCContext* ctx = jsc_context_get_current();
  CefRefPtr<CefV8Context> context;
  auto it = State().contexts.find(ctx);
  if (it != State().contexts.end()) context = it->second.get();
  if (context) context->Enter();
  CefV8ValueList arguments;
  // Each argument gets an extra reference, because the argument array keeps its own.
  for (guint i = 0; args && i < args->len; ++i)
    arguments.push_back(
        RValue::Wrap(JSC_VALUE(g_object_ref(static_cast<JSCValue*>(g_ptr_array_index(args, i))))));
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  CefRefPtr<CefV8Value> receiver = RValue::Wrap(jsc_context_get_global_object(ctx));
  CefRefPtr<CefV8Handler> handler = fn->handler;
  handler->Execute(fn->name, receiver, arguments, retval, exception);
  if (context) context->Exit();
  // A non-empty exception string is thrown into script, and undefined is returned.
  if (!exception.empty()) {
    jsc_context_throw(ctx, exception.ToString().c_str());
    return jsc_value_new_undefined(ctx);
  }
  auto* r = static_cast<RValue*>(retval.get());
  // JSC takes over the returned reference, so the handler's value is referenced once more; a null
  // retval becomes undefined.
  return r ? JSC_VALUE(g_object_ref(r->jsc())) : jsc_value_new_undefined(ctx);
}

JSCValue* NewNativeFunction(JSCContext* ctx, const std::string& name,
                            CefRefPtr<CefV8Handler> handler) {
  // As a variadic function, every script argument arrives in one GPtrArray. The NativeFunction
  // lives as long as the JSC function and is deleted by the destroy notify.
  return jsc_value_new_function_variadic(
      ctx, name.c_str(), G_CALLBACK(CallNative), new NativeFunction{handler, name},
      [](gpointer data) { delete static_cast<NativeFunction*>(data); }, JSC_TYPE_VALUE);
}

// ---------------------------------------------------------------------------
// Frames and browsers

class RFrame : public CefFrame {
 public:
  // frame_ holds no reference. Once Detach nulls it, IsValid is false and GetURL returns empty;
  // main_ is fixed when the frame is made.
  RFrame(WebKitFrame* frame, guint64 page_id, int64_t id)
      : frame_(frame), page_id_(page_id), id_(id), main_(webkit_frame_is_main_frame(frame)) {}

  WebKitFrame* webkit() const { return frame_; }
  void Detach() { frame_ = nullptr; }
  CefRefPtr<RContext>& context() { return context_; }

  bool IsValid() override { return frame_ != nullptr; }
  void LoadURL(const CefString& url) override {
    // Runs an assignment in the frame's own context, so nothing happens while the frame has no
    // valid context.
    ExecuteJavaScript("location.href = " + Quote(url.ToString()) + ";", CefString(), 0);
  }
  void LoadString(const CefString& string_val, const CefString& url) override {
    (void)url;
    // document.write replaces the frame's document with the given text.
    ExecuteJavaScript("document.open();document.write(" + Quote(string_val.ToString()) +
                          ");document.close();",
                      CefString(), 0);
  }
  void ExecuteJavaScript(const CefString& code, const CefString& script_url,
                         int start_line) override {
    if (!context_ || !context_->IsValid()) return;
    CefRefPtr<CefV8Value> retval;
    CefRefPtr<CefV8Exception> exception;
    // The result and any exception are dropped.
    context_->Eval(code, script_url, start_line, retval, exception);
  }
  bool IsMain() override { return main_; }
  bool IsFocused() override { return false; }
  CefString GetName() override { return CefString(); }
  int64_t GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  CefString GetURL() override {
    const char* uri = frame_ ? webkit_frame_get_uri(frame_) : nullptr;
    return CefString(std::string(uri ? uri : ""));
  }
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefV8Context> GetV8Context() override { return context_.get(); }

 private:
  static std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
      if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
      else if (c < 0x20) {
        char buf[8];
        g_snprintf(buf, sizeof(buf), "\\u%04x", c);
        out += buf;
      } else out += static_cast<char>(c);
    }
    return out + "\"";
  }

  WebKitFrame* frame_;
  guint64 page_id_;
  int64_t id_;
  bool main_;
  CefRefPtr<RContext> context_;
  IMPLEMENT_REFCOUNTING(RFrame);
};

class RBrowser : public CefBrowser {
 public:
  // page_ holds no reference; Detach clears it when WebKit destroys the page.
  RBrowser(WebKitWebPage* page) : page_(page), id_(webkit_web_page_get_id(page)) {}

  WebKitWebPage* page() const { return page_; }
  guint64 page_id() const { return id_; }
  void Detach() { page_ = nullptr; }
  std::map<int64_t, CefRefPtr<RFrame>>& frames() { return frames_; }

  // Finds a frame by its WebKitFrame pointer. New ids come from one counter shared by every
  // browser in the process and start at 1, so they are unique within the process.
  CefRefPtr<RFrame> FrameFor(WebKitFrame* frame, bool create) {
    for (auto& entry : frames_)
      if (entry.second->webkit() == frame) return entry.second;
    if (!create) return nullptr;
    static int64_t next = 0;
    CefRefPtr<RFrame> f = new RFrame(frame, id_, ++next);
    frames_[f->GetIdentifier()] = f;
    return f;
  }

  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  int GetIdentifier() override { return static_cast<int>(id_); }
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that && that->GetIdentifier() == GetIdentifier();
  }
  // Fixed answers; in this role the navigation methods do nothing.
  bool IsPopup() override { return false; }
  bool CanGoBack() override { return false; }
  void GoBack() override {}
  bool CanGoForward() override { return false; }
  void GoForward() override {}
  bool IsLoading() override { return false; }
  void Reload() override {}
  void ReloadIgnoreCache() override {}
  void StopLoad() override {}
  // The first valid main frame, or null once the page is gone.
  CefRefPtr<CefFrame> GetMainFrame() override {
    if (!page_) return nullptr;
    for (auto& entry : frames_)
      if (entry.second->IsMain() && entry.second->IsValid()) return entry.second.get();
    return nullptr;
  }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  CefRefPtr<CefFrame> GetFrame(int64_t identifier) override {
    auto it = frames_.find(identifier);
    return it == frames_.end() || !it->second->IsValid() ? nullptr : it->second.get();
  }
  void GetFrameIdentifiers(std::vector<int64_t>& identifiers) override {
    identifiers.clear();
    for (auto& entry : frames_) identifiers.push_back(entry.first);
  }
  bool SendProcessMessage(cef_process_id_t target_process,
                          CefRefPtr<CefProcessMessage> message) override {
    // Only PID_BROWSER is served. The message goes to the page's web view with no reply callback,
    // and the call returns false once the page is gone.
    if (!page_ || target_process != PID_BROWSER || !message) return false;
    webkit_web_page_send_message_to_view(page_, cef_internal::MessageToUser(message), nullptr,
                                         nullptr, nullptr);
    return true;
  }

 private:
  WebKitWebPage* page_;
  guint64 id_;
  std::map<int64_t, CefRefPtr<RFrame>> frames_;
  IMPLEMENT_REFCOUNTING(RBrowser);
};

// Returns a raw pointer, so callers that may drop the map entry keep their own CefRefPtr.
RBrowser* BrowserById(guint64 page_id) {
  auto it = State().browsers.find(page_id);
  return it == State().browsers.end() ? nullptr : it->second.get();
}

CefRefPtr<CefBrowser> RFrame::GetBrowser() { return BrowserById(page_id_); }

CefRefPtr<CefBrowser> RContext::GetBrowser() { return BrowserById(page_id_); }
CefRefPtr<CefFrame> RContext::GetFrame() {
  RBrowser* b = BrowserById(page_id_);
  return b ? b->GetFrame(frame_id_) : nullptr;
}

// ---------------------------------------------------------------------------
// Lifecycle of pages, frames and contexts

void ReleaseContext(RBrowser* browser, RFrame* frame) {
  CefRefPtr<RContext> old = frame->context();
  if (!old) return;
  if (State().handler) State().handler->OnContextReleased(browser, frame, old.get());
  old->Invalidate();
  frame->context() = nullptr;
  State().contexts.erase(old->jsc());
}

// Weak-reference notify run as WebKit finalises the page, with the page id as data. The local
// CefRefPtr keeps the browser alive past the map erase. Every context is released and every frame
// detached before OnBrowserDestroyed.
void OnPageGone(gpointer data, GObject*) {
  guint64 page_id = GPOINTER_TO_SIZE(data);
  CefRefPtr<RBrowser> browser = BrowserById(page_id);
  if (!browser) return;
  for (auto& entry : browser->frames()) {
    ReleaseContext(browser.get(), entry.second.get());
    entry.second->Detach();
  }
  browser->Detach();
  if (State().handler) State().handler->OnBrowserDestroyed(browser.get());
  State().browsers.erase(page_id);
}

gboolean OnPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer);

// Returns the existing browser for a page. Otherwise it creates one, registers it, attaches the
// weak reference and the message signal once, and reports OnBrowserCreated. page-created, messages
// and window-object-cleared all go through here.
CefRefPtr<RBrowser> BrowserFor(WebKitWebPage* page) {
  guint64 id = webkit_web_page_get_id(page);
  if (RBrowser* existing = BrowserById(id)) return existing;
  CefRefPtr<RBrowser> browser = new RBrowser(page);
  State().browsers[id] = browser;
  g_object_weak_ref(G_OBJECT(page), OnPageGone, GSIZE_TO_POINTER(id));
  g_signal_connect(page, "user-message-received", G_CALLBACK(OnPageMessage), nullptr);
  if (State().handler) State().handler->OnBrowserCreated(browser.get());
  return browser;
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) { BrowserFor(page); }

gboolean OnPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  CefRefPtr<RBrowser> browser = BrowserFor(page);
  if (State().handler)
    State().handler->OnProcessMessageReceived(browser.get(), PID_BROWSER,
                                              cef_internal::MessageFromUser(message));
  // TRUE marks the message as handled.
  return TRUE;
}

struct FrameKey {
  // Frames are identified by ids rather than pointers, so a callback that runs after its browser
  // or frame is gone only finds nothing.
  guint64 page_id;
  int64_t frame_id;
};

void OnFrameGone(gpointer data, GObject*) {
  // The key was allocated when the weak reference was added and is deleted here whether or not the
  // browser still exists; keep holds the browser through the erase.
  auto* key = static_cast<FrameKey*>(data);
  if (RBrowser* browser = BrowserById(key->page_id)) {
    CefRefPtr<RBrowser> keep = browser;
    auto it = browser->frames().find(key->frame_id);
    if (it != browser->frames().end()) {
      CefRefPtr<RFrame> frame = it->second;
      ReleaseContext(browser, frame.get());
      frame->Detach();
      browser->frames().erase(it);
    }
  }
  delete key;
}

// Reports focus changes of the frame's document; runs in a script world of
// its own, out of the page's reach.
const char kFocusWatcher[] = R"JS((function (report) {
  function editable(n) {
    if (!n || n.nodeType !== 1) return false;
    if (n.isContentEditable) return true;
    if (n.tagName === 'TEXTAREA') return !n.disabled;
    if (n.tagName !== 'INPUT') return false;
    var t = (n.getAttribute('type') || 'text').toLowerCase();
    return !n.disabled && ['text', 'password', 'search', 'email', 'url', 'tel', 'number',
        'date', 'datetime-local', 'month', 'time', 'week'].indexOf(t) >= 0;
  }
  window.addEventListener('focusin', function (e) { report(editable(e.target)); }, true);
  window.addEventListener('focusout', function (e) {
    if (!e.relatedTarget) report(false);
  }, true);
}))JS";

class RNode : public CefDOMNode {
 public:
  // Carries only the editable flag; the tag name is always empty.
  explicit RNode(bool editable) : editable_(editable) {}
  bool IsElement() override { return true; }
  bool IsEditable() override { return editable_; }
  CefString GetElementTagName() override { return CefString(); }

 private:
  bool editable_;
  IMPLEMENT_REFCOUNTING(RNode);
};

// Called by the watcher's report function. Focus on an element that is not editable gives a null
// node. The frame may be null if it has gone, and the key belongs to the report function.
void OnFocusReport(gboolean editable, gpointer data) {
  auto* key = static_cast<FrameKey*>(data);
  RBrowser* browser = BrowserById(key->page_id);
  if (!browser || !State().handler) return;
  CefRefPtr<CefBrowser> keep = browser;
  CefRefPtr<CefFrame> frame = browser->GetFrame(key->frame_id);
  CefRefPtr<CefDOMNode> node = editable ? new RNode(true) : nullptr;
  State().handler->OnFocusedNodeChanged(browser, frame, node);
}

void WatchFocus(WebKitFrame* frame, guint64 page_id, int64_t frame_id) {
  // The getter returns a new reference to the frame's context in the focus world, whose globals
  // are apart from the page's; it is dropped at the end.
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, State().focus_world);
  if (!ctx) return;
  JSCValue* report = jsc_value_new_function(
      ctx, "report", G_CALLBACK(OnFocusReport), new FrameKey{page_id, frame_id},
      [](gpointer data) { delete static_cast<FrameKey*>(data); }, G_TYPE_NONE, 1, G_TYPE_BOOLEAN);
  JSCValue* watcher = jsc_context_evaluate(ctx, kFocusWatcher, -1);
  if (watcher && jsc_value_is_function(watcher)) {
    JSCValue* args[] = {report};
    JSCValue* r = jsc_value_function_callv(watcher, 1, args);
    if (r) g_object_unref(r);
  }
  // Any exception from evaluating or calling the watcher is dropped.
  jsc_context_clear_exception(ctx);
  if (watcher) g_object_unref(watcher);
  g_object_unref(report);
  g_object_unref(ctx);
}

// NativeName(0, "foo") gives "__cefNative_0_foo"; the index keeps the same name in two extensions
// apart.
std::string NativeName(size_t extension, const std::string& name) {
  return "__cefNative_" + std::to_string(extension) + "_" + name;
}

void RunExtensions(JSCContext* ctx) {
  JSCValue* global = jsc_context_get_global_object(ctx);
  for (size_t i = 0; i < State().extensions.size(); ++i) {
    const Extension& ext = State().extensions[i];
    for (const auto& name : ext.natives) {
      std::string key = NativeName(i, name);
      // A property already defined under this name is skipped, so a global object is given each
      // native at most once.
      if (jsc_value_object_has_property(global, key.c_str())) continue;
      JSCValue* fn = NewNativeFunction(ctx, name, ext.handler);
      // Neither writable, enumerable nor configurable: the page cannot swap it.
      jsc_value_object_define_property_data(global, key.c_str(),
                                            static_cast<JSCValuePropertyFlags>(0), fn);
      g_object_unref(fn);
    }
    std::string uri = ext.name;
    JSCValue* r = jsc_context_evaluate_with_source_uri(ctx, ext.code.c_str(),
                                                       static_cast<gssize>(ext.code.size()),
                                                       uri.c_str(), 1);
    // An exception in one extension is logged and cleared, so later extensions still run.
    if (JSCException* e = jsc_context_get_exception(ctx))
      g_warning("extension %s: %s", ext.name.c_str(), jsc_exception_get_message(e));
    jsc_context_clear_exception(ctx);
    if (r) g_object_unref(r);
  }
  g_object_unref(global);
}

// Connected to the default world in RunRenderer, so it runs each time a frame's window object is
// reset, as on each navigation. is_new is read before FrameFor creates the frame, so the weak
// reference, and thus OnFrameGone, is added once per frame.
void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
  CefRefPtr<RBrowser> browser = BrowserFor(page);
  bool is_new = browser->FrameFor(frame, false) == nullptr;
  CefRefPtr<RFrame> rframe = browser->FrameFor(frame, true);
  if (is_new)
    g_object_weak_ref(G_OBJECT(frame), OnFrameGone,
                      new FrameKey{browser->page_id(), rframe->GetIdentifier()});
  // The previous window's context is released before the new one is made.
  ReleaseContext(browser.get(), rframe.get());

  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!ctx) return;
  CefRefPtr<RContext> context = new RContext(ctx, browser->page_id(), rframe->GetIdentifier());
  // RContext takes its own reference, so the getter's reference is dropped here.
  g_object_unref(ctx);
  rframe->context() = context;
  State().contexts[context->jsc()] = context;

  // Extensions run and OnContextCreated is called with the new context entered, so values the
  // handler creates belong to it.
  context->Enter();
  RunExtensions(context->jsc());
  if (State().handler) State().handler->OnContextCreated(browser.get(), rframe.get(), context.get());
  context->Exit();
  WatchFocus(frame, browser->page_id(), rframe->GetIdentifier());
}

// "native function NAME(params);" becomes a function that calls the
// extension's handler with NAME and the arguments it was given.
std::string RewriteNatives(size_t index, const std::string& code, std::vector<std::string>& names) {
  // Matches "native function NAME(params);" with any whitespace and captures the parameters
  // verbatim. "native function foo(a);" in extension 0 becomes "function foo(a) { return
  // __cefNative_0_foo.apply(this, arguments); }".
  static const std::regex kNative(R"(native\s+function\s+([A-Za-z_$][\w$]*)\s*\(([^)]*)\)\s*;)");
  std::string out;
  auto begin = std::sregex_iterator(code.begin(), code.end(), kNative);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    std::string name = m[1].str();
    // Each name is recorded once, so RunExtensions installs each native once.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    // The text between matches is copied unchanged.
    out += code.substr(last, static_cast<size_t>(m.position(0)) - last);
    out += "function " + name + "(" + m[2].str() + ") { return " + NativeName(index, name) +
           ".apply(this, arguments); }";
    last = static_cast<size_t>(m.position(0) + m.length(0));
  }
  out += code.substr(last);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public entry points of the renderer role

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  // The top of the entered stack comes first; otherwise the wrapper of the context JSC reports as
  // current is used. Outside any known context, such as one already released, the result is null.
  if (!State().entered.empty()) return State().entered.back().get();
  JSCContext* ctx = jsc_context_get_current();
  auto it = State().contexts.find(ctx);
  return it == State().contexts.end() ? nullptr : it->second.get();
}

CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return GetCurrentContext(); }
bool CefV8Context::InContext() { return GetCurrentContext() != nullptr; }

// Every Create function below returns null when no context can be found.
#define CURRENT_OR_NULL()          \
  JSCContext* ctx = CurrentJsc(); \
  if (!ctx) return nullptr

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
  CURRENT_OR_NULL();
  return RValue::Wrap(jsc_value_new_undefined(ctx));
}
CefRefPtr<CefV8Value> CefV8Value::CreateNull() {
  CURRENT_OR_NULL();
  return RValue::Wrap(jsc_value_new_null(ctx));
}
CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  CURRENT_OR_NULL();
  return RValue::Wrap(jsc_value_new_boolean(ctx, value));
}
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) {
  CURRENT_OR_NULL();
  return RValue::Wrap(jsc_value_new_number(ctx, value));
}
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) {
  CURRENT_OR_NULL();
  return RValue::Wrap(jsc_value_new_number(ctx, value));
}
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  CURRENT_OR_NULL();
  return RValue::Wrap(jsc_value_new_number(ctx, value));
}
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  CURRENT_OR_NULL();
  std::string text = value.ToString();
  // Passing the bytes with an explicit length keeps embedded NUL characters.
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  CefRefPtr<CefV8Value> out = RValue::Wrap(jsc_value_new_string_from_bytes(ctx, bytes));
  g_bytes_unref(bytes);
  return out;
}
CefRefPtr<CefV8Value> CefV8Value::CreateObject() {
  CURRENT_OR_NULL();
  return RValue::Wrap(jsc_value_new_object(ctx, nullptr, nullptr));
}
CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
  CURRENT_OR_NULL();
  // An empty array whose length is then set, so CreateArray(3) has length 3 and no elements; a
  // negative length gives 0.
  JSCValue* array = jsc_value_new_array_from_garray(ctx, nullptr);
  JSCValue* n = jsc_value_new_number(ctx, length < 0 ? 0 : length);
  jsc_value_object_set_property(array, "length", n);
  g_object_unref(n);
  return RValue::Wrap(array);
}
CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name,
                                                 CefRefPtr<CefV8Handler> handler) {
  CURRENT_OR_NULL();
  if (!handler) return nullptr;
  return RValue::Wrap(NewNativeFunction(ctx, name.ToString(), handler));
}

bool CefRegisterExtension(const CefString& extension_name, const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler) {
  // Accepted only while OnWebKitInitialized runs. The index passed to RewriteNatives is the
  // position the extension will take in extensions, which RunExtensions uses for NativeName.
  if (!State().registering_allowed || !handler) return false;
  Extension ext;
  ext.name = extension_name.ToString();
  ext.handler = handler;
  ext.code = RewriteNatives(State().extensions.size(), javascript_code.ToString(), ext.natives);
  State().extensions.push_back(std::move(ext));
  return true;
}

namespace cef_internal {

int RunRenderer(CefRefPtr<CefApp> app) {
  WebKitWebExtension* extension = RendererExtension();
  // Returns 0 in every case. Outside a web process, or once a role is set, nothing happens, so a
  // second call does nothing.
  if (!extension || CurrentRole() != Role::kNone) return 0;  // not inside a web process
  SetRole(Role::kRenderer);
  RendererState& state = State();
  state.app = app;
  state.handler = app ? app->GetRenderProcessHandler() : nullptr;
  state.focus_world = webkit_script_world_new_with_name("cef-focus");
  // Extensions are registered before the signals are connected, so every page's contexts receive
  // them.
  if (state.handler) {
    state.registering_allowed = true;
    state.handler->OnWebKitInitialized();
    state.registering_allowed = false;
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowObjectCleared), nullptr);
  return 0;
}

}  // namespace cef_internal
