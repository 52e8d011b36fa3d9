#include "win32/guard/guard.h"

#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>

#include <cstring>
#include <mutex>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGILL, SIGBUS, SIGFPE};
constexpr int kMaxSignal = 64;

struct ActiveGuard {
  GuardFilter filter;
  void* user;
  sigjmp_buf jump;
  DWORD code;
  ActiveGuard* outer;
};

// Initial-exec TLS: read inside the signal handler, where a lazy TLS
// allocation (in a module loaded at run time) would not be safe.
#define QUORVEX_SIGNAL_TLS thread_local __attribute__((tls_model("initial-exec")))

QUORVEX_SIGNAL_TLS ActiveGuard* t_guard = nullptr;

// The handlers that were in place when ours went in front, for faults
// outside any guard, put back once no guarded run is active any more: the
// probes run where other handlers matter (WebKit's and JavaScriptCore's in
// the web process), so ours stays in front only while a probe runs.
struct sigaction g_previous[kMaxSignal];
std::mutex g_install_mutex;
int g_active_runs = 0;  // guarded runs in progress, on every thread

// Set while this thread hands a fault to the handler it found; a fault that
// comes back meanwhile is one nobody takes (that handler chains to ours).
// Cleared by every guarded run, in case that handler left by a jump.
QUORVEX_SIGNAL_TLS bool t_handing_on = false;

DWORD CodeFor(const siginfo_t* info) {
  switch (info->si_signo) {
    case SIGILL:
      return info->si_code == ILL_PRVOPC ? EXCEPTION_PRIV_INSTRUCTION
                                         : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGSEGV:
      // A user-mode port read or other privileged instruction raises #GP,
      // which the kernel reports as SIGSEGV sent by the kernel itself.
      return info->si_code == SI_KERNEL ? EXCEPTION_PRIV_INSTRUCTION
                                        : EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS:
      return EXCEPTION_IN_PAGE_ERROR;
    case SIGFPE:
      return info->si_code == FPE_INTDIV ? EXCEPTION_INT_DIVIDE_BY_ZERO
                                         : EXCEPTION_FLT_INVALID_OPERATION;
    default:
      return EXCEPTION_ACCESS_VIOLATION;
  }
}

#if defined(__x86_64__)
void ReadContext(const mcontext_t& m, GuardContext* c) {
  c->Rax = m.gregs[REG_RAX];
  c->Rbx = m.gregs[REG_RBX];
  c->Rcx = m.gregs[REG_RCX];
  c->Rdx = m.gregs[REG_RDX];
  c->Rsi = m.gregs[REG_RSI];
  c->Rdi = m.gregs[REG_RDI];
  c->Rbp = m.gregs[REG_RBP];
  c->Rsp = m.gregs[REG_RSP];
  c->R8 = m.gregs[REG_R8];
  c->R9 = m.gregs[REG_R9];
  c->R10 = m.gregs[REG_R10];
  c->R11 = m.gregs[REG_R11];
  c->R12 = m.gregs[REG_R12];
  c->R13 = m.gregs[REG_R13];
  c->R14 = m.gregs[REG_R14];
  c->R15 = m.gregs[REG_R15];
  c->Rip = m.gregs[REG_RIP];
  c->EFlags = m.gregs[REG_EFL];
}

void WriteContext(const GuardContext& c, mcontext_t* m) {
  m->gregs[REG_RAX] = static_cast<greg_t>(c.Rax);
  m->gregs[REG_RBX] = static_cast<greg_t>(c.Rbx);
  m->gregs[REG_RCX] = static_cast<greg_t>(c.Rcx);
  m->gregs[REG_RDX] = static_cast<greg_t>(c.Rdx);
  m->gregs[REG_RSI] = static_cast<greg_t>(c.Rsi);
  m->gregs[REG_RDI] = static_cast<greg_t>(c.Rdi);
  m->gregs[REG_RBP] = static_cast<greg_t>(c.Rbp);
  m->gregs[REG_RSP] = static_cast<greg_t>(c.Rsp);
  m->gregs[REG_R8] = static_cast<greg_t>(c.R8);
  m->gregs[REG_R9] = static_cast<greg_t>(c.R9);
  m->gregs[REG_R10] = static_cast<greg_t>(c.R10);
  m->gregs[REG_R11] = static_cast<greg_t>(c.R11);
  m->gregs[REG_R12] = static_cast<greg_t>(c.R12);
  m->gregs[REG_R13] = static_cast<greg_t>(c.R13);
  m->gregs[REG_R14] = static_cast<greg_t>(c.R14);
  m->gregs[REG_R15] = static_cast<greg_t>(c.R15);
  m->gregs[REG_RIP] = static_cast<greg_t>(c.Rip);
  m->gregs[REG_EFL] = static_cast<greg_t>(c.EFlags);
}
#elif defined(__i386__)
void ReadContext(const mcontext_t& m, GuardContext* c) {
  c->Rax = static_cast<std::uint32_t>(m.gregs[REG_EAX]);
  c->Rbx = static_cast<std::uint32_t>(m.gregs[REG_EBX]);
  c->Rcx = static_cast<std::uint32_t>(m.gregs[REG_ECX]);
  c->Rdx = static_cast<std::uint32_t>(m.gregs[REG_EDX]);
  c->Rsi = static_cast<std::uint32_t>(m.gregs[REG_ESI]);
  c->Rdi = static_cast<std::uint32_t>(m.gregs[REG_EDI]);
  c->Rbp = static_cast<std::uint32_t>(m.gregs[REG_EBP]);
  c->Rsp = static_cast<std::uint32_t>(m.gregs[REG_ESP]);
  c->Rip = static_cast<std::uint32_t>(m.gregs[REG_EIP]);
  c->EFlags = static_cast<std::uint32_t>(m.gregs[REG_EFL]);
}

