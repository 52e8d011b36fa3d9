// Crash-log collection: staging, the archive, the upload (logType 2) and the
// clean-up after the server's acceptance, in a private executable folder.
#include <gtest/gtest.h>
#include <zip.h>

#include <langinfo.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <set>
#include <thread>

#include "ApiServerFixture.h"
#include "test_env.h"
#include "test_process.h"
#include "utils/LogCollector.h"
#include "win32/base/local_time.h"
#include "zip/ZipFileUtil.h"

namespace fs = std::filesystem;

namespace {

// File and folder names directly inside folder. A missing folder gives an empty set instead of an
// iterator error.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Local date as zero-padded "yyyy-mm-dd", e.g. "2024-05-01", the form the server stores as
// logDate.
std::string Today() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d", now.wYear, now.wMonth, now.wDay);
  return text;
}

// Two dumps and three day logs. With EXCEP.LOG these make the six files ExpectEverythingKept(6)
// counts in the staging folder.
const std::set<std::string> kDumps = {"20240501_101010.dmp", "20240502_111111.dmp"};
const std::set<std::string> kDayLogs = {"exam_2024_05_01.log", "exam_2024_05_02.log", "exam_2024_05_03.log"};

class CrashUploadTest : public nettest::ApiServerTest {
 protected:
  // Each test gets its own executable folder. The override makes the client take exe_ as the
  // folder it runs from, so crash files and data/ land there. TearDown points it back before
  // deleting exe_.
  void SetUp() override {
    nettest::ApiServerTest::SetUp();
    exe_ = nettest::MakeTempDir("exe");
    SetModuleFileNameOverride(exe_ + "/quorvex");
  }

  void TearDown() override {
    SetModuleFileNameOverride(nettest::ExeDir() + "/quorvex");
    fs::remove_all(exe_);
    nettest::ApiServerTest::TearDown();
  }

  // With withReport false no EXCEP.LOG exists, and collection then sends nothing. Dumps are 4096
  // bytes each; day logs go in log/ with distinct contents.
  void MakeCrashFiles(bool withReport) {
    if (withReport) nettest::WriteFile(exe_ + "/EXCEP.LOG", "Exception code: C0000005\r\n");
    for (const auto& dump : kDumps) nettest::WriteFile(exe_ + "/" + dump, std::string(4096, 'M'));
    fs::create_directories(exe_ + "/log");
    for (const auto& log : kDayLogs) nettest::WriteFile(exe_ + "/log/" + log, "record of " + log);
  }

  // Collects, then runs thread 0 until the upload's completion has had its
  // chance to run.
  void CollectAndWait() {
    // msgCode is zeroed first, so the wait sees only this upload's result. The tests expect 200 on
    // acceptance, 500 on refusal and -10 with the server stopped.
    LoginAPI* client = GetApiClient();
    client->uploadLogApi.msgCode = 0;
    UploadCrashLogs();
    // Runs thread 0's queue until the condition holds. A false result means it gave up, and the
    // test stops here.
    ASSERT_TRUE(ui_.RunUntil([&] { return client->uploadLogApi.msgCode != 0; }));
    // The completion is posted right after msgCode is set; a refused upload
    // must leave everything even once it has run.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ui_.Drain();
  }

  // After a failed upload, the report, the archive and the dumps remain, and the staging folder
  // holds `staged` files. log/ still has exactly the three day logs, as it does after an accepted
  // upload.
  void ExpectEverythingKept(size_t staged) {
    EXPECT_TRUE(fs::exists(exe_ + "/EXCEP.LOG"));
    EXPECT_TRUE(fs::exists(exe_ + "/data/log.zip"));
    for (const auto& dump : kDumps) EXPECT_TRUE(fs::exists(exe_ + "/" + dump)) << dump;
    EXPECT_EQ(Names(exe_ + "/data/tmp").size(), staged);
    EXPECT_EQ(Names(exe_ + "/log"), kDayLogs);
  }

  std::string exe_;
};

}  // namespace

