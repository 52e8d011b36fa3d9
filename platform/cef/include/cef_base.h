// Reference counting, strings, geometry and enumerations of the browser
// library as the client uses them. Objects are counted: CefRefPtr holds one
// reference; IMPLEMENT_REFCOUNTING gives a class its atomic count.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "win32/base/win_types.h"

// ---------------------------------------------------------------------------
// Reference counting

class CefBaseRefCounted {
 public:
  // Each CefRefPtr that takes a non-null pointer calls this once and balances it with exactly one
  // Release; the methods are const so that a const object can still be shared.
  virtual void AddRef() const = 0;
  // Drops one reference; true when it was the last one and the object is gone.
  virtual bool Release() const = 0;
  // True when exactly one reference is held, so a caller that holds one knows it is the only
  // owner.
  virtual bool HasOneRef() const = 0;
  virtual bool HasAtLeastOneRef() const = 0;

 protected:
  // Protected, so code outside the hierarchy cannot delete through a base pointer; the Release
  // that IMPLEMENT_REFCOUNTING writes deletes through the concrete class instead.
  virtual ~CefBaseRefCounted() = default;
};

// The counter that IMPLEMENT_REFCOUNTING embeds. It starts at 0, so a new object has no owner
// until the first CefRefPtr wraps it and takes the count to 1.
class CefRefCount {
 public:
  // Relaxed order is enough here: a new reference is always copied from one that already keeps the
  // object alive.
  void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
  // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
  // reference. With two holders, the first Release sees 2 and answers false, and the second sees 1
  // and answers true. Acquire-release order makes every holder's earlier writes visible to the
  // thread that then deletes.
  bool Release() const { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
  bool HasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }
  bool HasAtLeastOneRef() const { return count_.load(std::memory_order_acquire) >= 1; }

 private:
  // Mutable so that the const AddRef and Release can change it.
  mutable std::atomic<int> count_{0};
};

// Place this inside a class derived from CefBaseRefCounted. The expansion ends with a private
// member that has no semicolon, so the use site supplies it and any members written after it are
// private. Release deletes through ClassName, which runs the full destructor chain despite the
// protected base destructor. Once Release answers true, the object must not be touched.
#define IMPLEMENT_REFCOUNTING(ClassName)                                   \
 public:                                                                   \
  void AddRef() const override { ref_count_.AddRef(); }                    \
  bool Release() const override {                                          \
    if (ref_count_.Release()) {                                            \
      delete static_cast<const ClassName*>(this);                          \
      return true;                                                         \
    }                                                                      \
    return false;                                                          \
  }                                                                        \
  bool HasOneRef() const override { return ref_count_.HasOneRef(); }       \
  bool HasAtLeastOneRef() const override { return ref_count_.HasAtLeastOneRef(); } \
                                                                           \
 private:                                                                  \
  CefRefCount ref_count_

