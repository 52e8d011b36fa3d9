// Parts of the browser that need no display: the load-error page, command
// lines, the application object's switches, start-up settings and PATH, and
// the browser client's fixed answers.
#include <glib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "browser/BrowserHandler.h"
#include "browser/CefControlBase.h"
#include "browser/CefManager.h"
#include "browser/ClientApp.h"
#include "include/cef_command_line.h"
#include "include/cef_parser.h"
#include "src/internal.h"

namespace {

// Returns the bytes a data URI carries: checks that the URI starts with prefix, undoes
// percent-escapes in the rest, then base64-decodes it, and frees both GLib buffers before
// returning the copy.
std::string DecodeDataUri(const std::string& uri, const std::string& prefix) {
  EXPECT_EQ(uri.rfind(prefix, 0), 0u);
  std::string escaped = uri.substr(prefix.size());
  gchar* unescaped = g_uri_unescape_string(escaped.c_str(), nullptr);
  gsize n = 0;
  guchar* bytes = g_base64_decode(unescaped, &n);
  std::string out(reinterpret_cast<char*>(bytes), n);
  g_free(bytes);
  g_free(unescaped);
  return out;
}

// Markup characters in the message are escaped as HTML entities, and the error code appears both
// by name and as a number in parentheses.
TEST(ErrorPage, NamesCodesAndEscapesText) {
  std::string page = ui::CefControlBase::BuildErrorPage(-105, "a <b> & \"c\"");
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<title>加载网页失败</title>"), std::string::npos);
  EXPECT_NE(page.find("<h3>当前网络异常，无法访问Quorvex平台，请更换稳定的网络重试</h3>"),
            std::string::npos);
  EXPECT_NE(page.find("<br/>Error: ERR_NAME_NOT_RESOLVED (-105)<br/>a &lt;b&gt; &amp; &quot;c&quot;</body></html>"),
            std::string::npos);

  // With an empty message, the error line is followed directly by the closing body tag.
  std::string empty = ui::CefControlBase::BuildErrorPage(-105, "");
  EXPECT_NE(empty.find("</h3><br/>Error: ERR_NAME_NOT_RESOLVED (-105)</body></html>"),
            std::string::npos);
  std::string unknown = ui::CefControlBase::BuildErrorPage(-1, "");
  EXPECT_NE(unknown.find("Error: UNKNOWN (-1)"), std::string::npos);
}

// Each code maps to its fixed name, and codes between named ones (-12, -208, -303) or positive
// ones fall back to UNKNOWN.
TEST(ErrorPage, ErrorNames) {
  const std::pair<int, const char*> cases[] = {
      {0, "ERR_NONE"}, {-2, "ERR_FAILED"}, {-3, "ERR_ABORTED"}, {-11, "ERR_NOT_IMPLEMENTED"},
      {-100, "ERR_CONNECTION_CLOSED"}, {-114, "ERR_SSL_RENEGOTIATION_REQUESTED"},
      {-207, "ERR_CERT_INVALID"}, {-213, "ERR_CERT_END"}, {-302, "ERR_UNKNOWN_URL_SCHEME"},
      {-325, "ERR_RESPONSE_HEADERS_TOO_BIG"}, {-400, "ERR_CACHE_MISS"},
      {-501, "ERR_INSECURE_RESPONSE"}, {-1, "UNKNOWN"}, {-12, "UNKNOWN"}, {-208, "UNKNOWN"},
      {-303, "UNKNOWN"}, {-99, "UNKNOWN"}, {1, "UNKNOWN"}};
  for (const auto& c : cases) EXPECT_EQ(ui::CefControlBase::GetErrorName(c.first), c.second);
  // Counting across -600 to 10 pins the whole table, so adding or dropping a name changes the
  // expected 49.
  int named = 0;
  for (int code = -600; code <= 10; ++code)
    named += ui::CefControlBase::GetErrorName(code) != "UNKNOWN";
  EXPECT_EQ(named, 49);
}

TEST(ErrorPage, DataUriCarriesThePageBytes) {
  // The message holds '+', '/' and '=' so that the page bytes contain characters that also occur
  // in base64.
  std::string page = ui::CefControlBase::BuildErrorPage(-102, "文本 + / =");
  std::string uri = ui::CefControlBase::MakeDataUri(page, "text/html;charset=utf-8");
  const std::string prefix = "data:text/html;charset=utf-8;base64,";
  // No '+', '/', '=' or space may follow the prefix: any such base64 output has to be
  // percent-escaped for the URI to stay whole.
  EXPECT_EQ(uri.find_first_of("+/= ", prefix.size()), std::string::npos);
  EXPECT_EQ(DecodeDataUri(uri, "data:text/html;charset=utf-8;base64,"), page);
}

TEST(Text, Utf8EdgeOfCefString) {
  EXPECT_EQ(CefString(std::string("中文 \xF0\x9F\x98\x80")).ToWString(), L"中文 \U0001F600");
  EXPECT_EQ(CefString(L"中文 \U0001F600").ToString(), "中文 \xF0\x9F\x98\x80");
  // A lone 0xFF byte is not valid UTF-8 and becomes U+FFFD in the wide form.
  EXPECT_EQ(CefString(std::string("a\xFF" "b")).ToWString(), L"a\uFFFDb");
  using namespace std::string_literals;
  // The std::string literal keeps the embedded NUL, so this checks that conversion does not stop
  // at it.
  EXPECT_EQ(CefString("a\0b"s).ToWString(), L"a\0b"s);
  EXPECT_EQ(CefString(std::string()).ToWString(), L"");
}

TEST(Text, EitherFormOfACefStringGivesTheSameText) {
  using namespace std::string_literals;
  struct Case {
    std::string utf8;   // made from
    std::string clean;  // UTF-8 back
    std::wstring wide;
  };
  // Each malformed UTF-8 input (a stray byte, an encoded surrogate, an overlong form) comes back
  // as U+FFFD in both forms.
  const Case cases[] = {
      {"plain", "plain", L"plain"},
      {"a\0b"s, "a\0b"s, L"a\0b"s},
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xE4\xB8\xAD\xF0\x9F\x98\x80", L"\u4E2D\U0001F600"},
      {"a\xFF", "a\xEF\xBF\xBD", L"a\uFFFD"},           // invalid byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD", L"\uFFFD"},        // an encoded surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD", L"\uFFFD"},  // overlong
      {"", "", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clean);
    CefString from_utf8(c.utf8);
    EXPECT_EQ(from_utf8.ToString(), c.clean);
    EXPECT_EQ(from_utf8.ToWString(), c.wide);
    // Emptiness is judged on the converted text, so it agrees with the wide form.
    EXPECT_EQ(from_utf8.empty(), c.wide.empty());
    CefString from_wide(c.wide);
    EXPECT_EQ(from_wide.ToString(), c.clean);
    // Equality holds between a string built from UTF-8 and one built from wide text, once
    // malformed input has been replaced.
    EXPECT_TRUE(from_wide == from_utf8);
    // size() counts wide characters, not UTF-8 bytes: "\xE4\xB8\xAD\xF0\x9F\x98\x80" is seven
    // bytes but its wide form is shorter.
    EXPECT_EQ(from_wide.size(), c.wide.size());
  }
  // Ordering agrees whichever form each side holds.
  EXPECT_TRUE(CefString(std::string("a")) < CefString(L"b"));
  // 'z' orders before U+4E2D: comparison follows the characters, not a mix of forms.
  EXPECT_LT(CefString(std::string("z")).compare(CefString(std::string("\xE4\xB8\xAD"))), 0);
  EXPECT_LT(CefString(L"z").compare(CefString(std::string("\xE4\xB8\xAD"))), 0);
}

TEST(Text, UriEncodingEscapesEveryByteOutsideTheUnreservedSet) {
  using namespace std::string_literals;
  CefString text("a\0b c/é-_.!~*'()"s);
  // Only letters, digits and -_.!~*'() pass unescaped; NUL, space, '/' and each UTF-8 byte of é
  // become %XX.
  EXPECT_EQ(CefURIEncode(text, false).ToString(), "a%00b%20c%2F%C3%A9-_.!~*'()");
  // With the second argument true, a space becomes '+' instead of %20; everything else is
  // unchanged.
  EXPECT_EQ(CefURIEncode(text, true).ToString(), "a%00b+c%2F%C3%A9-_.!~*'()");
}

TEST(ControlBase, StripUrlFragment) {
  // The cut is at the first '#', so later fragments go too; a URL that is only a fragment becomes
  // empty.
  EXPECT_EQ(ui::CefControlBase::StripUrlFragment(L"http://a/b#c#d"), L"http://a/b");
  EXPECT_EQ(ui::CefControlBase::StripUrlFragment(L"http://a/b"), L"http://a/b");
  EXPECT_EQ(ui::CefControlBase::StripUrlFragment(L"#x"), L"");
}

TEST(CommandLine, SwitchesAndRoles) {
  struct Case {
    const char* line;
    bool has_type;
    const char* type;
  };
  const Case cases[] = {{"quorvex --type=renderer", true, "renderer"},
                        {"quorvex --type=gpu-process", true, "gpu-process"},
                        {"quorvex --type=", true, ""},
                        {"\"/opt/my app/quorvex\" --type=Renderer x", true, "Renderer"},
                        {"quorvex", false, ""}};
  for (const Case& c : cases) {
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    line->InitFromString(c.line);
    EXPECT_EQ(line->HasSwitch("type"), c.has_type) << c.line;
    EXPECT_EQ(line->GetSwitchValue("type").ToString(), c.type) << c.line;
  }
  // This test program itself is a browser process.
  EXPECT_EQ(nim_cef::CefManager::GetInstance()->GetProcessType(), nim_cef::BrowserProcess);
}

TEST(ClientApp, BrowserSwitchesOnlyInTheBrowserProcess) {
  CefRefPtr<nim_cef::ClientApp> app = new nim_cef::ClientApp();
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  // An empty process type is the browser process, which gets the fixed switches.
  app->OnBeforeCommandLineProcessing("", line);
  EXPECT_EQ(line->GetSwitchValue("ppapi-flash-version").ToString(), "20.0.0.228");
  EXPECT_TRUE(line->HasSwitch("process-per-site"));
  EXPECT_TRUE(line->HasSwitch("disable-gpu"));
  EXPECT_TRUE(line->HasSwitch("disable-gpu-compositing"));
  EXPECT_FALSE(line->HasSwitch("remote-debugging-port"));

  // The remote-debugging switch appears only after a port is set, carrying that port as its value.
  app->SetRemoteDebuggingPort(9558);
  CefRefPtr<CefCommandLine> debug = CefCommandLine::CreateCommandLine();
  app->OnBeforeCommandLineProcessing("", debug);
  EXPECT_EQ(debug->GetSwitchValue("remote-debugging-port").ToString(), "9558");

  CefRefPtr<CefCommandLine> renderer = CefCommandLine::CreateCommandLine();
  // For a renderer process no switches at all are added.
  app->OnBeforeCommandLineProcessing("renderer", renderer);
  EXPECT_FALSE(renderer->HasSwitches());
  // Registering custom schemes with a null registrar still fills the cookieable list with two
  // schemes, http first.
  app->OnRegisterCustomSchemes(nullptr);
  ASSERT_EQ(app->CookieableSchemes().size(), 2u);
  EXPECT_EQ(app->CookieableSchemes()[0].ToString(), "http");
}

TEST(CefManager, SettingsAndPath) {
  gchar* tmp = g_dir_make_tmp("cef-manager-XXXXXX", nullptr);
  // data is the cache folder without a trailing separator.
  std::wstring data = CefString(std::string(tmp) + "/cef/cache").ToWString();
  CefSettings settings;
  nim_cef::CefManager::GetInstance()->GetCefSettings(data, settings);
  // The folder names are appended to data as given, with no separator inserted between them.
  EXPECT_EQ(settings.cache_path.ToWString(), data + L"CefLocalStorage");
  EXPECT_EQ(settings.log_file.ToWString(), data + L"cef.log");
  EXPECT_EQ(settings.no_sandbox, 1);
  EXPECT_EQ(settings.multi_threaded_message_loop, 1);
  // GetCefSettings also creates the cache folder on disk.
  EXPECT_TRUE(g_file_test((std::string(tmp) + "/cef/cache").c_str(), G_FILE_TEST_IS_DIR));

  // PATH is saved here and restored at the end, since the test overwrites and unsets it.
  const std::string saved_path = g_getenv("PATH") ? g_getenv("PATH") : "";
  // A 5000-character PATH is kept whole, with the folder and ':' put in front.
  std::string long_path(5000, 'p');
  g_setenv("PATH", long_path.c_str(), TRUE);
  nim_cef::CefManager::GetInstance()->AddCefDllToPath(L"/app/cef");
  EXPECT_EQ(std::string(g_getenv("PATH")), "/app/cef:" + long_path);
  // An empty or missing PATH gains the folder alone: an empty entry would
  // let programs started by name come from the current folder.
  g_setenv("PATH", "", TRUE);
  nim_cef::CefManager::GetInstance()->AddCefDllToPath(L"/app/cef");
  EXPECT_STREQ(g_getenv("PATH"), "/app/cef");
  g_unsetenv("PATH");
  nim_cef::CefManager::GetInstance()->AddCefDllToPath(L"/app/cef");
  EXPECT_STREQ(g_getenv("PATH"), "/app/cef");
  g_setenv("PATH", saved_path.c_str(), TRUE);
  g_free(tmp);
}

// Records each Continue answer in call order so a test can compare the whole sequence; Cancel
// records nothing.
class RecordingCallback : public CefRequestCallback {
 public:
  void Continue(bool allow) override { answers.push_back(allow); }
  void Cancel() override {}
  std::vector<bool> answers;
  IMPLEMENT_REFCOUNTING(RecordingCallback);
};

TEST(BrowserHandler, FixedAnswers) {
  CefRefPtr<nim_cef::BrowserHandler> handler = new nim_cef::BrowserHandler();
  CefRefPtr<RecordingCallback> callback = new RecordingCallback();
  // Quota requests up to 20971520 bytes are allowed, including 0; one byte more is refused, giving
  // answers true, true, false.
  EXPECT_TRUE(handler->OnQuotaRequest(nullptr, "http://a", 20971520, callback.get()));
  EXPECT_TRUE(handler->OnQuotaRequest(nullptr, "http://a", 0, callback.get()));
  EXPECT_TRUE(handler->OnQuotaRequest(nullptr, "http://a", 20971521, callback.get()));
  EXPECT_EQ(callback->answers, (std::vector<bool>{true, true, false}));
  EXPECT_TRUE(handler->OnConsoleMessage(nullptr, "m", "s", 1));
  bool suppress = true;
  // Dialogs are not handled here, and suppress is reset to false even though it came in as true.
  EXPECT_FALSE(handler->OnJSDialog(nullptr, "", JSDIALOGTYPE_ALERT, "", "", nullptr, suppress));
  EXPECT_FALSE(suppress);
  // No browser yet: a pop-up opens and loads nothing.
  CefWindowInfo info;
  CefRefPtr<CefClient> client;
  CefBrowserSettings settings;
  EXPECT_TRUE(handler->OnBeforePopup(nullptr, nullptr, "http://x", "", WOD_NEW_POPUP, true,
                                     CefPopupFeatures(), info, client, settings, nullptr));
  // Routing without a delegate.
  CefRefPtr<CefProcessMessage> focus = CefProcessMessage::Create("FocusedNodeChanged");
  // Argument 0 of FocusedNodeChanged sets whether an editable node has focus, read back through
  // IsEditableFocused.
  focus->GetArgumentList()->SetBool(0, true);
  EXPECT_TRUE(handler->OnProcessMessageReceived(nullptr, PID_RENDERER, focus));
  EXPECT_TRUE(handler->IsEditableFocused());
  focus->GetArgumentList()->SetBool(0, false);
  handler->OnProcessMessageReceived(nullptr, PID_RENDERER, focus);
  EXPECT_FALSE(handler->IsEditableFocused());
  CefRefPtr<CefProcessMessage> call = CefProcessMessage::Create("CallCppFunction");
  // A CallCppFunction message whose entry 1 is text, not a list, is still claimed with true when
  // there is no delegate.
  call->GetArgumentList()->SetString(1, "not a list");
  EXPECT_TRUE(handler->OnProcessMessageReceived(nullptr, PID_RENDERER, call));
  // ExecuteCppCallback without arguments, and unknown message names, are not claimed.
  EXPECT_FALSE(handler->OnProcessMessageReceived(nullptr, PID_RENDERER,
                                                 CefProcessMessage::Create("ExecuteCppCallback")));
  EXPECT_FALSE(handler->OnProcessMessageReceived(nullptr, PID_RENDERER,
                                                 CefProcessMessage::Create("Other")));
}

TEST(Values, ListsCopyAndPadWithNull) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  // Setting index 2 of an empty list pads indexes 0 and 1 with null, so the size becomes 3.
  list->SetInt(2, 7);
  EXPECT_EQ(list->GetSize(), 3u);
  EXPECT_EQ(list->GetType(0), VTYPE_NULL);
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetString(0, L"中");
  list->SetList(0, inner);
  // Copy is deep: changing inner afterwards does not reach the copy's nested list.
  CefRefPtr<CefListValue> copy = list->Copy();
  inner->SetString(0, L"changed");
  EXPECT_EQ(copy->GetList(0)->GetString(0).ToWString(), L"中");
  EXPECT_EQ(copy->GetInt(2), 7);
  // Reading an int entry as a string gives empty text.
  EXPECT_EQ(copy->GetString(2).ToString(), "");
  // An index past the end reports VTYPE_INVALID.
  EXPECT_EQ(copy->GetType(9), VTYPE_INVALID);
}

