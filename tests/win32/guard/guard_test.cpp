// The signal guard: handler path, resumption with a changed context,
// passing a fault on to an outer guard or to the handler installed before.
#include <gtest/gtest.h>

#include <setjmp.h>
#include <signal.h>

#include <cstdint>
#include <cstring>

#include "win32/guard/guard.h"

namespace {

// A store to an unmapped page, written in assembly so that the sanitizers
// do not stop it before the processor does.
void WriteToNull(void*) { __asm__ __volatile__("movl $1, 0x8" : : : "memory"); }

void Ud2ThenReadRbx(void* arg) {
  std::uint64_t rbx = 0;
  __asm__ __volatile__("xor %%ebx, %%ebx\n\tud2" : "=b"(rbx) : : "memory");
  *static_cast<std::uint64_t*>(arg) = rbx;
}

LONG Execute(const GuardException*, GuardContext*, void*) { return EXCEPTION_EXECUTE_HANDLER; }
LONG Search(const GuardException*, GuardContext*, void*) { return EXCEPTION_CONTINUE_SEARCH; }

struct Seen {
  DWORD code = 0;
  int signal = 0;
  std::uint64_t rip = 0;
};

LONG SkipUd2(const GuardException* e, GuardContext* c, void* user) {
  auto* seen = static_cast<Seen*>(user);
  seen->code = e->ExceptionCode;
  seen->signal = e->Signal;
  seen->rip = c->Rip;
  c->Rbx = 0x1234567890ABCDEFull;
  c->Rip += 2;  // past 0F 0B
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

TEST(Guard, HandlerPathReturnsFalseWithTheCode) {
  DWORD code = 0;
  EXPECT_FALSE(RunGuarded(&WriteToNull, nullptr, &Execute, nullptr, &code));
  EXPECT_EQ(code, EXCEPTION_ACCESS_VIOLATION);
  // And again: the guard stays usable.
  EXPECT_FALSE(RunGuarded(&WriteToNull, nullptr, &Execute, nullptr, &code));
}

TEST(Guard, BodyWithoutFaultReturnsTrue) {
  int value = 0;
  EXPECT_TRUE(RunGuarded([](void* v) { *static_cast<int*>(v) = 7; }, &value, &Execute, nullptr));
  EXPECT_EQ(value, 7);
}

TEST(Guard, FilterChangesRegistersAndResumes) {
  Seen seen;
  std::uint64_t rbx = 0;
  EXPECT_TRUE(RunGuarded(&Ud2ThenReadRbx, &rbx, &SkipUd2, &seen));
  EXPECT_EQ(rbx, 0x1234567890ABCDEFull);
  EXPECT_EQ(seen.code, EXCEPTION_ILLEGAL_INSTRUCTION);
  EXPECT_EQ(seen.signal, SIGILL);
  EXPECT_NE(seen.rip, 0u);
}

namespace {
struct Nested {
  bool inner_result = true;
};
void InnerSearching(void* arg) {
  auto* n = static_cast<Nested*>(arg);
  n->inner_result = RunGuarded(&WriteToNull, nullptr, &Search, nullptr);
  n->inner_result = true;  // not reached: the outer guard takes the fault
}
}  // namespace

TEST(Guard, ContinueSearchReachesTheOuterGuard) {
  Nested n;
  DWORD code = 0;
  EXPECT_FALSE(RunGuarded(&InnerSearching, &n, &Execute, nullptr, &code));
  EXPECT_EQ(code, EXCEPTION_ACCESS_VIOLATION);
  // The inner guard is gone: a later fault in a plain guard is handled there.
  EXPECT_FALSE(RunGuarded(&WriteToNull, nullptr, &Execute, nullptr));
}

namespace {
sigjmp_buf g_previous_jump;
volatile sig_atomic_t g_previous_calls = 0;
void PreviousHandler(int, siginfo_t*, void*) {
  ++g_previous_calls;
  siglongjmp(g_previous_jump, 1);
}
}  // namespace

// A crash handler installed before (or after) the guard still gets the
// faults outside guards, and faults a filter passes on.
TEST(Guard, FaultsOutsideGuardsGoToTheHandlerInstalledBefore) {
  struct sigaction action, old;
  std::memset(&action, 0, sizeof(action));
  action.sa_sigaction = &PreviousHandler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGSEGV, &action, &old), 0);

  EXPECT_FALSE(RunGuarded(&WriteToNull, nullptr, &Execute, nullptr));  // installs the guard
  EXPECT_EQ(g_previous_calls, 0);
  if (sigsetjmp(g_previous_jump, 1) == 0) WriteToNull(nullptr);
  EXPECT_EQ(g_previous_calls, 1);
  if (sigsetjmp(g_previous_jump, 1) == 0) {
    RunGuarded(&WriteToNull, nullptr, &Search, nullptr);
  }
  EXPECT_EQ(g_previous_calls, 2);