// Logged in, so the upload carries the user id. No data/ folder exists beforehand, and collection
// must create it.
TEST_F(CrashUploadTest, UploadsTheArchiveAndCleansUpAfterAcceptance) {
  std::wstring message;
  ASSERT_EQ(GetApiClient()->Login(L"tester", L"pw123456", message, nullptr), 200);
  MakeCrashFiles(true);
  ASSERT_FALSE(fs::exists(exe_ + "/data"));  // a fresh installation has none

  CollectAndWait();
  EXPECT_EQ(GetApiClient()->uploadLogApi.msgCode, 200);
  // Clean-up may come after msgCode is seen, so thread 0 is run until EXCEP.LOG is gone.
  ASSERT_TRUE(ui_.RunUntil([&] { return !fs::exists(exe_ + "/EXCEP.LOG"); }));

  // The server keeps each accepted upload with its form fields and the archive's entry names. The
  // names carry no folder, so day logs are packed without their log/ prefix.
  Json::Value uploads = server_->Inspect("uploads")["uploads"];
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0]["logType"].asInt(), 2);
  EXPECT_EQ(uploads[0]["logDate"].asString(), Today());
  EXPECT_EQ(uploads[0]["userId"].asString(), "900001");
  EXPECT_EQ(uploads[0]["filename"].asString(), "exam.log");
  std::set<std::string> entries;
  for (const auto& entry : uploads[0]["zipEntries"]) entries.insert(entry.asString());
  std::set<std::string> expected = {"EXCEP.LOG"};
  expected.insert(kDumps.begin(), kDumps.end());
  expected.insert(kDayLogs.begin(), kDayLogs.end());
  EXPECT_EQ(entries, expected);

  // After acceptance, the report, the archive and the dumps are deleted. data/tmp is kept but
  // emptied, and the day logs stay in log/.
  EXPECT_FALSE(fs::exists(exe_ + "/EXCEP.LOG"));
  EXPECT_FALSE(fs::exists(exe_ + "/data/log.zip"));
  for (const auto& dump : kDumps) EXPECT_FALSE(fs::exists(exe_ + "/" + dump)) << dump;
  EXPECT_TRUE(fs::is_directory(exe_ + "/data/tmp"));
  EXPECT_TRUE(Names(exe_ + "/data/tmp").empty());
  EXPECT_EQ(Names(exe_ + "/log"), kDayLogs);
}

TEST_F(CrashUploadTest, RefusedUploadKeepsEverythingForTheNextLogin) {
  // The override makes the server answer the upload endpoint with msgCode 500.
  MakeCrashFiles(true);
  server_->Inspect("override",
                   R"({"endpoint":"uploadUeserLog.do","body":"{\"msgCode\":500,\"message\":\"busy\"}"})");
  CollectAndWait();
  EXPECT_EQ(GetApiClient()->uploadLogApi.msgCode, 500);
  // Six staged files: the report, two dumps and three day logs.
  ExpectEverythingKept(6);

  // A file staged by an earlier attempt is packed again with the new ones.
  nettest::WriteFile(exe_ + "/data/tmp/leftover.log", "left");
  // The second attempt is accepted. Its archive holds the six files plus leftover.log.
  CollectAndWait();
  EXPECT_EQ(GetApiClient()->uploadLogApi.msgCode, 200);
  ASSERT_TRUE(ui_.RunUntil([&] { return !fs::exists(exe_ + "/EXCEP.LOG"); }));
  Json::Value uploads = server_->Inspect("uploads")["uploads"];
  ASSERT_EQ(uploads.size(), 1u);  // the refused one was not stored
  // 6 staged files plus leftover.log.
  EXPECT_EQ(uploads[0]["zipEntries"].size(), 7u);
  EXPECT_EQ(uploads[0]["userId"].asString(), "");  // no login in this test
  EXPECT_FALSE(fs::exists(exe_ + "/EXCEP.LOG"));
  EXPECT_TRUE(Names(exe_ + "/data/tmp").empty());
}

