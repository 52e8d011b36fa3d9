// The settings object read from "config.ini" beside the executable, and
// the machine identity: GUID, DirectX version, operating-system text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_env.h"
#include "test_files.h"
#include "test_process.h"
#include "utils/AppConfig.h"
#include "utils/PlatformPages.h"
#include "utils/SystemInfo.h"
#include "utils/TextConvert.h"
#include "win32/registry/registry.h"

using qvxtest::RunProgram;
using qvxtest::ScopedEnv;
using qvxtest::TempDir;
using qvxtest::WriteFile;

namespace {

// "key=value" lines as a map.
std::map<std::string, std::string> ParseLines(const std::string& text) {
  // Each line's key is the text before its first '=' and the value is everything after it, so
  // "a=b=c" gives key "a" and value "b=c". Lines without '=' are skipped, and a repeated key keeps
  // its last value.
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    // A last line without '\n' sets end to text.size(), so pos moves past the end and the loop
    // stops.
    pos = end + 1;
  }
  return out;
}

// Every day log in `folder`, concatenated.
std::string LogText(const std::string& folder) {
  std::string text;
  // directory_iterator yields files in no fixed order, so the logs are joined in an arbitrary
  // sequence. Callers only search the result with find, so the order does not matter to them.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    text += qvxtest::ReadFile(entry.path().string());
  }
  return text;
}

// Expected mainUrl when config.ini is missing or has no main_url key.
const char kDefaultMainUrl[] = "https://exam.quorvex.example/jsp/intranet/pc_login.jsp";

// The settings a fresh client process builds with `ini` as its config.ini
// (none when null), with its executable taken to live in `dir`/bin.
std::map<std::string, std::string> SettingsWith(const TempDir& dir, const char* ini) {
  // bin must exist before config.ini can be written into it. bin/quorvex itself is never created:
  // QVX_FAKE_EXE only tells the helper which folder counts as the executable's.
  qvxtest::MakeDirs(dir.Sub("bin"));
  if (ini != nullptr) WriteFile(dir.Sub("bin/config.ini"), ini);
  // Each call gets a registry root inside its own TempDir, so a GUID created by one case is never
  // seen by another.
  return ParseLines(RunProgram({IDENTITY_HELPER, "config"},
                        {{"QVX_FAKE_EXE", dir.Sub("bin/quorvex")},
                         {"QUORVEX_REGISTRY_ROOT", dir.Sub("registry")}}));
}

