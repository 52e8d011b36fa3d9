// The toolkit's base layer: tasks, weak callbacks, framework threads, text
// and file helpers.
#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "kit/nbase/callback_list.h"
#include "kit/nbase/file_util.h"
#include "kit/nbase/framework_thread.h"
#include "kit/nbase/string_util.h"
#include "kit/nbase/thread_registry.h"
#include "kit/nbase/weak_callback.h"
#include "win32/crash/exception.h"
#include "win32/window/window.h"
#include "test_main_loop.h"
#include "win32/window/window_host.h"

namespace {

using qvxtest::PumpUntil;

class Owner : public nbase::SupportWeakCallback {
 public:
  bool Handle(int value) {
    last = value;
    return true;
  }
  int last = 0;
};

TEST(NbaseTest, WeakCallbackIsSkippedAfterItsOwnerIsGone) {
  ASSERT_TRUE(nbase::ThreadRegistry::RegisterThread(0));
  int ran = 0;
  auto owner = std::make_unique<Owner>();
  ASSERT_TRUE(nbase::ThreadRegistry::PostTo(0, owner->ToWeakCallback([&ran] { ++ran; })));
  ASSERT_TRUE(nbase::ThreadRegistry::PostDelayedTo(0, owner->ToWeakCallback([&ran] { ran += 10; }), 20));
  auto gone = std::make_unique<Owner>();
  ASSERT_TRUE(nbase::ThreadRegistry::PostTo(0, gone->ToWeakCallback([&ran] { ran += 100; })));
  gone.reset();
  ASSERT_TRUE(PumpUntil([&] { return ran >= 11; }));
  g_usleep(50 * 1000);
  qvxtest::PumpPending();
  EXPECT_EQ(ran, 11);

  // Bound member functions answer a default result once the owner is gone.
  std::function<bool(int)> handler = nbase::BindEventHandler(owner.get(), &Owner::Handle);
  EXPECT_TRUE(handler(5));
  EXPECT_EQ(owner->last, 5);
  std::function<bool(int)> member = owner->BindEventHandler(&Owner::Handle);
  EXPECT_TRUE(member(6));
  owner.reset();
  EXPECT_FALSE(handler(7));
  EXPECT_FALSE(member(8));
  nbase::ThreadRegistry::UnregisterThread(0);
}

// Whether the owner lives can only be asked safely on its own thread, where
// it is destroyed: test builds end the process when a weak callback of a
// living owner is called on another thread. Work done elsewhere comes back
// by posting the callback to the owner's thread.
TEST(NbaseDeathTest, WeakCallbackCalledOffItsOwnersThreadEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Owner owner;
  int ran = 0;
  auto callback = owner.ToWeakCallback([&ran] { ++ran; });
  callback();
  EXPECT_EQ(ran, 1);
  EXPECT_DEATH(std::thread([&callback] { callback(); }).join(), "off its owner's thread");

  // A callback whose owner is gone does nothing, on any thread.
  auto gone = std::make_unique<Owner>();
  auto late = gone->ToWeakCallback([&ran] { ++ran; });
  gone.reset();
  std::thread([&late] { late(); }).join();
  EXPECT_EQ(ran, 1);
}

TEST(NbaseTest, RepeatingTaskStopsWithItsFlag) {
  ASSERT_TRUE(nbase::ThreadRegistry::RegisterThread(0));
  nbase::WeakCallbackFlag flag;
  int ticks = 0;
  ASSERT_TRUE(nbase::ThreadRegistry::PostRepeatedTo(0, flag.ToWeakCallback([&ticks] { ++ticks; }), 10));
  EXPECT_TRUE(flag.HasUsed());
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  flag.Cancel();
  EXPECT_FALSE(flag.HasUsed());
  int stopped_at = ticks;
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(ticks, stopped_at);

  // A limited number of runs.
  nbase::WeakCallbackFlag counted;
  int runs = 0;
  ASSERT_TRUE(nbase::ThreadRegistry::PostRepeatedTo(0, counted.ToWeakCallback([&runs] { ++runs; }), 5, 2));
  PumpUntil([] { return false; }, 150);
  EXPECT_EQ(runs, 2);
  nbase::ThreadRegistry::UnregisterThread(0);
}

TEST(NbaseTest, PostsToAnEndedOrMissingThreadAreDropped) {
  EXPECT_FALSE(nbase::ThreadRegistry::PostTo(7, [] {}));
  ASSERT_TRUE(nbase::ThreadRegistry::RegisterThread(7));
  EXPECT_EQ(nbase::ThreadRegistry::CurrentThreadId(), 7);
  int ran = 0;
  ASSERT_TRUE(nbase::ThreadRegistry::PostTo(7, [&ran] { ++ran; }));
  nbase::ThreadRegistry::MarkThreadEnded(7);
  EXPECT_FALSE(nbase::ThreadRegistry::PostTo(7, [&ran] { ++ran; }));
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(ran, 0);  // queued before the end mark, dropped as well
  nbase::ThreadRegistry::UnregisterThread(7);
  EXPECT_FALSE(nbase::ThreadRegistry::IsRegistered(7));
}

class UiThread : public nbase::FrameworkThread {
 public:
  UiThread() : nbase::FrameworkThread("MainThread") {}
  void StartUi() override {
    nbase::ThreadRegistry::RegisterThread(0);
    started = true;
    // Work queued for thread 0, then the quit, then work that must not run.
    nbase::ThreadRegistry::PostTo(0, [this] {
      ++tasks;
      PostMessageW(nullptr, WM_QUIT, 0, 0);
      PostQuitMessage(3);
    });
  }
  void StopUi() override {
    nbase::ThreadRegistry::MarkThreadEnded(0);
    nbase::ThreadRegistry::UnregisterThread(0);
    stopped = true;
  }
  bool started = false;
  bool stopped = false;
  int tasks = 0;
};

TEST(NbaseTest, WmQuitEndsTheUiLoop) {
  UiThread thread;
  thread.RunOnCurrentThreadWithLoop(nbase::FrameworkThread::kUIMessageLoop);
  EXPECT_TRUE(thread.started);
  EXPECT_TRUE(thread.stopped);
  EXPECT_EQ(thread.tasks, 1);
  EXPECT_EQ(nbase::FrameworkThread::Current(), nullptr);
  // After the loop, thread 0 takes no more tasks.
  EXPECT_FALSE(nbase::ThreadRegistry::PostTo(0, [] {}));
  // The second quit is still queued: the next loop ends at once with its code.
  EXPECT_EQ(RunMessageLoop(), 3);
}

TEST(NbaseTest, FrameworkThreadRunsItsOwnLoop) {
  class Worker : public nbase::FrameworkThread {
   public:
    Worker() : nbase::FrameworkThread("worker") {}
    void StartUi() override { nbase::ThreadRegistry::RegisterThread(5); }
    void StopUi() override { nbase::ThreadRegistry::UnregisterThread(5); }
  };
  Worker worker;
  ASSERT_TRUE(worker.Start());
  std::atomic<bool> ran{false};
  std::thread::id where;
  ASSERT_TRUE(PumpUntil([&] { return nbase::ThreadRegistry::IsRegistered(5); }));
  ASSERT_TRUE(nbase::ThreadRegistry::PostTo(5, [&] {
    where = std::this_thread::get_id();
    ran = true;
  }));
  ASSERT_TRUE(PumpUntil([&] { return ran.load(); }));
  EXPECT_NE(where, std::this_thread::get_id());
  worker.Stop();
  EXPECT_FALSE(nbase::ThreadRegistry::IsRegistered(5));
}

volatile int g_never = -1;

__attribute__((noinline, no_sanitize("address", "undefined"))) int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == g_never) return 0;
  return Recurse(depth + 1) + frame[0];
}

