// crash_child <mode> [depth]
// Starts like the client (log folder beside the executable, logger, settings
// object, crash handler) and then crashes as `mode` says:
//   null          null pointer write
//   divide        integer division by zero
//   overflow      endless recursion (stack overflow)
//   abort         abort()
//   breakpoint    INT 3
//   double-free   the allocator finds a block freed twice and aborts
//   deep N        N nested frames, then a null write
//   stripped      a null write below a library frame that has no symbol
//   logger-locked a null write while this thread holds the day log's lock
//   thread        a null write on a second thread
//   thread-overflow  a stack overflow on a prepared second thread
//   request-overflow a stack overflow on a server request's own thread, in
//                 the handler of its reply (read from a local file)
//   camera-overflow  a stack overflow in the camera picture callback, on the
//                 streaming service's own thread
//   details       the handler installed twice and removed once, so that it
//                 runs without its report callback
// The lines marked "fault:" are the ones the tests expect in the report.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "api/BaseAPI.h"
#include "log/loguru2.h"
#include "nls_test_client.h"
#include "utils/AppConfig.h"
#include "utils/MyException.h"
#include "utils/TextConvert.h"
#include "win32/base/local_time.h"

extern "C" int StrippedEntry(int (*callback)(int), int value);

// Outside any namespace, so that the report names them plainly.
int* volatile g_null = nullptr;
volatile int g_zero = 0;
volatile int g_sink = 0;
volatile int g_never = -1;

#define CRASH_FRAME __attribute__((noinline, no_sanitize("address", "undefined")))

CRASH_FRAME void CrashNullWrite() {
  *g_null = 1;  // fault: null write
}

CRASH_FRAME void CrashDivide() {
  g_sink = 100 / g_zero;  // fault: divide
}

CRASH_FRAME int CrashRecurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == g_never) return 0;
  int below = CrashRecurse(depth + 1);
  return below + frame[0];
}

CRASH_FRAME void CrashAbort() {
  std::abort();  // fault: abort
}

CRASH_FRAME void CrashDoubleFree() {
  char* volatile block = static_cast<char*>(std::malloc(64));
  std::free(block);
  std::free(block);  // fault: double free
  g_sink = g_sink + 1;  // keeps this frame off a tail call
}

CRASH_FRAME void CrashBreakpoint() {
  __asm__ volatile("int3");  // fault: breakpoint
}

CRASH_FRAME int DeepFrame(int depth) {
  if (depth == 0) {
    CrashNullWrite();
  } else {
    DeepFrame(depth - 1);
  }
  return g_sink;
}

CRASH_FRAME int CrashFromCallback(int value) {
  *g_null = value;  // fault: callback
  return g_sink;
}

// A request whose reply handler never returns.
class RecursingRequest : public BaseAPI {
 public:
  int OnRawResponse(const std::string&, int) override { return CrashRecurse(0); }
};

void RecursingPicture(NlssServiceHandle, NlssChildHandle, NlssVideoFrame*) { g_sink = CrashRecurse(0); }

namespace {

void HoldDayLogLock() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::string path = loguru2::instance()->dayFilePath(now);
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) flock(fd, LOCK_EX);  // held until the process ends
}

std::string ExeDir() {
  char path[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string full(path, n > 0 ? static_cast<size_t>(n) : 0);
  return full.substr(0, full.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  // The locale the environment asks for, as the client's toolkit sets it.
  std::setlocale(LC_ALL, "");
  std::string dir = ExeDir();
  mkdir((dir + "/log").c_str(), 0755);
  loguru2::instance()->init(Utf8ToWide(dir), Utf8ToWide(dir + "/log"));
  AppConfig::Instance()->instance = nullptr;

  if (mode == "details") {
    // No filter was active before: the second installation keeps our own
    // handler as "previous", and removing it leaves that handler without
    // its report callback.
    InstallCrashHandler();
    InstallCrashHandler();
    UninstallCrashHandler();
    CrashNullWrite();
    return 1;
  }
  InstallCrashHandler();

  if (mode == "null") {
    CrashNullWrite();
  } else if (mode == "divide") {
    CrashDivide();
  } else if (mode == "overflow") {
    g_sink = CrashRecurse(0);
  } else if (mode == "abort") {
    CrashAbort();
  } else if (mode == "double-free") {
    CrashDoubleFree();
  } else if (mode == "breakpoint") {
    CrashBreakpoint();
  } else if (mode == "deep") {
    DeepFrame(argc > 2 ? std::atoi(argv[2]) : 10);
  } else if (mode == "stripped") {
    g_sink = StrippedEntry(CrashFromCallback, 1);
  } else if (mode == "logger-locked") {
    HoldDayLogLock();
    CrashNullWrite();
  } else if (mode == "thread") {
    std::thread([] { CrashNullWrite(); }).join();
  } else if (mode == "request-overflow") {
    const std::string reply = dir + "/reply.txt";
    FILE* file = std::fopen(reply.c_str(), "w");
    if (file == nullptr) return 3;
    std::fputs("reply", file);
    std::fclose(file);
    static RecursingRequest request;
    request.parseJson = false;
    request.SendAsync("file://" + reply, FormMap(), false, 0, ApiCallback());
    for (int i = 0; i < 600; ++i) usleep(100 * 1000);  // the request thread crashes
  } else if (mode == "camera-overflow") {
    setenv("QUORVEX_TEST_CAMERAS", "Overflow", 1);
    NlssServiceHandle service = nlstest::StartService("");
    NlssChildHandle camera = service ? nlstest::OpenCapturingCamera(service, "synthetic:Overflow", 0) : nullptr;
    if (camera == nullptr) return 3;
    Nlss_ChildVideoSetSoloPreviewCB(camera, RecursingPicture);
    Nlss_ChildVideoSwitchSoloPreview(camera, true);
    for (int i = 0; i < 600; ++i) usleep(100 * 1000);  // the service's thread crashes
  } else if (mode == "thread-overflow") {
    std::thread([] {
      PrepareThreadForCrashReports();
      g_sink = CrashRecurse(0);
    }).join();
  }
  std::fprintf(stderr, "crash_child: mode %s did not crash\n", mode.c_str());
  return 1;
}