// ASSERT_EQ in a void helper only returns from this helper on failure; the calling test goes on
// running.
void SetGuid(const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SoftWare\\Exam", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size excludes the terminating NUL, matching the 34-byte size that GetMachineGuid's own
  // value is expected to have.
  ASSERT_EQ(RegSetValueExA(key, "guid", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The bool result is ignored, so a failed read returns whatever value held before, which starts
// empty here. These lookups spell the key "SoftWare" while other code uses "SOFTWARE", so the
// tests depend on key names matching without regard to case.
std::string StoredGuid() {
  std::string value;
  ReadRegistryString("SoftWare\\Exam", "guid", value, false);
  return value;
}

// "{" + 32 upper-case hexadecimal digits + "}".
bool IsGuidText(const std::string& text) {
  // 34 is one brace, 32 digits and one brace. Because positions 1 to 32 must all be hex digits,
  // the hyphenated GUID form is rejected.
  if (text.size() != 34 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i < 33; ++i) {
    char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

// Relative values are joined to the executable's folder. A value containing lower-case "http"
// anywhere is kept unchanged, while "HTTPS" in capitals is still treated as relative. An empty
// main_url stays empty. Section and key names match in any case, and spaces and quotes around the
// value are removed.
TEST(Settings, MainUrlRules) {
  struct Case {
    const char* ini;
    std::string expected;  // "<dir>" stands for the executable's folder
  } cases[] = {
      {nullptr, kDefaultMainUrl},
      {"[system]\n", kDefaultMainUrl},
      {"[system]\nmain_url=index.html\n", "<dir>/index.html"},
      {"[system]\nmain_url=pages/start.html\n", "<dir>/pages/start.html"},
      {"[system]\nmain_url=http://127.0.0.1:8080/login\n", "http://127.0.0.1:8080/login"},
      {"[system]\nmain_url=https://exam.example/x\n", "https://exam.example/x"},
      {"[system]\nmain_url=start.html?next=http\n", "start.html?next=http"},  // "http" anywhere
      {"[system]\nmain_url=HTTPS://EXAM.EXAMPLE/\n", "<dir>/HTTPS://EXAM.EXAMPLE/"},  // capitals only
      {"[system]\nmain_url=\n", ""},  // present and empty: no default
      {"[SYSTEM]\nMAIN_URL = \"https://q.example/\" \n", "https://q.example/"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string expected = c.expected;
    size_t at = expected.find("<dir>");
    // Five is the length of "<dir>", replaced by the bin folder of this case's TempDir.
    if (at != std::string::npos) expected.replace(at, 5, dir.Sub("bin"));
    EXPECT_EQ(SettingsWith(dir, c.ini)["mainUrl"], expected) << (c.ini ? c.ini : "(no file)");
  }
}

// Origins are lower-cased. The default port is dropped (80 for http, 443 for https), so "0080"
// counts as 80. User info is removed. Bad ports, an empty host, a missing "//" and any scheme
// other than http or https give "".
TEST(PlatformPages, WebOriginIsSchemeHostAndPortAsBrowsersCompareThem) {
  struct Case {
    const char* url;
    const char* origin;
  } cases[] = {
      {"http://exam.example/login?x=1#y", "http://exam.example"},
      {"HTTP://Exam.EXAMPLE:80/", "http://exam.example"},
      {"https://exam.example:443", "https://exam.example"},
      {"https://exam.example:8443/a", "https://exam.example:8443"},
      {"http://127.0.0.1:0080/", "http://127.0.0.1"},
      {"http://user:pw@exam.example/", "http://exam.example"},
      {"http://evil.example\\@exam.example/", "http://evil.example"},  // a backslash ends the host
      {"http://exam.example.evil.example/", "http://exam.example.evil.example"},
      {"http://[::1]:8080/x", "http://[::1]:8080"},
      {"http://exam.example:99999/", ""},
      {"http://exam.example:8o/", ""},
      {"http:///path", ""},
      {"http:exam.example", ""},
      {"ftp://exam.example/", ""},
      {"file:///etc/passwd", ""},
      {"data:text/html,<p>", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WebOrigin(c.url), c.origin) << c.url;
}

// In a fresh process with its own config.ini: pages of the origins of
// main_url, api_host and platform_origins, and local pages inside the
// executable's folder (links followed), are the platform's; nothing else.
TEST(PlatformPages, AreThoseOfTheConfiguredOriginsAndOfTheClientsFolder) {
  // Both the allowed origins and the file pages are checked from one config.ini written before the
  // helper starts.
  TempDir dir;
  qvxtest::MakeDirs(dir.Sub("bin/pages"));
  WriteFile(dir.Sub("bin/config.ini"),
            "[system]\nmain_url=http://Exam.Example/login\napi_host=https://api.example:8443\n"
            "platform_origins=https://cdn.example, http://media.example:8080/x ;junk\n");
  WriteFile(dir.Sub("bin/pages/local page.html"), "<p>");
  WriteFile(dir.Sub("outside.html"), "<p>");
  // link.html lies inside bin but resolves outside it, so it must be refused. inner-link.html
  // resolves inside bin and must be accepted.
  ASSERT_EQ(symlink(dir.Sub("outside.html").c_str(), dir.Sub("bin/link.html").c_str()), 0);
  ASSERT_EQ(symlink(dir.Sub("bin/pages/local page.html").c_str(), dir.Sub("bin/inner-link.html").c_str()), 0);
  // Expected results show that file URLs are percent-decoded and ignore query and fragment. Only
  // an empty host or "localhost" is accepted. Escapes through ".." or "%2E%2E", the folder itself,
  // missing files and an encoded NUL are refused. blob URLs are judged by the origin they wrap.
  std::string bin = "file://" + dir.Sub("bin");
  struct Case {
    std::string url;
    const char* platform;
  } cases[] = {
      {"http://exam.example/other", "yes"},
      {"http://EXAM.example:80/a", "yes"},
      {"http://exam.example:8080/", "no"},
      {"https://exam.example/", "no"},
      {"https://api.example:8443/x", "yes"},
      {"https://api.example/x", "no"},
      {"https://cdn.example/lib.js", "yes"},
      {"http://media.example:8080/", "yes"},
      {"http://junk/", "no"},
      {"http://evil.example\\@exam.example/", "no"},
      {"http://exam.example.evil.example/", "no"},
      {"blob:http://exam.example/1f2e", "yes"},
      {"blob:http://evil.example/1f2e", "no"},
      {bin + "/pages/local%20page.html", "yes"},
      {bin + "/pages/local%20page.html?x=1#y", "yes"},
      {bin + "/inner-link.html", "yes"},
      {"file://localhost" + dir.Sub("bin") + "/pages/local%20page.html", "yes"},
      {"file://otherhost" + dir.Sub("bin") + "/pages/local%20page.html", "no"},
      {bin + "/link.html", "no"},
      {bin + "/../outside.html", "no"},
      {bin + "/%2E%2E/outside.html", "no"},
      {"file://" + dir.Sub("outside.html"), "no"},
      {bin + "/pages", "no"},
      {bin + "/missing.html", "no"},
      {bin + "/pages/local%00page.html", "no"},
      {"data:text/html,<p>", "no"},
      {"about:blank", "no"},
      {"javascript:1", "no"},
      {"", "no"},
  };
  // Every URL goes to one helper run, which prints one answer line per argument in the same order.
  std::vector<std::string> argv = {IDENTITY_HELPER, "platform-page"};
  std::string expected;
  for (const Case& c : cases) {
    argv.push_back(c.url);
    expected += c.url + " " + c.platform + "\n";
  }
  // No registry root is set, so this run only depends on config.ini and the file tree.
  std::string answers = RunProgram(argv, {{"QVX_FAKE_EXE", dir.Sub("bin/quorvex")}});
  std::string got;
  size_t at = 0;
  for (const Case& c : cases) {
    // Each answer is prefixed with its URL before the whole text is compared, so a mismatch shows
    // which URL went wrong. When the output has fewer lines than cases, the missing answers come
    // out as empty strings.
    size_t end = answers.find('\n', at);
    got += c.url + " " + answers.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\n";
    // With no '\n' left, at is set to answers.size(), and substr then yields "" for every
    // remaining case.
    at = end == std::string::npos ? answers.size() : end + 1;
  }
  EXPECT_EQ(got, expected);
}

// apiHost keeps at most 167 bytes: 200 'a's are cut to 167. A two-byte character at bytes 166 and
// 167 would be split, so it is dropped whole, leaving 166 'b's.
TEST(Settings, ApiHostFitsItsBuffer) {
  std::string ascii200(200, 'a');
  std::string cut_in_char = std::string(166, 'b') + "\xC3\xA9" + "tail";  // é spans bytes 166-167
  std::string exact = std::string(167, 'c');
  struct Case {
    std::string ini;
    std::string expected;
  } cases[] = {
      {"", "https://exam.quorvex.example"},
      {"[system]\napi_host=https://127.0.0.1:4443\n", "https://127.0.0.1:4443"},
      {"[system]\napi_host=" + exact + "\n", exact},
      {"[system]\napi_host=" + ascii200 + "\n", std::string(167, 'a')},
      {"[system]\napi_host=" + cut_in_char + "\n", std::string(166, 'b')},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string host = SettingsWith(dir, c.ini.c_str())["apiHost"];
    EXPECT_EQ(host, c.expected);
    EXPECT_LE(host.size(), 167u);
  }
}

// A signing key that cannot make the 16-byte field key is kept as written
// (the server refuses its signatures), flagged, and named in an error record.
TEST(Settings, SignKeyThatCannotMakeTheFieldKeyIsReported) {
  // A usable key has 22 Base64 letters: 22 × 6 = 132 bits, which covers 16 bytes. 26 letters give
  // 156 bits, so 19 bytes.
  const char* cases[] = {
      "custom-key",                  // too short, and "-" is no Base64 letter
      "qvx7exam2client9sign0",       // 21 characters
      "qvg4zxne6ozwqau5tbti792",     // 23
      "qvg4zxne6ozwqau5tbti79abcd",  // 26: decodes, but to 19 bytes
      "qvx7exam2client9sign0!",      // 22 with a character outside Base64
      "qvx7exam2client9sign0=",      // 22 with padding inside
  };
  for (const char* key : cases) {
    TempDir dir;
    // QVX_LOG_DIR points at a fresh folder, so the only day log found there is the one written by
    // this run.
    qvxtest::MakeDirs(dir.Sub("log"));
    qvxtest::MakeDirs(dir.Sub("bin"));
    WriteFile(dir.Sub("bin/config.ini"), std::string("[system]\nsign_key=") + key + "\n");
    auto settings = ParseLines(RunProgram({IDENTITY_HELPER, "config"},
                                          {{"QVX_FAKE_EXE", dir.Sub("bin/quorvex")},
                                           {"QVX_LOG_DIR", dir.Sub("log")},
                                           {"QUORVEX_REGISTRY_ROOT", dir.Sub("registry")}}));
    EXPECT_EQ(settings["signKey"], key);
    EXPECT_EQ(settings["signKeyUsable"], "0") << key;
    std::string log = LogText(dir.Sub("log"));
    EXPECT_NE(log.find("ERROR\t"), std::string::npos) << key;
    EXPECT_NE(log.find("sign_key is not valid"), std::string::npos) << key;
    // The error text names sign_key but must not contain the key's value.
    EXPECT_EQ(log.find(key), std::string::npos) << "the key itself stays out of the log";
  }
}

// A buffer of 8 holds at most 7 bytes plus the NUL. The function returns true only when the whole
// text fits. Otherwise it keeps the longest prefix made of whole characters.
TEST(Settings, CopyUtf8BoundedKeepsWholeCharacters) {
  char buffer[8];
  EXPECT_TRUE(CopyUtf8Bounded("1234567", buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "1234567");
  EXPECT_FALSE(CopyUtf8Bounded("12345678", buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "1234567");
  // The 3-byte character would take bytes 5 to 7 and leave no room for the NUL, so it is dropped
  // and only "12345" remains.
  EXPECT_FALSE(CopyUtf8Bounded("12345\xE8\x80\x83", buffer, sizeof(buffer)));  // 3-byte character
  EXPECT_STREQ(buffer, "12345");
  // Of these eight bytes, only the first four fit with the NUL, so only the first character is
  // kept.
  EXPECT_FALSE(CopyUtf8Bounded("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "\xF0\x9F\x98\x80");
}

// Empty sign_key and cipher_trailer fall back to their defaults, unlike an empty main_url. A
// relative ca_file is joined to the bin folder. "yes" counts as debug off and "2" as on.
TEST(Settings, DebugAndSecretsAndTrustStore) {
  struct Case {
    const char* ini;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {nullptr,
       {{"debug", "0"}, {"signKey", "qvg4zxne6ozwqau5tbti79"}, {"signKeyUsable", "1"},
        {"cipherTrailer", "QuorvexEnd"}, {"caFile", ""}}},
      {"[system]\ndebug=1\nsign_key=abcdefghij0123456789KL\ncipher_trailer=Tail\n"
       "ca_file=/etc/ssl/exam.pem\n",
       {{"debug", "1"}, {"signKey", "abcdefghij0123456789KL"}, {"signKeyUsable", "1"},
        {"cipherTrailer", "Tail"}, {"caFile", "/etc/ssl/exam.pem"}}},
      {"[system]\ndebug=0\nsign_key=\ncipher_trailer=\nca_file=certs/ca.pem\n",
       {{"debug", "0"}, {"signKey", "qvg4zxne6ozwqau5tbti79"}, {"cipherTrailer", "QuorvexEnd"},
        {"caFile", "<dir>/certs/ca.pem"}}},
      {"[system]\ndebug=yes\n", {{"debug", "0"}}},
      {"[system]\ndebug=2\n", {{"debug", "1"}}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto settings = SettingsWith(dir, c.ini);
    // expected is a copy, so the "<dir>" replacement does not change the const case table.
    for (auto expected : c.expected) {
      size_t at = expected.second.find("<dir>");
      if (at != std::string::npos) expected.second.replace(at, 5, dir.Sub("bin"));
      EXPECT_EQ(settings[expected.first], expected.second)
          << expected.first << " with " << (c.ini ? c.ini : "(no file)");
    }
    // Every case, with or without config.ini, expects these run-time fields at their starting
    // values.
    EXPECT_EQ(settings["examRunning"], "0");
    EXPECT_EQ(settings["screenLocked"], "0");
    EXPECT_EQ(settings["instance"], "null");
  }
}

TEST(Settings, RealExecutableFolderVersionMacAndGuid) {
  // A copy of the helper in a folder of its own, with config.ini beside it.
  TempDir dir;
  // With no QVX_FAKE_EXE, the helper must find its own folder. That makes a relative main_url
  // resolve against dir itself rather than a bin subfolder.
  std::string exe = dir.Sub("quorvex");
  std::filesystem::copy_file(IDENTITY_HELPER, exe);
  // copy_file does not guarantee the execute bit, so owner rights are set before the copy is run.
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  WriteFile(dir.Sub("config.ini"), "[system]\nmain_url=index.html\n");
  auto settings = ParseLines(RunProgram({exe, "config"}, {{"QUORVEX_REGISTRY_ROOT", dir.Sub("registry")}}));
  EXPECT_EQ(settings["mainUrl"], dir.path() + "/index.html");
  EXPECT_EQ(settings["clientVersion"], "1.1.5");
  EXPECT_TRUE(IsGuidText(settings["machineGuid"])) << settings["machineGuid"];

  std::vector<std::string> descriptions, macs, ips;
  // macAddress is expected to be the first adapter's MAC, or "" when the adapter list cannot be
  // read.
  if (GetNetworkAdapters(descriptions, macs, ips)) {
    EXPECT_EQ(settings["macAddress"], macs.front());
  } else {
    EXPECT_EQ(settings["macAddress"], "");
  }

  // The next start keeps the machine's GUID.
  auto again = ParseLines(RunProgram({exe, "config"}, {{"QUORVEX_REGISTRY_ROOT", dir.Sub("registry")}}));
  // Both runs share the same registry root, so the second reads the GUID the first one stored.
  EXPECT_EQ(again["machineGuid"], settings["machineGuid"]);
}

// Two calls must differ, and both must pass the braced 32-hex-digit check.
TEST(MachineGuid, FormatAndFreshness) {
  std::string a = MakeGuidString();
  std::string b = MakeGuidString();
  EXPECT_EQ(a.size(), 34u);
  EXPECT_TRUE(IsGuidText(a)) << a;
  EXPECT_NE(a, b);
  // A random (version 4) GUID: Data3 starts with 4.
  EXPECT_EQ(a[13], '4');
}

TEST(MachineGuid, CreatedOnceAndStoredWithoutNul) {
  TempDir root;
  // ScopedEnv moves this process's registry root for the rest of the test, so the first call
  // creates the value and the second call reads it.
  ScopedEnv env("QUORVEX_REGISTRY_ROOT", root.path().c_str());
  std::string first = GetMachineGuid();
  EXPECT_TRUE(IsGuidText(first)) << first;
  EXPECT_EQ(GetMachineGuid(), first);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Exam", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  DWORD size = 0, type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "guid", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // 34 bytes is exactly the GUID text, so no NUL is counted in the stored value.
  EXPECT_EQ(size, 34u);
  RegCloseKey(key);
}

// Stored values of 1 to 127 bytes are returned as they are, even though "g" is not a hex digit.
// Values of 128 bytes or more are replaced by a new GUID, which is also written back.
TEST(MachineGuid, StoredValuesByLength) {
  struct Case {
    size_t length;
    bool kept;
  } cases[] = {{1, true}, {34, true}, {127, true}, {128, false}, {200, false}};
  for (const Case& c : cases) {
    TempDir root;
    ScopedEnv env("QUORVEX_REGISTRY_ROOT", root.path().c_str());
    std::string stored(c.length, 'g');
    SetGuid(stored);
    std::string guid = GetMachineGuid();
    if (c.kept) {
      EXPECT_EQ(guid, stored) << c.length;
    } else {
      EXPECT_TRUE(IsGuidText(guid)) << c.length;
      EXPECT_EQ(StoredGuid(), guid) << "a new GUID replaces the over-long value";
    }
  }
}

TEST(MachineGuid, OneForThisStartWhenNoStoreCanHoldIt) {
  TempDir dir;
  WriteFile(dir.Sub("file"), "x");
  // Both roots lie beneath a regular file, so no store folder can be created. Each call then makes
  // a new GUID, and reads fail, leaving value untouched.
  ScopedEnv machine("QUORVEX_REGISTRY_ROOT", dir.Sub("file/registry").c_str());
  ScopedEnv user("XDG_STATE_HOME", dir.Sub("file/state").c_str());
  std::string first = GetMachineGuid();
  EXPECT_TRUE(IsGuidText(first)) << first;
  EXPECT_NE(GetMachineGuid(), first);  // nothing keeps it
  std::string value = "unchanged";
  EXPECT_FALSE(ReadRegistryString("SoftWare\\Exam", "guid", value, true));
  EXPECT_EQ(value, "unchanged");
}

// What an unprivileged user's client sees: `root` for the machine-wide
// store, `state` as XDG_STATE_HOME, the day log in `log`. Run as "nobody"
// when the tests run as root, so that write rights are checked for real.
std::map<std::string, std::string> SettingsAsUser(const TempDir& dir) {
  std::vector<std::string> argv = {IDENTITY_HELPER, "config"};
  // setpriv switches to uid and gid 65534 with no extra groups. When the tests do not run as root,
  // the helper runs as the current user, so only its own rights are checked.
  if (geteuid() == 0) {
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  }
  // The thread sanitizer's suppressions lie in the source tree, which the
  // other user may not be able to read; the one-thread helper needs none.
  return ParseLines(RunProgram(argv, {{"QVX_FAKE_EXE", dir.Sub("bin/quorvex")},
                                      {"QVX_LOG_DIR", dir.Sub("log")},
                                      {"QUORVEX_REGISTRY_ROOT", dir.Sub("machine")},
                                      {"XDG_STATE_HOME", dir.Sub("state")},
                                      {"HOME", dir.Sub("state")},
                                      {"TSAN_OPTIONS", "halt_on_error=1"}}));
}

// Folders the unprivileged user may use (`owned`) or only read.
void PrepareUserDirs(const TempDir& dir) {
  // 0755 lets the other user traverse the TempDir to reach bin, machine, state and log.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  qvxtest::MakeDirs(dir.Sub("bin"));
  qvxtest::MakeDirs(dir.Sub("machine"));
  for (const char* owned : {"state", "log"}) {
    qvxtest::MakeDirs(dir.Sub(owned));
    if (geteuid() == 0) {
      // Only root can chown. Giving state and log to 65534 lets the switched user write the store
      // and the day log there.
      ASSERT_EQ(chown(dir.Sub(owned).c_str(), 65534, 65534), 0);
    }
  }
}

// Only folders become 0555, so nothing new can be created anywhere in the tree. Return values are
// ignored, and file modes stay as they were.
void MakeReadOnlyTree(const std::string& top) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    if (entry.is_directory()) chmod(entry.path().c_str(), 0555);
  }
  chmod(top.c_str(), 0555);
}

TEST(MachineGuid, UnprivilegedUserKeepsOneInTheirOwnStore) {
  TempDir dir;
  PrepareUserDirs(dir);
  // Because the machine-wide store cannot be written, the GUID must go to the user's store under
  // XDG_STATE_HOME. The second run must read it back and log that read.
  MakeReadOnlyTree(dir.Sub("machine"));  // nothing made it writable for users
  auto first = SettingsAsUser(dir);
  auto second = SettingsAsUser(dir);
  EXPECT_TRUE(IsGuidText(first["machineGuid"])) << first["machineGuid"];
  EXPECT_EQ(second["machineGuid"], first["machineGuid"]);
  EXPECT_TRUE(std::filesystem::is_directory(
      dir.Sub("state/quorvex/registry/HKEY_CURRENT_USER/SOFTWARE/Exam")));
  struct stat info {};
  ASSERT_EQ(stat(dir.Sub("state/quorvex").c_str(), &info), 0);
  // Only the permission bits are compared: the store's top folder must be 0700.
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "the user's store is private";
  std::string log = LogText(dir.Sub("log"));
  EXPECT_NE(log.find("machine GUID created in this user's own store (" + dir.Sub("state") +
                     "/quorvex/registry/HKEY_CURRENT_USER)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("machine GUID read from this user's own store"), std::string::npos) << log;
}

TEST(MachineGuid, MachineWideStoreWhenTheInstallMadeItWritable) {
  TempDir dir;
  PrepareUserDirs(dir);
  const std::string exam = dir.Sub("machine/HKEY_LOCAL_MACHINE/SOFTWARE/Exam");
  qvxtest::MakeDirs(exam);
  MakeReadOnlyTree(dir.Sub("machine"));
  // Only the Exam key folder is writable, so the GUID must land in the machine-wide store. The
  // user's state/quorvex folder must never be created.
  ASSERT_EQ(chmod(exam.c_str(), 0777), 0);  // the install's grant to the client's users
  auto first = SettingsAsUser(dir);
  auto second = SettingsAsUser(dir);
  EXPECT_TRUE(IsGuidText(first["machineGuid"])) << first["machineGuid"];
  EXPECT_EQ(second["machineGuid"], first["machineGuid"]);
  EXPECT_FALSE(std::filesystem::exists(dir.Sub("state/quorvex")));
  std::string log = LogText(dir.Sub("log"));
  EXPECT_NE(log.find("machine GUID created in the machine-wide store (" + dir.Sub("machine") +
                     "/HKEY_LOCAL_MACHINE)"),
            std::string::npos)
      << log;

  // A GUID that the machine-wide store already holds is read even where the
  // user may not write.
  chmod(exam.c_str(), 0555);
  // With the key folder back to read-only, a run must still read the existing GUID rather than
  // create a new one in the user's store.
  EXPECT_EQ(SettingsAsUser(dir)["machineGuid"], first["machineGuid"]);
}

TEST(RegistryView, AskedForOnThisMachine) {
  // Only IA-64 answers no; x86-64 and everything else ask for the 64-bit view.
  EXPECT_TRUE(UseRegistry64View());
}

// No Winners key gives "". A Winners key with no matching subkey gives "9". Otherwise the highest
// d3d number among matching names wins, so 12 beats 11. Names are matched case-sensitively.
TEST(DirectX, HighestWinnerSubkey) {
  const char* kWinners = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SideBySide\\Winners";
  struct Case {
    std::vector<std::string> subkeys;
    bool create;
    std::string expected;
  } cases[] = {
      {{}, false, ""},
      {{}, true, "9"},
      {{"x86_policy.9.0.microsoft.vc90.crt_1fc8b3b9a1e18e3b"}, true, "9"},
      {{"amd64_microsoft-windows-directx-d3d10level9_31bf3856ad364e35",
        "amd64_microsoft-windows-directx-d3d11_31bf3856ad364e35", "x86_microsoft-windows-directx-d3d10"},
       true, "11"},
      {{"amd64_microsoft-windows-directx-d3d10_31bf"}, true, "10"},
      {{"amd64_microsoft-windows-directx-d3d12_31bf", "amd64_microsoft-windows-directx-d3d11_31bf"},
       true, "12"},
      {{"amd64_microsoft-windows-DirectX-D3D11_31bf"}, true, "9"},  // case-sensitive
  };
  for (const Case& c : cases) {
    TempDir root;
    ScopedEnv env("QUORVEX_REGISTRY_ROOT", root.path().c_str());
    // With create false, the Winners key is never made, which leads to the empty answer.
    if (c.create) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kWinners, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &key, nullptr),
                ERROR_SUCCESS);
      for (const std::string& name : c.subkeys) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyExA(key, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(sub);
      }
      RegCloseKey(key);
    }
    // The failure message shows only the subkey count, which is enough to tell the cases apart.
    EXPECT_EQ(GetDirectXVersion(), c.expected) << c.subkeys.size();
  }
}

TEST(OsVersion, SystemVersionCommandWithoutLineBreaks) {
  TempDir tmp;
  // TMPDIR points at an empty folder, so any file GetOsVersionText leaves behind would show up in
  // the final check.
  ScopedEnv env("TMPDIR", tmp.path().c_str());
  std::string text = GetOsVersionText();
  struct utsname name;
  ASSERT_EQ(uname(&name), 0);
  // rfind with position 0 only matches at the start, so this checks that the text begins with
  // "sysname release".
  EXPECT_EQ(text.rfind(std::string(name.sysname) + " " + name.release, 0), 0u) << text;
  EXPECT_NE(text.find(name.machine), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // The temporary file and its folder are gone.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}