LONG WINAPI EndWithTheCode(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

// The crash handler hears of a stack overflow on a framework thread's own
// thread (it needs an alternate signal stack there): the process ends with
// the low byte of the stack-overflow code, not by the bare signal.
TEST(NbaseDeathTest, StackOverflowOnAFrameworkThreadReachesTheCrashHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  class Overflowing : public nbase::FrameworkThread {
   public:
    Overflowing() : nbase::FrameworkThread("overflowing") {}
    void StartUi() override { sink = Recurse(0); }
    volatile int sink = 0;
  };
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(EndWithTheCode);
        Overflowing thread;
        thread.Start();
        thread.Stop();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0xFD), "");
}

TEST(NbaseTest, UnregistedCallbackListRunsInOrderAndForgets) {
  nbase::UnregistedCallbackList<std::function<void(int)>> list;
  std::string order;
  auto remove_a = list.AddCallback([&order](int v) { order += "a" + std::to_string(v); });
  list.AddCallback([&order](int v) { order += "b" + std::to_string(v); });
  list.AddCallback([&order](int v) { order += "c" + std::to_string(v); });
  list.ForEach(1);
  EXPECT_EQ(order, "a1b1c1");
  remove_a();
  order.clear();
  list.ForEach(2);
  EXPECT_EQ(order, "b2c2");
  auto all = list.TakeAll();
  EXPECT_EQ(all.size(), 2u);
  EXPECT_TRUE(list.IsEmpty());

  // A removal closure outliving its list does nothing.
  std::function<void()> late;
  {
    nbase::UnregistedCallbackList<> temporary;
    late = temporary.AddCallback([] {});
  }
  late();
}