  // Replaced behind the guard's back: the next guarded run puts the guard
  // back in front and chains to the new handler.
  ASSERT_EQ(sigaction(SIGSEGV, &action, nullptr), 0);
  EXPECT_FALSE(RunGuarded(&WriteToNull, nullptr, &Execute, nullptr));
  EXPECT_EQ(g_previous_calls, 2);
  sigaction(SIGSEGV, &old, nullptr);
}

TEST(GuardDeathTest, AnUnguardedFaultStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        RunGuarded(&WriteToNull, nullptr, &Execute, nullptr);
        WriteToNull(nullptr);
      },
      "");
}

namespace {
struct sigaction g_chained_previous;
sigjmp_buf g_chain_jump;
volatile sig_atomic_t g_chain_calls = 0;
volatile sig_atomic_t g_first_calls = 0;
// The handler in place before any guard: takes the fault.
void FirstHandler(int, siginfo_t*, void*) {
  ++g_first_calls;
  siglongjmp(g_chain_jump, 1);
}
// A handler installed during a guarded run that hands faults it does not
// take to the handler it found (the guard's).
void ChainingHandler(int sig, siginfo_t* info, void* uc) {
  if (++g_chain_calls > 1) siglongjmp(g_chain_jump, 2);  // a loop
  g_chained_previous.sa_sigaction(sig, info, uc);
  siglongjmp(g_chain_jump, 3);  // nobody took it
}
void InstallChaining(void*) {
  struct sigaction chaining;
  std::memset(&chaining, 0, sizeof(chaining));
  chaining.sa_sigaction = &ChainingHandler;
  chaining.sa_flags = SA_SIGINFO;
  sigemptyset(&chaining.sa_mask);
  sigaction(SIGSEGV, &chaining, &g_chained_previous);
}
}  // namespace

TEST(Guard, AHandlerInstalledDuringARunStaysAndChainsOnWithoutALoop) {
  struct sigaction old, first;
  std::memset(&first, 0, sizeof(first));
  first.sa_sigaction = &FirstHandler;
  first.sa_flags = SA_SIGINFO;
  sigemptyset(&first.sa_mask);
  ASSERT_EQ(sigaction(SIGSEGV, &first, &old), 0);
  EXPECT_TRUE(RunGuarded(&InstallChaining, nullptr, &Execute, nullptr));
  ASSERT_TRUE(g_chained_previous.sa_flags & SA_SIGINFO);  // it found the guard's
  struct sigaction now;
  sigaction(SIGSEGV, nullptr, &now);
  EXPECT_EQ(now.sa_sigaction, &ChainingHandler);  // left in place
  int outcome = sigsetjmp(g_chain_jump, 1);
  if (outcome == 0) WriteToNull(nullptr);
  EXPECT_EQ(outcome, 1);  // chaining -> guard -> the handler found before
  EXPECT_EQ(g_chain_calls, 1);
  EXPECT_EQ(g_first_calls, 1);
  sigaction(SIGSEGV, &old, nullptr);
}

namespace {
void MarkerHandler(int) {}
void MarkerAction(int, siginfo_t*, void*) {}
}  // namespace

// After each probe the handlers in place before it are back, so that the
// guard never stays in front of the web process's own handlers.
TEST(Guard, HandlersFoundBeforeAreBackAfterEveryRun) {
  const int kSignals[] = {SIGSEGV, SIGILL, SIGBUS, SIGFPE};
  struct sigaction saved[4];
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(sigaction(kSignals[i], nullptr, &saved[i]), 0);
    struct sigaction mine;
    std::memset(&mine, 0, sizeof(mine));
    sigemptyset(&mine.sa_mask);
    if (i % 2 == 0) {
      mine.sa_sigaction = &MarkerAction;
      mine.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    } else {
      mine.sa_handler = i == 1 ? SIG_DFL : &MarkerHandler;
      mine.sa_flags = 0;
    }
    ASSERT_EQ(sigaction(kSignals[i], &mine, nullptr), 0);
  }
  Seen seen;
  std::uint64_t rbx = 0;
  EXPECT_FALSE(RunGuarded(&WriteToNull, nullptr, &Execute, nullptr));  // a fault taken
  EXPECT_TRUE(RunGuarded(&Ud2ThenReadRbx, &rbx, &SkipUd2, &seen));   // a fault resumed
  EXPECT_TRUE(RunGuarded([](void*) {}, nullptr, &Execute, nullptr));  // no fault
  for (int i = 0; i < 4; ++i) {
    struct sigaction now;
    ASSERT_EQ(sigaction(kSignals[i], nullptr, &now), 0);
    if (i % 2 == 0) {
      EXPECT_EQ(now.sa_sigaction, &MarkerAction) << kSignals[i];
      EXPECT_EQ(now.sa_flags & (SA_SIGINFO | SA_ONSTACK | SA_RESTART),
                SA_SIGINFO | SA_ONSTACK | SA_RESTART);
    } else {
      EXPECT_EQ(now.sa_handler, i == 1 ? SIG_DFL : &MarkerHandler) << kSignals[i];
      EXPECT_EQ(now.sa_flags & SA_SIGINFO, 0);
    }
    sigaction(kSignals[i], &saved[i], nullptr);
  }
}
