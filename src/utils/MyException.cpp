#include "utils/MyException.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>

#include "log/loguru2.h"
#include "utils/AppConfig.h"
#include "utils/ExeDir.h"
#include "utils/TextConvert.h"
#include "win32/base/local_time.h"
#include "win32/base/module.h"
#include "win32/base/posix_io.h"
#include "win32/base/utf8.h"
#include "win32/crash/crash_step.h"
#include "win32/crash/dbghelp.h"
#include "win32/crash/memory.h"
#include "win32/dialog/message_box.h"

// The report runs inside the crash handler, possibly with the heap or a lock
// of the process broken (a crash inside malloc, or inside the logger's
// record). Everything that allocates or locks (the logger, the settings
// object, the module path helpers, the symbol reader) runs as a crash step:
// it is abandoned after a fault or a timeout, and once one has failed the
// rest of them are skipped and plain system calls take over (the folder from
// /proc/self/exe, the local time from the offset kept at installation). The
// dump, "EXCEP.LOG" and the message box need no heap at all.

namespace {

constexpr size_t kPathCapacity = 4096;
constexpr size_t kCallStackLimit = 9216;
constexpr size_t kModulePathBytes = 1024;
constexpr DWORD kMaxSymbolName = 512;
constexpr size_t kRecordCapacity = 12 * 1024;
constexpr size_t kDetailsCapacity = 100 * 1024;

// Time limits of the crash steps, in seconds. The symbol reader may have to
// read a lot of debug information.
constexpr unsigned kQuickStepSeconds = 5;
constexpr unsigned kDumpSeconds = 60;
constexpr unsigned kSymbolSeconds = 30;

const char kExceptionLogName[] = "EXCEP.LOG";
const char kRecordFormat[] =
    "[%d-%d-%d %02d:%02d:%02d] [exception]:code=0x%08x,addr=0x%08lx \r\n[err_msg]:%s \r\n"
    "[call stack]:\r\n%s\r\n\r\n";
const char kDetailsFormat[] = "code=0x%08x,addr=0x%08lx \r\n\r\n%s \r\n\r\n%s";

struct ExceptionName {
  DWORD code;
  const char* format;
};

const ExceptionName kExceptionNames[] = {
    {0x80000001, "(0x%08x)由Virtual Alloc建立起来的属性页冲突"},
    {0x80000003, "(0x%08x)调试时中断(INT 3)"},
    {0x80000004, "(0x%08x)单步调试状态(INT 1)"},
    {0xC0000005, "(0x%08x)非法内存操作"},
    {0xC0000025, "(0x%08x)不可持续异常"},
    {0xC0000026, "(0x%08x)在异常处理过程中系统使用的代码"},
    {0xC0000094, "(0x%08x)除数为0"},
    {0xC00000FD, "(0x%08x)堆栈溢出"},
};
const char kOtherException[] = "(0x%08x)其它异常";

LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
CrashReportCallback g_reportCallback = nullptr;
// Local time minus UTC, kept for reports that cannot use the time zone code.
long g_utcOffsetSeconds = 0;

void KeepUtcOffset() {
  tzset();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) != nullptr) g_utcOffsetSeconds = local.tm_gmtoff;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long long days, int* year, int* month, int* day) {
  days += 719468;
  long long era = (days >= 0 ? days : days - 146096) / 146097;
  long long doe = days - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

void CrashLocalTime(SYSTEMTIME* time) {
  if (RunCrashStep(true, kQuickStepSeconds, [time] { GetLocalTime(time); })) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  long long local = static_cast<long long>(now.tv_sec) + g_utcOffsetSeconds;
  long long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  long long seconds = local - days * 86400;
  int year = 0, month = 0, day = 0;
  CivilFromDays(days, &year, &month, &day);
  time->wYear = static_cast<WORD>(year);
  time->wMonth = static_cast<WORD>(month);
  time->wDay = static_cast<WORD>(day);
  time->wDayOfWeek = static_cast<WORD>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
  time->wHour = static_cast<WORD>(seconds / 3600);
  time->wMinute = static_cast<WORD>(seconds / 60 % 60);
  time->wSecond = static_cast<WORD>(seconds % 60);
  time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

// The executable's folder with plain system calls.
void ExeFolderSignalSafe(char* folder, size_t size) {
  folder[0] = '\0';
  if (GetModuleFileNameExA(GetCurrentProcess(), nullptr, folder, static_cast<DWORD>(size)) == 0) {
    return;
  }
  char* slash = std::strrchr(folder, '/');
  if (slash != nullptr) *slash = '\0';
}

// Appends to the call stack, cut at the buffer's end.
void AppendToCallStack(CrashReport* report, const char* text) {
  size_t used = std::strlen(report->callStack);
  if (used + 1 < sizeof(report->callStack)) {
    std::snprintf(report->callStack + used, sizeof(report->callStack) - used, "%s", text);
  }
}

bool CallStackFull(const CrashReport& report) {
  return std::strlen(report.callStack) > kCallStackLimit;
}

void AppendCallStack(EXCEPTION_POINTERS* pointers, CrashReport* report) {
  HANDLE process = GetCurrentProcess();
  if (!SymInitialize(process, nullptr, TRUE)) return;
  CONTEXT context = *pointers->ContextRecord;
  STACKFRAME frame;
  std::memset(&frame, 0, sizeof(frame));
  frame.AddrPC.Offset = context.Rip;
  frame.AddrPC.Mode = AddrModeFlat;
  frame.AddrFrame.Offset = context.Rbp;
  frame.AddrFrame.Mode = AddrModeFlat;
  frame.AddrStack.Offset = context.Rsp;
  frame.AddrStack.Mode = AddrModeFlat;
  alignas(IMAGEHLP_SYMBOL) char symbolBuffer[sizeof(IMAGEHLP_SYMBOL) + kMaxSymbolName];
  auto* symbol = reinterpret_cast<IMAGEHLP_SYMBOL*>(symbolBuffer);
  int number = 0;
  while (StackWalk(IMAGE_FILE_MACHINE_AMD64, process, GetCurrentThread(), &frame, &context,
                   nullptr, SymFunctionTableAccess, SymGetModuleBase, nullptr) &&
         frame.AddrFrame.Offset != 0) {
    std::memset(symbolBuffer, 0, sizeof(symbolBuffer));
    symbol->SizeOfStruct = sizeof(IMAGEHLP_SYMBOL);
    symbol->MaxNameLength = kMaxSymbolName;
    DWORD64 displacement = 0;
    if (SymGetSymFromAddr(process, frame.AddrPC.Offset, &displacement, symbol)) {
      ++number;
      char entry[kMaxSymbolName + 32];
      std::snprintf(entry, sizeof(entry), "\r\n~%3d : %s()", number, symbol->Name);
      AppendToCallStack(report, entry);
      if (CallStackFull(*report)) break;
    }
    IMAGEHLP_LINE line;
    std::memset(&line, 0, sizeof(line));
    line.SizeOfStruct = sizeof(line);
    DWORD lineDisplacement = 0;
    if (SymGetLineFromAddr(process, frame.AddrPC.Offset, &lineDisplacement, &line)) {
      char entry[kPathCapacity + 32];
      std::snprintf(entry, sizeof(entry), " ---> %s (%d)", line.FileName,
                    static_cast<int>(line.LineNumber));
      AppendToCallStack(report, entry);
      if (CallStackFull(*report)) break;
    }
  }
  SymCleanup(process);
}

// Crash files are the user's alone: a dump holds the process's memory, the
// session's token with it. A file that an earlier run left readable (the
// dump name repeats within a second) is made private before it is written.
void KeepPrivate(int fd) { fchmod(fd, 0600); }

// Appends `text` to `path` as a text-mode file would, with one difference:
// every line feed is stored as CR LF once, so the record's own CR LF stays
// CR LF instead of becoming CR CR LF.
void AppendTextFile(const char* path, const char* text) {
  static char translated[kRecordCapacity * 2];
  size_t n = 0;
  char previous = '\0';
  for (const char* p = text; *p != '\0' && n + 2 < sizeof(translated); ++p) {
    if (*p == '\n' && previous != '\r') translated[n++] = '\r';
    translated[n++] = *p;
    previous = *p;
  }
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  KeepPrivate(fd);
  win32::WriteAll(fd, translated, n);
  close(fd);
}

}  // namespace

void GetExceptionMessage(DWORD code, char* message, size_t size) {
  const char* format = kOtherException;
  for (const ExceptionName& name : kExceptionNames) {
    if (name.code == code) format = name.format;
  }
  std::snprintf(message, size, format, code);
}

int InstallCrashHandler() {
  if (g_previousFilter != nullptr) return -1;
  KeepUtcOffset();
  SetErrorMode(SEM_NOGPFAULTERRORBOX);
  g_previousFilter = SetUnhandledExceptionFilter(UnhandledExceptionHandler);
  g_reportCallback = WriteCrashLog;
  return 0;
}

int UninstallCrashHandler() {
  if (g_previousFilter != nullptr) {
    SetErrorMode(0);
    SetUnhandledExceptionFilter(g_previousFilter);
    g_previousFilter = nullptr;
    g_reportCallback = nullptr;
  }
  return 0;
}

LONG WINAPI UnhandledExceptionHandler(EXCEPTION_POINTERS* pointers) {
  return on_exception(pointers);
}

LONG on_exception(EXCEPTION_POINTERS* pointers) {
  RunCrashStep(true, kQuickStepSeconds, [] { QLOG_A(LOG_LEVEL_INFO, "on_exception"); });

  SYSTEMTIME now;
  CrashLocalTime(&now);
  static wchar_t dumpPath[kPathCapacity];
  static wchar_t exeDir[kPathCapacity];
  exeDir[0] = L'\0';
  RunCrashStep(true, kQuickStepSeconds, [] {
    std::wstring dir = GetExeDirW();
    std::wcsncpy(exeDir, dir.c_str(), kPathCapacity - 1);
    exeDir[kPathCapacity - 1] = L'\0';
  });
  if (exeDir[0] == L'\0') {
    char folder[kPathCapacity];
    ExeFolderSignalSafe(folder, sizeof(folder));
    win32::Utf8ToWideBuffer(folder, exeDir, kPathCapacity);
  }
  std::swprintf(dumpPath, kPathCapacity, L"%ls/%04d%02d%02d_%02d%02d%02d.dmp", exeDir, now.wYear,
                now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
  RunCrashStep(true, kQuickStepSeconds, [] { QLOG_W(LOG_LEVEL_INFO, L"dmp path:%ls", dumpPath); });

  RunCrashStep(false, kDumpSeconds, [pointers] { WriteMiniDump(pointers, dumpPath); });

  CrashReport report;
  std::memset(&report, 0, sizeof(report));
  report.code = pointers->ExceptionRecord->ExceptionCode;
  report.address = reinterpret_cast<ULONG_PTR>(pointers->ExceptionRecord->ExceptionAddress);
  GetExceptionMessage(report.code, report.message, sizeof(report.message));

  MEMORY_BASIC_INFORMATION memory;
  if (VirtualQuery(reinterpret_cast<const void*>(pointers->ContextRecord->Rip), &memory,
                   sizeof(memory)) != 0) {
    GetModuleFileNameExA(GetCurrentProcess(), static_cast<HMODULE>(memory.AllocationBase),
                         report.callStack, kModulePathBytes);
  }
  // An abandoned walk keeps the lines it has appended.
  RunCrashStep(true, kSymbolSeconds, [pointers, &report] { AppendCallStack(pointers, &report); });

  CrashReportCallback callback = g_reportCallback;
  if (callback != nullptr) {
    callback(report);
  } else {
    ShowCrashDetails(report);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

BOOL WriteMiniDump(EXCEPTION_POINTERS* pointers, const wchar_t* path) {
  char narrow[kPathCapacity * 4];
  win32::WideToUtf8Buffer(path, narrow, sizeof(narrow));
  int fd = open(narrow, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return FALSE;
  KeepPrivate(fd);
  MINIDUMP_EXCEPTION_INFORMATION exception;
  exception.ThreadId = GetCurrentThreadId();
  exception.ExceptionPointers = pointers;
  exception.ClientPointers = FALSE;
  MINIDUMP_CALLBACK_INFORMATION callback;
  callback.CallbackRoutine = MiniDumpCallback;
  callback.CallbackParam = nullptr;
  BOOL ok = MiniDumpWriteDump(
      GetCurrentProcess(), GetCurrentProcessId(), MiniDumpFileHandle(fd),
      static_cast<MINIDUMP_TYPE>(MiniDumpScanMemory | MiniDumpWithIndirectlyReferencedMemory),
      &exception, nullptr, &callback);
  close(fd);
  return ok;
}

BOOL CALLBACK MiniDumpCallback(PVOID, const PMINIDUMP_CALLBACK_INPUT input,
                               PMINIDUMP_CALLBACK_OUTPUT output) {
  if (input == nullptr || output == nullptr) return FALSE;
  switch (input->CallbackType) {
    case ModuleCallback:
      if ((output->ModuleWriteFlags & ModuleReferencedByMemory) == 0) {
        output->ModuleWriteFlags &= ~static_cast<ULONG>(ModuleWriteModule);
      }
      return TRUE;
    case ThreadCallback:
    case ThreadExCallback:
    case IncludeThreadCallback:
    case IncludeModuleCallback:
      return TRUE;
    default:
      return FALSE;
  }
}

int WriteCrashLog(const CrashReport& report) {
  char folder[kPathCapacity];
  folder[0] = '\0';
  RunCrashStep(true, kQuickStepSeconds, [&folder] {
    wchar_t path[kPathCapacity] = {};
    GetModuleFileNameW(AppConfig::Instance()->instance, path, kPathCapacity);
    std::string narrow = WideToUtf8(path);
    size_t cut = narrow.rfind('/');
    if (cut != std::string::npos && cut < sizeof(folder)) {
      std::memcpy(folder, narrow.data(), cut);
      folder[cut] = '\0';
    }
  });
  if (folder[0] == '\0') ExeFolderSignalSafe(folder, sizeof(folder));

  SYSTEMTIME now;
  CrashLocalTime(&now);
  char logPath[kPathCapacity + sizeof(kExceptionLogName) + 1];
  std::snprintf(logPath, sizeof(logPath), "%s/%s", folder, kExceptionLogName);
  char record[kRecordCapacity];
  std::snprintf(record, sizeof(record), kRecordFormat, now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond, report.code, static_cast<unsigned long>(report.address),
                report.message, report.callStack);
  AppendTextFile(logPath, record);

  MessageBoxW(nullptr, L"系统发生内部错误，程序即将关闭，请重新进入!", L"内部错误", MB_OK);
  return 0;
}

int ShowCrashDetails(const CrashReport& report) {
  // Static: the report runs once at a time and the stack may be short.
  static char details[kDetailsCapacity];
  std::snprintf(details, sizeof(details), kDetailsFormat, report.code,
                static_cast<unsigned long>(report.address), report.message, report.callStack);
  MessageBoxA(nullptr, details, "exception", MB_OK);
  return 0;
}