// Owns one reference to its object for as long as it points at it; null is a valid state and
// releases nothing.
template <class T>
class CefRefPtr {
 public:
  CefRefPtr() = default;
  CefRefPtr(std::nullptr_t) {}
  // Adopting a raw pointer adds a reference: wrapping a new object takes its count from 0 to 1,
  // and this pointer's destruction then deletes it.
  CefRefPtr(T* p) : ptr_(p) {
    if (ptr_) ptr_->AddRef();
  }
  // Copies share the object, and each copy adds a reference.
  CefRefPtr(const CefRefPtr& other) : CefRefPtr(other.ptr_) {}
  // Moving hands over the reference without touching the count and leaves the source null.
  CefRefPtr(CefRefPtr&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
  template <class U>
  CefRefPtr(const CefRefPtr<U>& other) : CefRefPtr(other.get()) {}
  ~CefRefPtr() {
    if (ptr_) ptr_->Release();
  }

  // The new object gains its reference before the old one loses its own, so assigning the object
  // already held is harmless: with a count of 1, AddRef makes it 2 and Release brings it back to 1
  // instead of deleting it first.
  CefRefPtr& operator=(T* p) {
    if (p) p->AddRef();
    T* old = ptr_;
    ptr_ = p;
    if (old) old->Release();
    return *this;
  }
  CefRefPtr& operator=(const CefRefPtr& other) { return *this = other.ptr_; }
  // Without the self check, moving a pointer into itself would clear it and release its object.
  CefRefPtr& operator=(CefRefPtr&& other) noexcept {
    if (this != &other) {
      T* old = ptr_;
      ptr_ = other.ptr_;
      other.ptr_ = nullptr;
      if (old) old->Release();
    }
    return *this;
  }
  template <class U>
  CefRefPtr& operator=(const CefRefPtr<U>& other) {
    return *this = other.get();
  }

  // Reading the pointer does not change the count, so the raw pointer stays valid only while some
  // reference is held.
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // Besides the bool test above, this implicit conversion lets a CefRefPtr pass wherever a raw T*
  // is expected, for instance to another CefRefPtr's constructor.
  operator T*() const { return ptr_; }

 private:
  T* ptr_ = nullptr;
};

// ---------------------------------------------------------------------------
// Text: wide characters to the client, UTF-8 at the edges (invalid UTF-8
// becomes U+FFFD). A string keeps the form it was made from and converts to
// the other one only when asked for it, so that texts that go from UTF-8 to
// UTF-8 (replies, messages, script strings) are never widened. Like any
// string, a CefString must not be read on two threads while it converts.

class CefString {
 public:
  CefString() = default;
  // Built from wide text, the string holds only the wide form. The UTF-8 form counts as present
  // only when the text is empty, since the empty string has both forms.
  CefString(const std::wstring& text) : wide_(text), has_utf8_(text.empty()) {}
  CefString(std::wstring&& text) : wide_(std::move(text)), has_utf8_(wide_.empty()) {}
  CefString(const wchar_t* text) : wide_(text ? text : L""), has_utf8_(wide_.empty()) {}
  // Each UTF-8 constructor ends in the rvalue FromString, and a null pointer becomes the empty
  // string.
  CefString(const std::string& utf8) { FromString(std::string(utf8)); }
  CefString(std::string&& utf8) { FromString(std::move(utf8)); }
  CefString(const char* utf8) { FromString(utf8 ? std::string(utf8) : std::string()); }

  void FromString(const std::string& utf8) { FromString(std::string(utf8)); }
  void FromString(std::string&& utf8);
  // Replaces the content with wide text and drops any UTF-8 form, setting the flags the same way
  // the wide constructors do.
  void FromWString(const std::wstring& text) {
    wide_ = text, has_wide_ = true;
    utf8_.clear(), has_utf8_ = wide_.empty();
  }
  std::string ToString() const { return utf8(); }
  std::wstring ToWString() const { return wstr(); }
  // The UTF-8 form, without a copy.
  const std::string& utf8() const;
  // Both accessors return references into the string's own storage, valid until the string is next
  // changed.
  const std::wstring& wstr() const;

  operator std::string() const { return utf8(); }
  operator std::wstring() const { return wstr(); }

  // These three go through the wide form, so on a string built from UTF-8 they convert it first.
  // length and size count wide characters, not bytes: the two-byte UTF-8 text for é has length 1.
  const wchar_t* c_str() const { return wstr().c_str(); }
  size_t length() const { return wstr().length(); }
  size_t size() const { return wstr().size(); }
  // Reads whichever form is authoritative and does not convert.
  bool empty() const { return has_wide_ ? wide_.empty() : utf8_.empty(); }
  // Both forms become empty, and an empty string has both forms.
  void clear() {
    wide_.clear(), utf8_.clear();
    has_wide_ = true, has_utf8_ = true;
  }
  // UTF-8 and UTF-32 both order by code point, so either form compares.
  int compare(const CefString& other) const {
    // When both strings have their UTF-8 form, the bytes compare directly and nothing is widened;
    // otherwise both sides are widened first.
    if (has_utf8_ && other.has_utf8_) return utf8_.compare(other.utf8_);
    return wstr().compare(other.wstr());
  }

