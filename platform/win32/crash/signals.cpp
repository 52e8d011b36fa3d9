// SetErrorMode and SetUnhandledExceptionFilter over fatal signals.
#include <errno.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "win32/crash/crash_internal.h"
#include "win32/crash/crash_step.h"
#include "win32/crash/exception.h"
#include "win32/crash/proc_maps.h"
#include "win32/base/signal_stack.h"
#include "win32/dialog/message_box.h"

namespace {

// Install and restore walk this same list, so a signal added here is both taken over and given
// back.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};


// A fault this close below the lowest page of the thread's stack is a stack
// overflow: the kernel keeps a gap of 1 MiB below a growing stack, and a
// large frame may skip a little further.
constexpr std::uintptr_t kStackGuardReach = (1024 + 64) * 1024;

// Only the SEM_NOGPFAULTERRORBOX bit is consulted, in OnFatalSignal, after the filter declines.
std::atomic<UINT> g_error_mode{0};
// Null means no report is made: OnFatalSignal passes the signal straight to the previous
// disposition.
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
// Serializes filter changes so InstallHandlers and RestoreHandlers never interleave over
// g_previous.
std::mutex g_install_mutex;
// Indexed by signal number. It holds whatever was installed before OnFatalSignal and is what
// Deliver hands the signal to.
struct sigaction g_previous[NSIG];
// The thread that reports a crash; 0 when none does.
std::atomic<pid_t> g_reporting_thread{0};

void OnFatalSignal(int sig, siginfo_t* info, void* uc);

// Installing twice must not record our own handler as the previous one, or Deliver would hand the
// signal back to OnFatalSignal.
bool IsOurs(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == OnFatalSignal;
}

void InstallHandlers() {
  for (int sig : kFatalSignals) {
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) != 0 || IsOurs(current)) continue;
    struct sigaction ours;
    std::memset(&ours, 0, sizeof(ours));
    ours.sa_sigaction = OnFatalSignal;
    // SA_NODEFER: a fault inside a report step must reach us again.
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&ours.sa_mask);
    // g_previous changes only when the install succeeded, so a failed sigaction leaves the old
    // record.
    if (sigaction(sig, &ours, nullptr) == 0) g_previous[sig] = current;
  }
}

void RestoreHandlers() {
  for (int sig : kFatalSignals) {
    struct sigaction current;
    // A handler someone installed over ours is left alone, and only our own is replaced by the
    // saved one.
    if (sigaction(sig, nullptr, &current) == 0 && IsOurs(current)) {
      sigaction(sig, &g_previous[sig], nullptr);
    }
  }
}

// --- exception records -------------------------------------------------

struct StackSearch {
  std::uintptr_t sp;
  std::uintptr_t stack_start = 0;
  bool found = false;
};

// Mappings come in address order, so the first mapping at or above sp decides the result and stops
// the walk.
bool VisitForStack(const crash::Mapping& m, void* user) {
  auto* s = static_cast<StackSearch*>(user);
  // With sp 0x7ffcfffff000 and a read-write mapping starting at 0x7ffd00000000, the gap is 4096
  // bytes, within reach, so that mapping is taken as the stack.
  if (m.start > s->sp) {
    // The stack pointer itself already left the stack (a large frame).
    if (m.read && m.write && m.start - s->sp <= kStackGuardReach) {
      s->stack_start = m.start;
      s->found = true;
    }
    return false;
  }
  if (s->sp < m.end && m.read && m.write) {
    s->stack_start = m.start;
    s->found = true;
    return false;
  }
  // Below the stack pointer, or the stack pointer is inside a guard page:
  // the stack is further up.
  return true;
}