// Every kind of entry crosses the process-message encoding unchanged.
TEST(MessageTransport, ListsCrossWhole) {
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetString(0, CefString(std::string("a\0b", 3)));
  inner->SetList(1, CefListValue::Create());
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetNull(0);
  list->SetBool(1, true);
  list->SetBool(2, false);
  list->SetInt(3, INT32_MIN);
  list->SetInt(4, INT32_MAX);
  // -0.0 equals 0.0, so it is checked below with signbit; NaN never equals itself, so it is
  // checked with isnan.
  list->SetDouble(5, -0.0);
  list->SetDouble(6, std::nan(""));
  list->SetDouble(7, -HUGE_VAL);
  list->SetString(8, "");
  list->SetString(9, CefString(std::wstring(L"中文 \U0001F600")));
  // A 1 MiB text checks that large entries cross whole.
  list->SetString(10, std::string(1 << 20, 'Q'));
  list->SetList(11, inner);

  // The variant is sunk so the test holds a reference, then released once the list has been read
  // back.
  GVariant* variant = g_variant_ref_sink(cef_internal::ListToVariant(list));
  CefRefPtr<CefListValue> back = cef_internal::ListFromVariant(variant);
  g_variant_unref(variant);
  ASSERT_EQ(back->GetSize(), 12u);
  EXPECT_EQ(back->GetType(0), VTYPE_NULL);
  EXPECT_TRUE(back->GetBool(1));
  EXPECT_EQ(back->GetType(2), VTYPE_BOOL);
  EXPECT_FALSE(back->GetBool(2));
  EXPECT_EQ(back->GetInt(3), INT32_MIN);
  EXPECT_EQ(back->GetInt(4), INT32_MAX);
  EXPECT_TRUE(back->GetType(5) == VTYPE_DOUBLE && std::signbit(back->GetDouble(5)));
  EXPECT_TRUE(std::isnan(back->GetDouble(6)));
  EXPECT_EQ(back->GetDouble(7), -HUGE_VAL);
  EXPECT_EQ(back->GetType(8), VTYPE_STRING);
  EXPECT_EQ(back->GetString(8).ToString(), "");
  EXPECT_EQ(back->GetString(9).ToWString(), L"中文 \U0001F600");
  EXPECT_EQ(back->GetString(10).ToString(), std::string(1 << 20, 'Q'));
  ASSERT_EQ(back->GetType(11), VTYPE_LIST);
  CefRefPtr<CefListValue> nested = back->GetList(11);
  ASSERT_EQ(nested->GetSize(), 2u);
  EXPECT_EQ(nested->GetString(0).ToString(), std::string("a\0b", 3));
  ASSERT_EQ(nested->GetType(1), VTYPE_LIST);
  EXPECT_EQ(nested->GetList(1)->GetSize(), 0u);
}

