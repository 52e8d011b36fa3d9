// Pieces the crash handler's files share; not for other code.
#pragma once

#include <sys/types.h>
#include <ucontext.h>

#include "win32/crash/exception.h"

namespace crash {

// The kernel id of the calling thread (gettid).
pid_t ThreadId();

// When the calling thread runs a crash step, ends that step (siglongjmp back
// to RunCrashStepRaw); otherwise returns.
void AbandonActiveStep(pid_t thread);

// Blocks nothing of the fatal signals and the step timer's signal, so that
// a fault inside a step reaches the crash handler even when the handler
// that called us blocked them.
void UnblockCrashSignals();

// The x86-64 registers of a signal context as a CONTEXT (integer,
// control, segment and floating-point parts).
void ContextFromUcontext(const ucontext_t* uc, CONTEXT* context);

// The way back: integer and control registers, and the floating-point image
// when `uc` points at one. Segments stay as they are.
void ContextToUcontext(const CONTEXT& context, ucontext_t* uc);

}  // namespace crash
