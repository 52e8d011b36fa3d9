// StackWalk64 over libunwind's local unwinder.
#define UNW_LOCAL_ONLY
#include <libunwind.h>
#include <ucontext.h>

#include <cstring>

#include "win32/crash/crash_internal.h"
#include "win32/crash/dbghelp.h"

namespace {

// The walk in progress. libunwind keeps a pointer to the register context,
// so it lives here too; one walk at a time, as with the debug help library.
unw_cursor_t g_cursor;
ucontext_t g_start;
_libc_fpstate g_start_fp;
const STACKFRAME64* g_walk_frame = nullptr;
DWORD64 g_last_sp = 0;
bool g_last_was_signal = false;
// A corrupt stack can make the unwinder go round in circles.
constexpr DWORD64 kMaxFrames = 1 << 20;

void ToUcontext(const CONTEXT& c, ucontext_t* uc) {
  std::memset(uc, 0, sizeof(*uc));
  uc->uc_mcontext.fpregs = &g_start_fp;
  crash::ContextToUcontext(c, uc);
}

DWORD64 Register(unw_regnum_t which) {
  unw_word_t value = 0;
  unw_get_reg(&g_cursor, which, &value);
  return static_cast<DWORD64>(value);
}

void SetAddress(ADDRESS64* address, DWORD64 offset) {
  address->Offset = offset;
  address->Segment = 0;
  address->Mode = AddrModeFlat;
}

void Describe(STACKFRAME64* frame, CONTEXT* context, bool caller) {
  DWORD64 ip = Register(UNW_REG_IP);
  DWORD64 sp = Register(UNW_REG_SP);
  DWORD64 cfa = Register(UNW_X86_64_CFA);
  // A caller's ip is a return address, which may already belong to the next
  // function (after a call that never returns); the call itself is one
  // byte back. A signal frame's ip is the interrupted instruction.
  SetAddress(&frame->AddrPC, caller && !g_last_was_signal ? ip - 1 : ip);
  SetAddress(&frame->AddrStack, sp);
  SetAddress(&frame->AddrFrame, cfa != 0 ? cfa : sp);
  SetAddress(&frame->AddrReturn, 0);
  frame->FuncTableEntry = nullptr;
  frame->Far = FALSE;
  frame->Virtual = FALSE;
  context->Rip = ip;
  context->Rsp = sp;
  context->Rbp = Register(UNW_X86_64_RBP);
  context->Rbx = Register(UNW_X86_64_RBX);
  context->R12 = Register(UNW_X86_64_R12);
  context->R13 = Register(UNW_X86_64_R13);
  context->R14 = Register(UNW_X86_64_R14);
  context->R15 = Register(UNW_X86_64_R15);
  g_last_sp = sp;
  g_last_was_signal = unw_is_signal_frame(&g_cursor) > 0;
}

}  // namespace

BOOL StackWalk64(DWORD machine, HANDLE, HANDLE, LPSTACKFRAME64 frame, PVOID context_record,
                 PREAD_PROCESS_MEMORY_ROUTINE64, PFUNCTION_TABLE_ACCESS_ROUTINE64,
                 PGET_MODULE_BASE_ROUTINE64, PTRANSLATE_ADDRESS_ROUTINE64) {
  if (machine != IMAGE_FILE_MACHINE_AMD64 || frame == nullptr || context_record == nullptr) {
    return FALSE;
  }
  auto* context = static_cast<CONTEXT*>(context_record);
  DWORD64& count = frame->Reserved[0];
  if (count == 0 || g_walk_frame != frame) {
    // A new walk starts with the frame of the context itself.
    ToUcontext(*context, &g_start);
    if (unw_init_local2(&g_cursor, &g_start, UNW_INIT_SIGNAL_FRAME) != 0) return FALSE;
    g_walk_frame = frame;
    g_last_was_signal = true;
    Describe(frame, context, false);
    count = 1;
    return context->Rip != 0 ? TRUE : FALSE;
  }
  if (count >= kMaxFrames) return FALSE;
  bool was_signal = g_last_was_signal;
  DWORD64 previous_sp = g_last_sp;
  if (unw_step(&g_cursor) <= 0) return FALSE;
  if (Register(UNW_REG_IP) == 0) return FALSE;
  // Callers live further up the stack, except across a signal frame.
  if (!was_signal && Register(UNW_REG_SP) <= previous_sp) return FALSE;
  Describe(frame, context, true);
  ++count;
  return TRUE;
}