// The fault must lie below the stack's lowest page by at most kStackGuardReach. With the stack at
// 0x7ffd00000000, a fault at 0x7ffcfff00000 is 1 MiB below and counts, while an unreadable map
// leaves found false and gives an access violation.
bool IsStackOverflow(std::uintptr_t fault, std::uintptr_t sp) {
  StackSearch search;
  search.sp = sp;
  crash::ForEachMapping(VisitForStack, &search);
  return search.found && fault < search.stack_start &&
         search.stack_start - fault <= kStackGuardReach;
}

DWORD CodeFor(int sig, const siginfo_t* info, const ucontext_t* uc) {
  switch (sig) {
    case SIGSEGV:
      // A positive si_code means the kernel raised the fault. A SIGSEGV sent by kill carries no
      // fault address, so the map is never searched for it.
      if (info->si_code > 0 &&
          IsStackOverflow(reinterpret_cast<std::uintptr_t>(info->si_addr),
                          static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]))) {
        return EXCEPTION_STACK_OVERFLOW;
      }
      return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS:
      return info->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT
                                         : EXCEPTION_IN_PAGE_ERROR;
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV:
          return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF:
          return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV:
          return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF:
          return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND:
          return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES:
          return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB:
          // Subscript faults map to the bounds code. Every other SIGFPE code, including invalid
          // operation, falls to the default case.
          return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default:
          return EXCEPTION_FLT_INVALID_OPERATION;
      }
    case SIGILL:
      return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG
                 ? EXCEPTION_PRIV_INSTRUCTION
                 : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGTRAP:
      return info->si_code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
    default:
      // SIGABRT and anything outside the switch report as a fatal application exit.
      return STATUS_FATAL_APP_EXIT;
  }
}

}  // namespace

void crash::ContextFromUcontext(const ucontext_t* uc, CONTEXT* c) {
  // Zeroing first leaves every CONTEXT field not copied below at 0, including FltSave and MxCsr
  // when no FP state was saved.
  std::memset(c, 0, sizeof(*c));
  const greg_t* g = uc->uc_mcontext.gregs;
  c->ContextFlags = CONTEXT_FULL | CONTEXT_SEGMENTS;
  c->Rax = static_cast<DWORD64>(g[REG_RAX]);
  c->Rcx = static_cast<DWORD64>(g[REG_RCX]);
  c->Rdx = static_cast<DWORD64>(g[REG_RDX]);
  c->Rbx = static_cast<DWORD64>(g[REG_RBX]);
  c->Rsp = static_cast<DWORD64>(g[REG_RSP]);
  c->Rbp = static_cast<DWORD64>(g[REG_RBP]);
  c->Rsi = static_cast<DWORD64>(g[REG_RSI]);
  c->Rdi = static_cast<DWORD64>(g[REG_RDI]);
  c->R8 = static_cast<DWORD64>(g[REG_R8]);
  c->R9 = static_cast<DWORD64>(g[REG_R9]);
  c->R10 = static_cast<DWORD64>(g[REG_R10]);
  c->R11 = static_cast<DWORD64>(g[REG_R11]);
  c->R12 = static_cast<DWORD64>(g[REG_R12]);
  c->R13 = static_cast<DWORD64>(g[REG_R13]);
  c->R14 = static_cast<DWORD64>(g[REG_R14]);
  c->R15 = static_cast<DWORD64>(g[REG_R15]);
  c->Rip = static_cast<DWORD64>(g[REG_RIP]);
  c->EFlags = static_cast<DWORD>(g[REG_EFL]);
  // cs, gs, fs and (when the kernel saved it) ss, 16 bits each.
  auto segments = static_cast<std::uint64_t>(g[REG_CSGSFS]);
  c->SegCs = static_cast<WORD>(segments & 0xFFFF);
  c->SegGs = static_cast<WORD>((segments >> 16) & 0xFFFF);
  c->SegFs = static_cast<WORD>((segments >> 32) & 0xFFFF);
  constexpr unsigned long kSigcontextSs = 0x2;
  // The top 16 bits are used only when the kernel marked SS as saved in uc_flags; otherwise a
  // fixed selector is filled in.
  c->SegSs = (uc->uc_flags & kSigcontextSs) != 0 ? static_cast<WORD>(segments >> 48) : 0x2B;
  if (uc->uc_mcontext.fpregs != nullptr) {
    // The sizes must match so the memcpy moves the whole FXSAVE image one-to-one in both
    // directions.
    static_assert(sizeof(XMM_SAVE_AREA32) == sizeof(*uc->uc_mcontext.fpregs), "FXSAVE image");
    std::memcpy(&c->FltSave, uc->uc_mcontext.fpregs, sizeof(c->FltSave));
    c->MxCsr = c->FltSave.MxCsr;
  }
}