// A message's bytes as another process sends them: the count of a list's
// entries and the length of a text, in the machine's byte order.
std::string Count(uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), sizeof(n)); }
// Counts take 4 bytes and text lengths 8, in host byte order.
std::string Length(uint64_t n) { return std::string(reinterpret_cast<const char*>(&n), sizeof(n)); }

// An argument list with `levels` lists nested inside it, one in another.
std::string NestedLists(int levels) {
  std::string bytes;
  // Each level adds a count of 1 and an 'L' tag; the innermost list has count 0, so 2 levels give
  // 4+1+4+1+4 = 14 bytes.
  for (int i = 0; i < levels; ++i) bytes += Count(1) + "L";
  return bytes + Count(0);
}

// What the receiving side reads from `bytes`.
CefRefPtr<CefListValue> ReadBytes(const std::string& bytes) {
  // The bytes are wrapped as a byte-array variant, the form the reader receives from another
  // process.
  GVariant* variant = g_variant_ref_sink(
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1));
  CefRefPtr<CefListValue> list = cef_internal::ListFromVariant(variant);
  g_variant_unref(variant);
  return list;
}

// Bytes from the other process that do not read whole as a list (a
// compromised renderer may send anything) arrive as an empty list.
TEST(MessageTransport, BytesThatDoNotReadWholeGiveAnEmptyList) {
  const std::string deep = NestedLists(200);
  // Two entries: tag B with flag byte 1, then tag S with an 8-byte length of 2 and "ok", 17 bytes
  // in all.
  const std::string good = Count(2) + "B" + std::string(1, '\1') + "S" + Length(2) + "ok";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"a short count", std::string("\1\0", 2)},
      {"more entries than bytes", Count(1000000)},
      {"an unknown tag", Count(1) + "X"},
      {"a flag that is not 0 or 1", Count(1) + "B" + std::string(1, '\2')},
      {"an integer cut short", Count(1) + "I" + std::string(3, '\0')},
      {"a text longer than the rest", Count(1) + "S" + Length(100) + "abc"},
      {"a text longer than anything", Count(1) + "S" + Length(UINT64_MAX) + "abc"},
      {"lists nested beyond the limit", deep},
      {"bytes after the list", good + "N"},
      {"the last byte missing", good.substr(0, good.size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every malformed input reads as an empty list, not a partial one.
    EXPECT_EQ(ReadBytes(c.bytes)->GetSize(), 0u);
  }
  // The well-formed one reads, and a variant of another type gives nothing.
  CefRefPtr<CefListValue> list = ReadBytes(good);
  ASSERT_EQ(list->GetSize(), 2u);
  EXPECT_TRUE(list->GetBool(0));
  EXPECT_EQ(list->GetString(1).ToString(), "ok");
  // A variant that is not a byte array is refused the same way.
  GVariant* variant = g_variant_ref_sink(g_variant_new_int32(5));
  EXPECT_EQ(cef_internal::ListFromVariant(variant)->GetSize(), 0u);
  g_variant_unref(variant);
}