TEST(NbaseTest, TextHelpers) {
  struct Case {
    std::wstring in, out;
  };
  for (const Case& c : {Case{L"  20231234 ", L"20231234"}, Case{L"\t张三\r\n", L"张三"},
                        Case{L"\u3000全角\u3000", L"全角"}, Case{L"   ", L""}, Case{L"a b", L"a b"}}) {
    std::wstring text = c.in;
    nbase::TrimInPlaceWide(text);
    EXPECT_EQ(text, c.out);
  }
  EXPECT_EQ(nbase::FormatToWideString(L"软件版本：%ls", L"1.1.5"), L"软件版本：1.1.5");
  EXPECT_EQ(nbase::FormatToWideString(L"%02dS", 7), L"07S");
  EXPECT_EQ(nbase::FormatToWideString(L"%s-%d", "narrow", 42), L"narrow-42");
  std::wstring long_text(5000, L'x');
  EXPECT_EQ(nbase::FormatToWideString(L"%ls!", long_text.c_str()).size(), 5001u);
  EXPECT_EQ(nbase::FormatToString("%s:%d", "a", 1), "a:1");

  std::string bytes;
  ASSERT_TRUE(nbase::Base64Decode("cXZ4N2V4YW0yY2xpZW50OXNpZ24wMQ==", &bytes));
  EXPECT_EQ(bytes, "qvx7exam2client9sign01");
  EXPECT_EQ(nbase::Base64Encode("qvx7exam2client9sign01"), "cXZ4N2V4YW0yY2xpZW50OXNpZ24wMQ==");
  for (const char* text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    std::string round;
    ASSERT_TRUE(nbase::Base64Decode(nbase::Base64Encode(text), &round));
    EXPECT_EQ(round, text);
  }
  EXPECT_FALSE(nbase::Base64Decode("ab$d", &bytes));
}

TEST(NbaseTest, CreateDirectoryTreeMakesEveryParent) {
  gchar* base = g_dir_make_tmp("kit-nbase-XXXXXX", nullptr);
  ASSERT_NE(base, nullptr);
  std::string deep = std::string(base) + "/a/b\\c";
  std::wstring wide(deep.begin(), deep.end());
  EXPECT_TRUE(nbase::CreateDirectoryTree(wide));
  EXPECT_TRUE(g_file_test((std::string(base) + "/a/b/c").c_str(), G_FILE_TEST_IS_DIR));
  EXPECT_TRUE(nbase::CreateDirectoryTree(wide));  // already there
  std::string file = std::string(base) + "/file";
  g_file_set_contents(file.c_str(), "x", 1, nullptr);
  EXPECT_FALSE(nbase::CreateDirectoryTree(std::wstring(file.begin(), file.end()) + L"/sub"));
  EXPECT_FALSE(nbase::ModuleFolder().empty());
  EXPECT_EQ(nbase::ModuleFolder().back(), L'/');
  std::string cleanup = "rm -rf '" + std::string(base) + "'";
  EXPECT_EQ(std::system(cleanup.c_str()), 0);
  g_free(base);
}

}  // namespace
