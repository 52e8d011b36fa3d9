// The start rules of the exam in the browser process, after the browser has
// started: the crash handler, the hardware log, the refusals and the camera
// list.
#pragma once

// The crash handler, as installed at every start.
void InstallProgramCrashHandler();

// Logs the hardware inventory, refuses a virtual machine, a remote desktop
// and running 360 programs (each with its message box), and logs the camera
// list. False when the start was refused. Exceptions go to the caller.
bool RunStartChecks();
