// Where requests run: a few request threads for any number of requests, one
// list request in flight per user answering every caller, and a login off
// the UI thread that leaves the session to the UI thread.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "ApiServerFixture.h"
#include "SilentServer.h"
#include "utils/OffUiThread.h"

using nettest::ApiServerTest;
using nettest::Field;

namespace {

// Threads of this process now.
size_t ThreadCount() {
  size_t threads = 0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++threads;
  }
  closedir(dir);
  return threads;
}

}  // namespace

// A page that calls "OnLogin" 2000 times against a server that never
// answers: the two lists are asked for once per user, on a few request
// threads, and every caller still hears of the failure.
TEST_F(ApiServerTest, ListRequestsToASilentServerShareAFewThreads) {
  nettest::SilentServer silent;
  ASSERT_TRUE(silent.ok());
  nettest::SetApiHost(silent.base());
  HttpSocketLayer::SetTimeoutsForTesting(1000, 1500);
  LoginAPI* client = GetApiClient();
  constexpr int kCalls = 2000;
  const wchar_t* users[] = {L"S900001", L"S900002", L"S900003"};
  int answered = 0;
  int failed = 0;
  ApiCallback count = [&](bool ok, BaseAPI* api) {
    ++answered;
    if (!ok && api->msgCode == -10) ++failed;
  };
  const size_t threads_before = ThreadCount();
  for (int i = 0; i < kCalls; ++i) {
    const wchar_t* user = users[i % 3];
    ASSERT_TRUE(client->GetRemoteSoftwareList(user, count));
    ASSERT_TRUE(client->GetVirtualCameraList(user, count));
  }
  EXPECT_LE(ThreadCount(), threads_before + kRequestThreads);
  ASSERT_TRUE(ui_.RunUntil([&] { return answered == 2 * kCalls; }));
  EXPECT_EQ(failed, 2 * kCalls);
  EXPECT_EQ(silent.Accepted(), 6);  // two lists for each of three users
}

// Callers that ask for a list while the same user's request is on its way
// (its completion has not run on the UI thread yet) get that request's
// reply; once it has answered, the next caller asks anew.
TEST_F(ApiServerTest, AListRequestInFlightAnswersTheLaterCallersOfTheSameUser) {
  server_->Inspect("lists", R"({"remotes":["向日葵.exe"],"vCarms":["OBS Virtual Camera"]})");
  LoginAPI* client = GetApiClient();
  std::wstring message;
  ASSERT_EQ(client->Login(L"tester", L"pw123456", message, nullptr), 200);
  nettest::Completion first, second, third, other;
  ASSERT_TRUE(client->GetRemoteSoftwareList(L"tester", first.Callback()));
  ASSERT_TRUE(client->GetRemoteSoftwareList(L"tester", second.Callback()));
  ASSERT_TRUE(client->GetRemoteSoftwareList(L"tester", third.Callback()));
  ASSERT_TRUE(client->GetRemoteSoftwareList(L"another", other.Callback()));
  Wait(first);
  Wait(second);
  Wait(third);
  Wait(other);
  for (nettest::Completion* done : {&first, &second, &third, &other}) {
    EXPECT_TRUE(done->ok);
    EXPECT_EQ(done->msgCode, 200);
  }
  EXPECT_EQ(first.api, second.api);  // one request answered all three
  EXPECT_EQ(first.api, third.api);
  Json::Value asked = server_->Requests("getRemoteSoftwareList.do");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(client->sessionData->remoteSoftwareList, std::vector<std::wstring>{L"向日葵.exe"});

  nettest::Completion later;
  ASSERT_TRUE(client->GetRemoteSoftwareList(L"tester", later.Callback()));
  Wait(later);
  EXPECT_EQ(later.msgCode, 200);
  EXPECT_EQ(server_->Requests("getRemoteSoftwareList.do").size(), 3u);
}

// A login run off the UI thread, as the native login's worker runs it,
// fills a record of its own, signed with the token it was handed; the UI
// thread meanwhile reads and writes the session as the page functions do
// (GetToken, UploadLog, OnLogin) and alone takes the outcome. The thread
// sanitizer's tree sees any access the two share.
TEST_F(ApiServerTest, ALoginOffTheUiThreadLeavesTheSessionToTheUiThread) {
  server_->Inspect("override", R"({"endpoint":"login.do","count":1,"delay":0.5})");
  LoginAPI* client = GetApiClient();
  UserInfo& session = client->sessionData->userInfo;
  session.token = "page-token";
  const UserInfo current = session;
  bool done = false;
  std::pair<int, UserInfo> outcome;
  ASSERT_TRUE(RunOffUiThread(
      BackgroundThreads(),
      [client, current] {
        SessionData record;
        record.userInfo = current;
        std::wstring message;
        int code = client->Login(record, L"tester", L"pw123456", message, nullptr);
        if (code == 200) client->GetExamUserIndex(record, record.userInfo.userId, message);
        return std::make_pair(code, record.userInfo);
      },
      [&](std::pair<int, UserInfo> result) {
        outcome = std::move(result);
        done = true;
      }));
  int rounds = 0;
  std::string seen;
  ASSERT_TRUE(ui_.RunUntil([&] {
    seen = session.token;
    session.userNo = "page-" + std::to_string(++rounds);
    return done;
  }));
  EXPECT_EQ(session.token, "page-token");  // the worker wrote no session field
  EXPECT_EQ(outcome.first, 200);
  EXPECT_EQ(outcome.second.userId, "900001");
  EXPECT_NE(outcome.second.token, "page-token");
  EXPECT_NE(outcome.second.indexPage.find("测试考生"), std::string::npos);
  Json::Value login = server_->Requests("login.do");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(Field(login[0], "token"), "page-token");
  Json::Value index = server_->Requests("examUserIndex.do");
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(Field(index[0], "token"), outcome.second.token);
}
