// Name lookups that take as long as a test wants: a lookup of a host under
// ".held.quorvex.test" waits while lookups are held and then fails as an
// unknown name, as one to a name server that answers late; every other
// name goes to the system's resolver. (The process's own getaddrinfo, which
// FFmpeg's TCP connect calls.)
#pragma once

namespace nlstest {

constexpr const char* kHeldHost = "push.held.quorvex.test";

void HoldLookups();
void ReleaseLookups();
bool LookupsHeld();
// Lookups of held names that have begun and not yet ended.
int HeldLookupsWaiting();

}  // namespace nlstest