// Lists nest inside a message as deep as a message may hold and no deeper:
// the reader takes exactly what the writer sends, and a list below that
// depth, which the writer sends as null, is refused when another process
// sends it.
TEST(MessageTransport, ListsNestAsDeepAsAMessageMayHoldAndNoDeeper) {
  // The lists below the argument list, and what the deepest one holds.
  auto depth_of = [](CefRefPtr<CefListValue> list, CefRefPtr<CefListValue>* deepest) {
    // Steps down while a list holds exactly one entry that is itself a list, counting the levels
    // and leaving the innermost list in deepest.
    int levels = 0;
    while (list->GetSize() == 1 && list->GetType(0) == VTYPE_LIST) {
      list = list->GetList(0);
      ++levels;
    }
    *deepest = list;
    return levels;
  };
  const int limit = cef_internal::kMaxMessageDepth;
  struct Case {
    const char* what;
    int levels;
    bool reads;
  } cases[] = {
      {"one level", 1, true},
      {"one level above the limit", limit - 1, true},
      {"at the limit", limit, true},
      {"one level beyond the limit", limit + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lists nested at limit depth or less read whole; limit+1 levels make the whole message empty.
    CefRefPtr<CefListValue> list = ReadBytes(NestedLists(c.levels));
    CefRefPtr<CefListValue> deepest;
    if (c.reads) {
      EXPECT_EQ(depth_of(list, &deepest), c.levels);
      EXPECT_EQ(deepest->GetSize(), 0u);
    } else {
      EXPECT_EQ(list->GetSize(), 0u);
    }
  }

  // What the writer makes of a list nested deeper reads back down to the
  // limit, with null where the deeper lists were.
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetString(0, "bottom");
  // Wraps the list holding "bottom" limit+3 times, so the deepest lists lie beyond what a message
  // may hold.
  for (int i = 0; i < limit + 3; ++i) {
    CefRefPtr<CefListValue> outer = CefListValue::Create();
    outer->SetList(0, list);
    list = outer;
  }
  GVariant* variant = g_variant_ref_sink(cef_internal::ListToVariant(list));
  CefRefPtr<CefListValue> back = cef_internal::ListFromVariant(variant);
  g_variant_unref(variant);
  CefRefPtr<CefListValue> deepest;
  // The writer keeps limit levels and puts null where the list beyond them was, so the reader
  // accepts it.
  EXPECT_EQ(depth_of(back, &deepest), limit);
  ASSERT_EQ(deepest->GetSize(), 1u);
  EXPECT_EQ(deepest->GetType(0), VTYPE_NULL);
}

// What a message may hold is bounded: each entry costs far more memory than
// its byte on the wire (a megabyte of empty entries took about 137 MB), so a
// message with more entries than a message may hold, nested lists' counted
// too, or more bytes, reads as an empty list; one at the bounds still reads.
TEST(MessageTransport, MessagesBeyondTheirBoundsGiveAnEmptyList) {
  const size_t limit = cef_internal::kMaxMessageEntries;
  // A count of n followed by n null tags; for (1<<20)-4 nulls the 4-byte count makes the whole
  // message exactly 1 MiB.
  auto nulls = [](size_t n) { return Count(static_cast<uint32_t>(n)) + std::string(n, 'N'); };
  struct Case {
    const char* what;
    std::string bytes;
    size_t entries;  // 0: read as an empty list
  } cases[] = {
      {"a megabyte of empty entries", nulls((1 << 20) - 4), 0},
      {"one entry too many", nulls(limit + 1), 0},
      {"as many entries as a message may hold", nulls(limit), limit},
      {"too many with a nested list's", Count(2) + "N" + "L" + nulls(limit - 1), 0},
      {"as many with a nested list's", Count(2) + "N" + "L" + nulls(limit - 2), 2},
  };
  // Nested entries count toward the same bound: 2 outer plus limit-1 inner is limit+1 and fails, 2
  // plus limit-2 is exactly limit and reads.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadBytes(c.bytes)->GetSize(), c.entries);
  }

  // A text one byte longer than a message may be: refused before it is read
  // (the zero pages behind it are never touched).
  const size_t size = cef_internal::kMaxMessageBytes + 1;
  // A zeroed buffer one byte larger than kMaxMessageBytes; the variant takes ownership and frees
  // it with g_free.
  auto* bytes = static_cast<char*>(g_malloc0(size));
  // 4 bytes of count, 1 of tag and 8 of length come first, so the stated text length fills the
  // buffer's remainder exactly.
  std::string head = Count(1) + "S" + Length(size - 4 - 1 - 8);
  std::memcpy(bytes, head.data(), head.size());
  GVariant* variant = g_variant_ref_sink(g_variant_new_from_data(
      G_VARIANT_TYPE_BYTESTRING, bytes, size, TRUE, g_free, bytes));
  // The message is refused from its stated length alone, giving an empty list.
  EXPECT_EQ(cef_internal::ListFromVariant(variant)->GetSize(), 0u);
  g_variant_unref(variant);
}

}  // namespace