void WriteContext(const GuardContext& c, mcontext_t* m) {
  m->gregs[REG_EAX] = static_cast<greg_t>(c.Rax);
  m->gregs[REG_EBX] = static_cast<greg_t>(c.Rbx);
  m->gregs[REG_ECX] = static_cast<greg_t>(c.Rcx);
  m->gregs[REG_EDX] = static_cast<greg_t>(c.Rdx);
  m->gregs[REG_ESI] = static_cast<greg_t>(c.Rsi);
  m->gregs[REG_EDI] = static_cast<greg_t>(c.Rdi);
  m->gregs[REG_EBP] = static_cast<greg_t>(c.Rbp);
  m->gregs[REG_ESP] = static_cast<greg_t>(c.Rsp);
  m->gregs[REG_EIP] = static_cast<greg_t>(c.Rip);
  m->gregs[REG_EFL] = static_cast<greg_t>(c.EFlags);
}
#else
#error "the guard reads x86 register contexts only"
#endif

// Hands a fault that no guard takes to the handler installed before ours.
// With the default action the handler is reset, so that the fault, raised
// again when the instruction re-runs, ends the process as it would have.
void PassOn(int sig, siginfo_t* info, void* uc) {
  const struct sigaction& prev = g_previous[sig];
  if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction) {
      prev.sa_sigaction(sig, info, uc);
      return;
    }
  } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN &&
             prev.sa_handler != nullptr) {
    prev.sa_handler(sig);
    return;
  }
  signal(sig, SIG_DFL);
  if (info->si_code <= 0) raise(sig);  // sent, not raised by an instruction
}

void OnFault(int sig, siginfo_t* info, void* uc) {
  ActiveGuard* guard = t_guard;
  if (guard == nullptr) {
    if (t_handing_on) {
      // Handed back: the default action ends the process when the
      // instruction runs again.
      signal(sig, SIG_DFL);
      if (info->si_code <= 0) raise(sig);
      return;
    }
    t_handing_on = true;
    PassOn(sig, info, uc);
    t_handing_on = false;
    return;
  }
  auto* context = static_cast<ucontext_t*>(uc);
  GuardException exception;
  exception.ExceptionCode = CodeFor(info);
  exception.Signal = sig;
  exception.FaultAddress = info->si_addr;
  GuardContext regs;
  ReadContext(context->uc_mcontext, &regs);
  LONG verdict = guard->filter ? guard->filter(&exception, &regs, guard->user)
                               : EXCEPTION_EXECUTE_HANDLER;
  if (verdict == EXCEPTION_CONTINUE_EXECUTION) {
    WriteContext(regs, &context->uc_mcontext);
    return;
  }
  if (verdict == EXCEPTION_EXECUTE_HANDLER) {
    guard->code = exception.ExceptionCode;
    siglongjmp(guard->jump, 1);
  }
  // EXCEPTION_CONTINUE_SEARCH: outer guards of this thread come first.
  ActiveGuard* outer = guard->outer;
  t_guard = outer;
  OnFault(sig, info, uc);
  t_guard = guard;
}

bool IsOurs(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == OnFault;
}

// Puts our handler in front unless it already is, keeping the one it
// replaces. Checked on every guarded run, so that a handler installed
// meanwhile is chained to rather than left to take the probes' faults.
void EnterGuardedRun() {
  std::lock_guard<std::mutex> lock(g_install_mutex);
  ++g_active_runs;
  for (int sig : kSignals) {
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) != 0 || IsOurs(current)) continue;
    struct sigaction ours;
    std::memset(&ours, 0, sizeof(ours));
    ours.sa_sigaction = OnFault;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    if (sigaction(sig, &ours, nullptr) == 0) g_previous[sig] = current;
  }
}

// After the last active run, the handlers found are put back. One installed
// after ours during a run stays; faults it hands to us go on to what we found.
void LeaveGuardedRun() {
  std::lock_guard<std::mutex> lock(g_install_mutex);
  if (--g_active_runs > 0) return;
  for (int sig : kSignals) {
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) == 0 && IsOurs(current)) {
      sigaction(sig, &g_previous[sig], nullptr);
    }
  }
}

}  // namespace

bool RunGuarded(void (*body)(void*), void* arg, GuardFilter filter, void* user,
                DWORD* code) {
  EnterGuardedRun();
  t_handing_on = false;
  ActiveGuard guard;
  guard.filter = filter;
  guard.user = user;
  guard.code = 0;
  guard.outer = t_guard;
  // volatile: read after siglongjmp returns here.
  ActiveGuard* volatile self = &guard;
  if (sigsetjmp(guard.jump, 1) != 0) {
    t_guard = self->outer;
    if (code) *code = self->code;
    LeaveGuardedRun();
    return false;
  }
  t_guard = &guard;
  body(arg);
  t_guard = guard.outer;
  LeaveGuardedRun();
  return true;
}