  // All three operators come from compare, so CefString can serve as a std::map key.
  friend bool operator==(const CefString& a, const CefString& b) { return a.compare(b) == 0; }
  friend bool operator!=(const CefString& a, const CefString& b) { return a.compare(b) != 0; }
  friend bool operator<(const CefString& a, const CefString& b) { return a.compare(b) < 0; }

 private:
  // Mutable so that the const accessors can fill in the missing form on demand.
  mutable std::wstring wide_;
  mutable std::string utf8_;
  mutable bool has_wide_ = true;  // the empty string has both forms
  mutable bool has_utf8_ = true;
};

// ---------------------------------------------------------------------------
// Geometry

struct CefRect {
  // The top-left corner is in x and y, the extent in width and height; the default is the empty
  // rectangle at the origin.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  CefRect() = default;
  CefRect(int x_, int y_, int w, int h) : x(x_), y(y_), width(w), height(h) {}
  void Set(int x_, int y_, int w, int h) { x = x_, y = y_, width = w, height = h; }
};

struct CefPoint {
  int x = 0;
  int y = 0;
};

struct CefSize {
  int width = 0;
  int height = 0;
};

// ---------------------------------------------------------------------------
// Enumerations

enum cef_process_id_t { PID_BROWSER = 0, PID_RENDERER = 1 };

// VTYPE_INVALID (0) is distinct from VTYPE_NULL (1), so a zero-initialised type reads as invalid,
// not as null.
enum cef_value_type_t {
  VTYPE_INVALID = 0,
  VTYPE_NULL = 1,
  VTYPE_BOOL = 2,
  VTYPE_INT = 3,
  VTYPE_DOUBLE = 4,
  VTYPE_STRING = 5,
  VTYPE_BINARY = 6,
  VTYPE_DICTIONARY = 7,
  VTYPE_LIST = 8,
};

// Error codes are negative and grouped by hundreds: general failures from -2, connection and SSL
// from -100, certificates from -200, URLs and responses from -300, and cache at -400. ERR_NONE (0)
// is success.
enum cef_errorcode_t {
  ERR_NONE = 0,
  ERR_FAILED = -2,
  ERR_ABORTED = -3,
  ERR_INVALID_ARGUMENT = -4,
  ERR_INVALID_HANDLE = -5,
  ERR_FILE_NOT_FOUND = -6,
  ERR_TIMED_OUT = -7,
  ERR_FILE_TOO_BIG = -8,
  ERR_UNEXPECTED = -9,
  ERR_ACCESS_DENIED = -10,
  ERR_NOT_IMPLEMENTED = -11,
  ERR_CONNECTION_CLOSED = -100,
  ERR_CONNECTION_RESET = -101,
  ERR_CONNECTION_REFUSED = -102,
  ERR_CONNECTION_ABORTED = -103,
  ERR_CONNECTION_FAILED = -104,
  ERR_NAME_NOT_RESOLVED = -105,
  ERR_INTERNET_DISCONNECTED = -106,
  ERR_SSL_PROTOCOL_ERROR = -107,
  ERR_ADDRESS_INVALID = -108,
  ERR_ADDRESS_UNREACHABLE = -109,
  ERR_SSL_CLIENT_AUTH_CERT_NEEDED = -110,
  ERR_TUNNEL_CONNECTION_FAILED = -111,
  ERR_NO_SSL_VERSIONS_ENABLED = -112,
  ERR_SSL_VERSION_OR_CIPHER_MISMATCH = -113,
  ERR_SSL_RENEGOTIATION_REQUESTED = -114,
  ERR_CERT_COMMON_NAME_INVALID = -200,
  ERR_CERT_DATE_INVALID = -201,
  ERR_CERT_AUTHORITY_INVALID = -202,
  ERR_CERT_CONTAINS_ERRORS = -203,
  ERR_CERT_NO_REVOCATION_MECHANISM = -204,
  ERR_CERT_UNABLE_TO_CHECK_REVOCATION = -205,
  ERR_CERT_REVOKED = -206,
  ERR_CERT_INVALID = -207,
  ERR_CERT_END = -213,
  ERR_INVALID_URL = -300,
  ERR_DISALLOWED_URL_SCHEME = -301,
  ERR_UNKNOWN_URL_SCHEME = -302,
  ERR_TOO_MANY_REDIRECTS = -310,
  ERR_UNSAFE_REDIRECT = -311,
  ERR_UNSAFE_PORT = -312,
  ERR_INVALID_RESPONSE = -320,
  ERR_INVALID_CHUNKED_ENCODING = -321,
  ERR_METHOD_NOT_SUPPORTED = -322,
  ERR_UNEXPECTED_PROXY_AUTH = -323,
  ERR_EMPTY_RESPONSE = -324,
  ERR_RESPONSE_HEADERS_TOO_BIG = -325,
  ERR_CACHE_MISS = -400,
  ERR_INSECURE_RESPONSE = -501,
};

// The low byte (TT_SOURCE_MASK) holds the source value, and flags sit above it. A back navigation
// over a link would be TT_LINK | TT_FORWARD_BACK_FLAG = 0x01000000, and masking with 0xFF recovers
// TT_LINK (0).
enum cef_transition_type_t {
  TT_LINK = 0,
  TT_EXPLICIT = 1,
  TT_AUTO_SUBFRAME = 3,
  TT_MANUAL_SUBFRAME = 4,
  TT_FORM_SUBMIT = 7,
  TT_RELOAD = 8,
  TT_SOURCE_MASK = 0xFF,
  TT_FORWARD_BACK_FLAG = 0x01000000,
};

enum cef_termination_status_t {
  TS_ABNORMAL_TERMINATION = 0,
  TS_PROCESS_WAS_KILLED,
  TS_PROCESS_CRASHED,
  TS_PROCESS_OOM,
};

enum cef_return_value_t { RV_CANCEL = 0, RV_CONTINUE = 1, RV_CONTINUE_ASYNC = 2 };

enum cef_paint_element_type_t { PET_VIEW = 0, PET_POPUP };

enum cef_window_open_disposition_t {
  WOD_UNKNOWN = 0,
  WOD_CURRENT_TAB,
  WOD_SINGLETON_TAB,
  WOD_NEW_FOREGROUND_TAB,
  WOD_NEW_BACKGROUND_TAB,
  WOD_NEW_POPUP,
  WOD_NEW_WINDOW,
};

// These are bit flags combined with OR, starting at bit 1: Shift with Control is 2 | 4 = 6.
enum cef_event_flags_t {
  EVENTFLAG_NONE = 0,
  EVENTFLAG_SHIFT_DOWN = 1 << 1,
  EVENTFLAG_CONTROL_DOWN = 1 << 2,
  EVENTFLAG_ALT_DOWN = 1 << 3,
  EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
};

// These are also bits; a context menu's GetTypeFlags answers their OR, so test each kind with &.
enum cef_context_menu_type_flags_t {
  CM_TYPEFLAG_NONE = 0,
  CM_TYPEFLAG_PAGE = 1 << 0,
  CM_TYPEFLAG_FRAME = 1 << 1,
  CM_TYPEFLAG_LINK = 1 << 2,
  CM_TYPEFLAG_MEDIA = 1 << 3,
  CM_TYPEFLAG_SELECTION = 1 << 4,
  CM_TYPEFLAG_EDITABLE = 1 << 5,
};

enum cef_file_dialog_mode_t {
  FILE_DIALOG_OPEN = 0,
  FILE_DIALOG_OPEN_MULTIPLE,
  FILE_DIALOG_OPEN_FOLDER,
  FILE_DIALOG_SAVE,
};

enum cef_jsdialog_type_t { JSDIALOGTYPE_ALERT = 0, JSDIALOGTYPE_CONFIRM, JSDIALOGTYPE_PROMPT };

enum cef_cursor_type_t { CT_POINTER = 0 };

enum cef_log_severity_t { LOGSEVERITY_DEFAULT = 0 };

enum cef_state_t { STATE_DEFAULT = 0, STATE_ENABLED, STATE_DISABLED };

// Cursor and window handles: the kit's window handle type.
using CefWindowHandle = HWND;
using CefCursorHandle = void*;
