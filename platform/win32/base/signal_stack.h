// The alternate signal stack a thread needs for its crash to be reported.
#pragma once

// Gives the calling thread an alternate signal stack of the crash handler's
// size, so that a stack overflow on it can still be reported (a thread
// without one overflows into a signal that cannot be delivered, and the
// process just ends). Released when the thread ends. Every thread the
// client starts calls it first; false when no stack could be set.
bool PrepareThreadForCrashReports();