// Segment registers are not written back, so the interrupted code keeps its own.
void crash::ContextToUcontext(const CONTEXT& c, ucontext_t* uc) {
  greg_t* g = uc->uc_mcontext.gregs;
  g[REG_RAX] = static_cast<greg_t>(c.Rax);
  g[REG_RCX] = static_cast<greg_t>(c.Rcx);
  g[REG_RDX] = static_cast<greg_t>(c.Rdx);
  g[REG_RBX] = static_cast<greg_t>(c.Rbx);
  g[REG_RSP] = static_cast<greg_t>(c.Rsp);
  g[REG_RBP] = static_cast<greg_t>(c.Rbp);
  g[REG_RSI] = static_cast<greg_t>(c.Rsi);
  g[REG_RDI] = static_cast<greg_t>(c.Rdi);
  g[REG_R8] = static_cast<greg_t>(c.R8);
  g[REG_R9] = static_cast<greg_t>(c.R9);
  g[REG_R10] = static_cast<greg_t>(c.R10);
  g[REG_R11] = static_cast<greg_t>(c.R11);
  g[REG_R12] = static_cast<greg_t>(c.R12);
  g[REG_R13] = static_cast<greg_t>(c.R13);
  g[REG_R14] = static_cast<greg_t>(c.R14);
  g[REG_R15] = static_cast<greg_t>(c.R15);
  g[REG_RIP] = static_cast<greg_t>(c.Rip);
  g[REG_EFL] = static_cast<greg_t>(c.EFlags);
  if (uc->uc_mcontext.fpregs != nullptr) {
    std::memcpy(uc->uc_mcontext.fpregs, &c.FltSave, sizeof(c.FltSave));
  }
}

