// The seam between the renderer module and the program: the program's entry,
// provided by whatever links the module (the client, or a test harness).
// The module calls it once, from WebKit's extension initialiser, with
// argv = { "<client executable path>", "--type=renderer" }.
#pragma once

int QuorvexMain(int argc, char** argv);