// A refused crash upload overlapped by an accepted day-log upload keeps the
// crash files: its completion decides from its own reply.
TEST_F(CrashUploadTest, RefusedUploadOverlappedByAnAcceptedOneKeepsEverything) {
  std::wstring message;
  ASSERT_EQ(GetApiClient()->Login(L"tester", L"pw123456", message, nullptr), 200);
  MakeCrashFiles(true);
  server_->Inspect("override",
                   R"({"endpoint":"uploadUeserLog.do","body":"{\"msgCode\":500,\"message\":\"busy\"}"})");
  // Called without running thread 0, so the crash upload's completion stays queued. The test waits
  // until the server has seen that first request.
  UploadCrashLogs();
  ASSERT_TRUE(qvxtest::WaitUntil([&] { return server_->Requests("uploadUeserLog.do").size() == 1; },
                                 std::chrono::seconds(60)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // The page's day-log upload, accepted, finishes before thread 0 runs the
  // crash upload's completion.
  nettest::WriteFile(exe_ + "/day.log", "day log\r\n");
  nettest::Completion day;
  // A day-log upload with logType 1. day.Callback records its msgCode.
  ASSERT_TRUE(GetApiClient()->UploadLog("900001", 1, L"2024-05-01", Utf8ToWide(exe_ + "/day.log"),
                                        day.Callback()));
  ASSERT_TRUE(qvxtest::WaitUntil([&] { return server_->Requests("uploadUeserLog.do").size() == 2; },
                                 std::chrono::seconds(60)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Wait(day);
  // Drain runs both completions. The accepted day log must not make the refused crash upload clean
  // up.
  ui_.Drain();
  EXPECT_EQ(day.msgCode, 200);
  ExpectEverythingKept(6);
}

// The client's own paths are UTF-8 whatever the locale: an executable
// folder named in Chinese, in the C locale.
TEST_F(CrashUploadTest, ChineseFolderInTheCLocaleIsCollectedAndSent) {
  // The Chinese-named subfolder becomes the executable folder. The locale in force is saved, so it
  // can be restored once the scoped variables are gone and later tests are unaffected.
  const std::string folder = exe_ + "/考试客户端";
  fs::create_directories(folder);
  SetModuleFileNameOverride(folder + "/quorvex");
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  {
    qvxtest::ScopedEnv lang("LANG", "C");
    qvxtest::ScopedEnv all("LC_ALL", nullptr);
    qvxtest::ScopedEnv ctype("LC_CTYPE", nullptr);
    // With LANG=C and the other two unset, setlocale(LC_ALL, "") gives the ASCII codeset, checked
    // through nl_langinfo. The ScopedEnv objects restore the environment at the closing brace.
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
    ASSERT_STREQ(nl_langinfo(CODESET), "ANSI_X3.4-1968");
    nettest::WriteFile(folder + "/EXCEP.LOG", "Exception code: C0000005\r\n");
    fs::create_directories(folder + "/log");
    nettest::WriteFile(folder + "/log/exam_2024_05_01.log", "日志");
    CollectAndWait();
  }
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(GetApiClient()->uploadLogApi.msgCode, 200);
  Json::Value uploads = server_->Inspect("uploads")["uploads"];
  ASSERT_EQ(uploads.size(), 1u);
  std::set<std::string> entries;
  for (const auto& entry : uploads[0]["zipEntries"]) entries.insert(entry.asString());
  // Only the report and one day log exist, so the archive has two entries, with their names
  // intact.
  EXPECT_EQ(entries, (std::set<std::string>{"EXCEP.LOG", "exam_2024_05_01.log"}));
  ASSERT_TRUE(ui_.RunUntil([&] { return !fs::exists(folder + "/EXCEP.LOG"); }));
  EXPECT_FALSE(fs::exists(folder + "/data/log.zip"));
}

// The archive is made anew from the staged files on every attempt: one left
// from before, holding a file staged no more or no archive at all, is
// neither sent on nor in the way.
TEST_F(CrashUploadTest, AnArchiveLeftFromBeforeIsMadeAnew) {
  // Two rounds in one test: first a valid archive holding an old dump, then a short file that is
  // not a whole archive. Each time the upload must hold exactly the current staged files. `sent`
  // is the upload count before the round, so each round reads its own upload.
  std::set<std::string> expected = {"EXCEP.LOG"};
  expected.insert(kDumps.begin(), kDumps.end());
  expected.insert(kDayLogs.begin(), kDayLogs.end());
  const bool left_archive_is_a_zip[] = {true, false};
  for (bool zip : left_archive_is_a_zip) {
    SCOPED_TRACE(zip ? "an archive of an earlier crash" : "a damaged archive");
    MakeCrashFiles(true);
    fs::create_directories(exe_ + "/data");
    if (zip) {
      nettest::WriteFile(exe_ + "/old.dmp", "an earlier crash");
      ZipFileUtil::AddFile(exe_ + "/data/log.zip", exe_ + "/old.dmp", DeflateMethod::Create());
      fs::remove(exe_ + "/old.dmp");
    } else {
      nettest::WriteFile(exe_ + "/data/log.zip", "PK\x03\x04 cut short");
    }
    const Json::Value::ArrayIndex sent = server_->Inspect("uploads")["uploads"].size();
    CollectAndWait();
    EXPECT_EQ(GetApiClient()->uploadLogApi.msgCode, 200);
    Json::Value uploads = server_->Inspect("uploads")["uploads"];
    ASSERT_EQ(uploads.size(), sent + 1);
    std::set<std::string> entries;
    for (const auto& entry : uploads[sent]["zipEntries"]) entries.insert(entry.asString());
    EXPECT_EQ(entries, expected);
    // Waiting for clean-up before the next round removes the earlier report and dumps, so
    // MakeCrashFiles starts the round afresh.
    ASSERT_TRUE(ui_.RunUntil([&] { return !fs::exists(exe_ + "/EXCEP.LOG"); }));
  }
}

// A stopped server gives msgCode -10, and nothing is removed.
TEST_F(CrashUploadTest, ServerDownKeepsEverything) {
  MakeCrashFiles(true);
  server_->Stop();
  CollectAndWait();
  EXPECT_EQ(GetApiClient()->uploadLogApi.msgCode, -10);
  ExpectEverythingKept(6);
}

// The archive packs the dumps: an archive left for the next login is the
// user's alone, as the files in it are.
TEST_F(CrashUploadTest, AnArchiveLeftBehindIsPrivate) {
  // All files are made 0600 first. With the server down, the archive left behind and the staged
  // copies must be 0600 as well.
  MakeCrashFiles(true);
  for (const auto& entry : fs::recursive_directory_iterator(exe_)) {
    if (entry.is_regular_file()) fs::permissions(entry.path(), fs::perms(0600));
  }
  server_->Stop();
  CollectAndWait();
  ExpectEverythingKept(6);
  EXPECT_EQ(fs::status(exe_ + "/data/log.zip").permissions() & fs::perms::mask, fs::perms(0600));
  for (const auto& entry : fs::directory_iterator(exe_ + "/data/tmp")) {
    EXPECT_EQ(entry.status().permissions() & fs::perms::mask, fs::perms(0600)) << entry.path();
  }
}

// Without EXCEP.LOG no request is sent, data/ is not created and the dumps stay. Thread 0 is
// drained after a pause so that any queued work has run before the checks.
TEST_F(CrashUploadTest, WithoutAReportNothingIsSent) {
  MakeCrashFiles(false);
  UploadCrashLogs();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ui_.Drain();
  EXPECT_EQ(server_->Requests("uploadUeserLog.do").size(), 0u);
  EXPECT_FALSE(fs::exists(exe_ + "/data"));
  for (const auto& dump : kDumps) EXPECT_TRUE(fs::exists(exe_ + "/" + dump));
}

// ZipFolder packs only the files at the top of the folder, by bare name, so sub/c.log is left out.
TEST(ZipFolderTest, ArchiveHoldsEveryFileOfTheFolderAndNoSubfolder) {
  const std::string dir = nettest::MakeTempDir("zipfolder");
  fs::create_directories(dir + "/stage/sub");
  nettest::WriteFile(dir + "/stage/a.log", "a");
  nettest::WriteFile(dir + "/stage/b.dmp", "b");
  nettest::WriteFile(dir + "/stage/sub/c.log", "c");
  EXPECT_TRUE(ZipFolder(Utf8ToWide(dir + "/stage"), Utf8ToWide(dir + "/out.zip")));
  int error = 0;
  zip_t* archive = zip_open((dir + "/out.zip").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  std::set<std::string> names;
  // Entry names are read back with libzip. The index is cast because zip_get_num_entries returns a
  // signed count.
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    names.insert(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
  }
  zip_close(archive);
  EXPECT_EQ(names, (std::set<std::string>{"a.log", "b.dmp"}));
  // An empty folder gives no archive; an archive in a missing folder fails.
  fs::create_directories(dir + "/empty");
  EXPECT_FALSE(ZipFolder(Utf8ToWide(dir + "/empty"), Utf8ToWide(dir + "/empty.zip")));
  EXPECT_FALSE(ZipFolder(Utf8ToWide(dir + "/stage"), Utf8ToWide(dir + "/missing/out.zip")));
  fs::remove_all(dir);
}