namespace {

void FillRecord(int sig, const siginfo_t* info, const ucontext_t* uc, CONTEXT* context,
                EXCEPTION_RECORD* record) {
  std::memset(record, 0, sizeof(*record));
  record->ExceptionCode = CodeFor(sig, info, uc);
  // INT 3 leaves Rip after the instruction; Windows reports the instruction.
  if (sig == SIGTRAP && info->si_code == SI_KERNEL) context->Rip -= 1;
  record->ExceptionAddress = reinterpret_cast<PVOID>(context->Rip);
  if ((sig == SIGSEGV || sig == SIGBUS) && info->si_code > 0) {
    auto error = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
    ULONG_PTR kind = 0;
    // The kind is read from the saved error bits. For example, 0x12 has 0x10 set and gives 8, 0x6
    // has 0x2 and gives 1, and 0x4 gives 0. SIGBUS keeps 0.
    if (sig == SIGSEGV) kind = (error & 0x10) != 0 ? 8 : ((error & 0x2) != 0 ? 1 : 0);
    record->NumberParameters = 2;
    record->ExceptionInformation[0] = kind;
    record->ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
  }
}

// Signals that do not come back by themselves when the handler returns:
// sent ones, and INT 3, which the processor has already stepped over.
bool MustResend(int sig, const siginfo_t* info) {
  // si_code <= 0 marks a signal sent by kill, tgkill or raise. SIGABRT from abort is sent that way
  // as well.
  return info->si_code <= 0 || sig == SIGTRAP || sig == SIGABRT;
}

void Deliver(int sig, const siginfo_t* info, const struct sigaction& disposition) {
  // The disposition goes in before any resend, so the resent signal reaches it and not
  // OnFatalSignal again.
  sigaction(sig, &disposition, nullptr);
  if (MustResend(sig, info)) syscall(SYS_tgkill, getpid(), crash::ThreadId(), sig);
  // Otherwise the faulting instruction runs again on return.
}

void DeliverDefault(int sig, const siginfo_t* info) {
  struct sigaction fallback;
  std::memset(&fallback, 0, sizeof(fallback));
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  Deliver(sig, info, fallback);
}

void OnFatalSignal(int sig, siginfo_t* info, void* uc_void) {
  // Every return path restores errno, because the calls below overwrite it under the interrupted
  // code.
  int saved_errno = errno;
  pid_t self = crash::ThreadId();
  // A fault inside a report step ends just that step.
  crash::AbandonActiveStep(self);
  crash::UnblockCrashSignals();

  pid_t expected = 0;
  // The first thread claims the report. On failure, expected holds the thread already reporting.
  if (!g_reporting_thread.compare_exchange_strong(expected, self)) {
    if (expected == self) {
      // A fault in the report outside any step, or handlers that pass the
      // signal around in a circle: end the way the system would.
      DeliverDefault(sig, info);
      errno = saved_errno;
      return;
    }
    // Another thread reports; its report ends the process. Should it resume
    // instead, this fault is raised again.
    while (g_reporting_thread.load() != 0) {
      timespec pause{0, 20 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    if (MustResend(sig, info)) syscall(SYS_tgkill, getpid(), self, sig);
    errno = saved_errno;
    return;
  }

  LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
  // The claim is dropped before delivery so that a previous handler which resumes the thread
  // leaves no stale owner.
  if (filter == nullptr) {
    g_reporting_thread.store(0);
    Deliver(sig, info, g_previous[sig]);
    errno = saved_errno;
    return;
  }

  auto* uc = static_cast<ucontext_t*>(uc_void);
  CONTEXT context;
  EXCEPTION_RECORD record;
  crash::ContextFromUcontext(uc, &context);
  FillRecord(sig, info, uc, &context, &record);
  EXCEPTION_POINTERS pointers{&record, &context};

  MessageBoxSetSignalSafeThread(self);
  LONG verdict = filter(&pointers);
  MessageBoxSetSignalSafeThread(0);

  if (verdict == EXCEPTION_CONTINUE_EXECUTION) {
    // The filter may have edited context, and those edits become the registers the thread resumes
    // with.
    crash::ContextToUcontext(context, uc);
    SetCrashHeapTrusted(true);
    g_reporting_thread.store(0);
    errno = saved_errno;
    return;
  }
  // The exit status is the code's low byte: EXCEPTION_ACCESS_VIOLATION, 0xC0000005, exits with 5.
  if (verdict == EXCEPTION_EXECUTE_HANDLER) _exit(static_cast<int>(record.ExceptionCode & 0xFF));
  // Clearing the dumpable flag stops the kernel writing a core file when the default action ends
  // the process.
  if ((g_error_mode.load() & SEM_NOGPFAULTERRORBOX) != 0) prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  Deliver(sig, info, g_previous[sig]);
  errno = saved_errno;
}

}  // namespace

// Returns the mode it replaces in one atomic step.
UINT SetErrorMode(UINT mode) { return g_error_mode.exchange(mode); }

UINT GetErrorMode() { return g_error_mode.load(); }

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  std::lock_guard<std::mutex> lock(g_install_mutex);
  // The filter is stored before the handlers go in, so a signal right after installation already
  // finds it.
  LPTOP_LEVEL_EXCEPTION_FILTER previous = g_filter.exchange(filter);
  if (filter != nullptr) {
    PrepareThreadForCrashReports();
    InstallHandlers();
  } else {
    RestoreHandlers();
  }
  return previous;
}

