// MiniDumpWriteDump for the current process, in the minidump file format:
// a header ("MDMP"), a stream directory and the streams
//   ThreadListStream   the reporting thread, and every other thread that
//                      answers a register snapshot within a short time, each
//                      with its x86-64 CONTEXT and stack memory
//   ModuleListStream   the ELF files mapped in /proc/self/maps (UTF-16 names)
//   MemoryListStream   thread stacks, the bytes around the faulting
//                      instruction and, with MiniDumpWithIndirectlyReferencedMemory,
//                      memory that stack values point to
//   ExceptionStream    code, address, parameters and the thread's context
//   SystemInfoStream   AMD64, processor count, CPUID, kernel version
//   MiscInfoStream     the process id
// plus any user streams. Written with async-signal-safe calls only (static
// buffers, one dump at a time), so it may run inside a crash handler.
#pragma once

#include "win32/base/win_types.h"
#include "win32/crash/exception.h"

using RVA = ULONG32;
using HRESULT = LONG;

constexpr ULONG32 MINIDUMP_SIGNATURE = 0x504D444D;  // "MDMP"
constexpr ULONG32 MINIDUMP_VERSION = 42899;

enum MINIDUMP_STREAM_TYPE : ULONG32 {
  UnusedStream = 0,
  ThreadListStream = 3,
  ModuleListStream = 4,
  MemoryListStream = 5,
  ExceptionStream = 6,
  SystemInfoStream = 7,
  MiscInfoStream = 15,
};

enum MINIDUMP_TYPE : ULONG32 {
  MiniDumpNormal = 0x0,
  MiniDumpWithDataSegs = 0x1,
  MiniDumpWithFullMemory = 0x2,
  MiniDumpWithHandleData = 0x4,
  MiniDumpFilterMemory = 0x8,
  MiniDumpScanMemory = 0x10,
  MiniDumpWithUnloadedModules = 0x20,
  MiniDumpWithIndirectlyReferencedMemory = 0x40,
};

#pragma pack(push, 4)

struct MINIDUMP_LOCATION_DESCRIPTOR {
  ULONG32 DataSize;
  RVA Rva;
};

struct MINIDUMP_MEMORY_DESCRIPTOR {
  ULONG64 StartOfMemoryRange;
  MINIDUMP_LOCATION_DESCRIPTOR Memory;
};

struct MINIDUMP_HEADER {
  ULONG32 Signature;
  ULONG32 Version;  // MINIDUMP_VERSION in the low word
  ULONG32 NumberOfStreams;
  RVA StreamDirectoryRva;
  ULONG32 CheckSum;
  ULONG32 TimeDateStamp;
  ULONG64 Flags;  // the MINIDUMP_TYPE
};

struct MINIDUMP_DIRECTORY {
  ULONG32 StreamType;
  MINIDUMP_LOCATION_DESCRIPTOR Location;
};

struct MINIDUMP_THREAD {
  ULONG32 ThreadId;
  ULONG32 SuspendCount;
  ULONG32 PriorityClass;
  ULONG32 Priority;
  ULONG64 Teb;
  MINIDUMP_MEMORY_DESCRIPTOR Stack;
  MINIDUMP_LOCATION_DESCRIPTOR ThreadContext;
};

// VS_FIXEDFILEINFO's layout; always zero here (ELF files carry no version).
struct MINIDUMP_FIXED_FILE_INFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

struct MINIDUMP_MODULE {
  ULONG64 BaseOfImage;
  ULONG32 SizeOfImage;
  ULONG32 CheckSum;
  ULONG32 TimeDateStamp;
  RVA ModuleNameRva;  // a MINIDUMP_STRING
  MINIDUMP_FIXED_FILE_INFO VersionInfo;
  MINIDUMP_LOCATION_DESCRIPTOR CvRecord;
  MINIDUMP_LOCATION_DESCRIPTOR MiscRecord;
  ULONG64 Reserved0;
  ULONG64 Reserved1;
};

struct MINIDUMP_EXCEPTION {
  ULONG32 ExceptionCode;
  ULONG32 ExceptionFlags;
  ULONG64 ExceptionRecord;
  ULONG64 ExceptionAddress;
  ULONG32 NumberParameters;
  ULONG32 __unusedAlignment;
  ULONG64 ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};

struct MINIDUMP_EXCEPTION_STREAM {
  ULONG32 ThreadId;
  ULONG32 __alignment;
  MINIDUMP_EXCEPTION ExceptionRecord;
  MINIDUMP_LOCATION_DESCRIPTOR ThreadContext;
};

struct MINIDUMP_SYSTEM_INFO {
  USHORT ProcessorArchitecture;  // 9 = AMD64
  USHORT ProcessorLevel;
  USHORT ProcessorRevision;
  UCHAR NumberOfProcessors;
  UCHAR ProductType;
  ULONG32 MajorVersion;
  ULONG32 MinorVersion;
  ULONG32 BuildNumber;
  ULONG32 PlatformId;  // 0x8201 = Linux
  RVA CSDVersionRva;   // a MINIDUMP_STRING: the kernel's uname
  USHORT SuiteMask;
  USHORT Reserved2;
  struct {
    ULONG32 VendorId[3];
    ULONG32 VersionInformation;
    ULONG32 FeatureInformation;
    ULONG32 AMDExtendedCpuFeatures;
  } Cpu;
};

struct MINIDUMP_MISC_INFO {
  ULONG32 SizeOfInfo;
  ULONG32 Flags1;  // MINIDUMP_MISC1_PROCESS_ID
  ULONG32 ProcessId;
  ULONG32 ProcessCreateTime;
  ULONG32 ProcessUserTime;
  ULONG32 ProcessKernelTime;
};

#pragma pack(pop)

static_assert(sizeof(MINIDUMP_HEADER) == 32, "minidump layout");
static_assert(sizeof(MINIDUMP_DIRECTORY) == 12, "minidump layout");
static_assert(sizeof(MINIDUMP_THREAD) == 48, "minidump layout");
static_assert(sizeof(MINIDUMP_MODULE) == 108, "minidump layout");
static_assert(sizeof(MINIDUMP_MEMORY_DESCRIPTOR) == 16, "minidump layout");
static_assert(sizeof(MINIDUMP_EXCEPTION_STREAM) == 168, "minidump layout");
static_assert(sizeof(MINIDUMP_SYSTEM_INFO) == 56, "minidump layout");
static_assert(sizeof(MINIDUMP_MISC_INFO) == 24, "minidump layout");

constexpr USHORT PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr ULONG32 MINIDUMP_PLATFORM_LINUX = 0x8201;
constexpr ULONG32 MINIDUMP_MISC1_PROCESS_ID = 0x1;

// --- the filter callback --------------------------------------------------

enum MINIDUMP_CALLBACK_TYPE : ULONG {
  ModuleCallback = 0,
  ThreadCallback = 1,
  ThreadExCallback = 2,
  IncludeThreadCallback = 3,
  IncludeModuleCallback = 4,
  MemoryCallback = 5,
  CancelCallback = 6,
};

enum MODULE_WRITE_FLAGS : ULONG {
  ModuleWriteModule = 0x0001,
  ModuleWriteDataSeg = 0x0002,
  ModuleWriteMiscRecord = 0x0004,
  ModuleWriteCvRecord = 0x0008,
  ModuleReferencedByMemory = 0x0010,
  ModuleWriteTlsData = 0x0020,
  ModuleWriteCodeSegs = 0x0040,
};

enum THREAD_WRITE_FLAGS : ULONG {
  ThreadWriteThread = 0x0001,
  ThreadWriteStack = 0x0002,
  ThreadWriteContext = 0x0004,
  ThreadWriteBackingStore = 0x0008,
  ThreadWriteInstructionWindow = 0x0010,
  ThreadWriteThreadData = 0x0020,
  ThreadWriteThreadInfo = 0x0040,
};

struct MINIDUMP_THREAD_CALLBACK {
  ULONG ThreadId;
  HANDLE ThreadHandle;
  CONTEXT Context;
  ULONG SizeOfContext;
  ULONG64 StackBase;  // highest address of the stack
  ULONG64 StackEnd;   // lowest address that is saved
};

struct MINIDUMP_THREAD_EX_CALLBACK {
  ULONG ThreadId;
  HANDLE ThreadHandle;
  CONTEXT Context;
  ULONG SizeOfContext;
  ULONG64 StackBase;
  ULONG64 StackEnd;
  ULONG64 BackingStoreBase;
  ULONG64 BackingStoreEnd;
};

struct MINIDUMP_MODULE_CALLBACK {
  wchar_t* FullPath;
  ULONG64 BaseOfImage;
  ULONG SizeOfImage;
  ULONG CheckSum;
  ULONG TimeDateStamp;
  MINIDUMP_FIXED_FILE_INFO VersionInfo;
  PVOID CvRecord;
  ULONG SizeOfCvRecord;
  PVOID MiscRecord;
  ULONG SizeOfMiscRecord;
};

struct MINIDUMP_INCLUDE_THREAD_CALLBACK {
  ULONG ThreadId;
};

struct MINIDUMP_INCLUDE_MODULE_CALLBACK {
  ULONG64 BaseOfImage;
};

struct MINIDUMP_CALLBACK_INPUT {
  ULONG ProcessId;
  HANDLE ProcessHandle;
  ULONG CallbackType;
  union {
    HRESULT Status;
    MINIDUMP_THREAD_CALLBACK Thread;
    MINIDUMP_THREAD_EX_CALLBACK ThreadEx;
    MINIDUMP_MODULE_CALLBACK Module;
    MINIDUMP_INCLUDE_THREAD_CALLBACK IncludeThread;
    MINIDUMP_INCLUDE_MODULE_CALLBACK IncludeModule;
  };
};
using PMINIDUMP_CALLBACK_INPUT = MINIDUMP_CALLBACK_INPUT*;

struct MINIDUMP_CALLBACK_OUTPUT {
  union {
    ULONG ModuleWriteFlags;
    ULONG ThreadWriteFlags;
    ULONG SecondaryFlags;
  };
};
using PMINIDUMP_CALLBACK_OUTPUT = MINIDUMP_CALLBACK_OUTPUT*;

// Called with IncludeThreadCallback and IncludeModuleCallback (FALSE leaves
// the thread or module out), then ThreadCallback and ModuleCallback, whose
// output flags say what is written (FALSE leaves it out as well). With
// MiniDumpScanMemory a module that saved stack memory or a thread's
// registers point into gets ModuleReferencedByMemory. A module without
// ModuleWriteModule is not listed; a thread without ThreadWriteThread is not
// listed, without ThreadWriteStack or ThreadWriteContext it is listed
// without that part.
using MINIDUMP_CALLBACK_ROUTINE = BOOL(CALLBACK*)(PVOID param, PMINIDUMP_CALLBACK_INPUT input,
                                                 PMINIDUMP_CALLBACK_OUTPUT output);

struct MINIDUMP_CALLBACK_INFORMATION {
  MINIDUMP_CALLBACK_ROUTINE CallbackRoutine;
  PVOID CallbackParam;
};
using PMINIDUMP_CALLBACK_INFORMATION = MINIDUMP_CALLBACK_INFORMATION*;

struct MINIDUMP_EXCEPTION_INFORMATION {
  DWORD ThreadId;
  PEXCEPTION_POINTERS ExceptionPointers;
  BOOL ClientPointers;
};
using PMINIDUMP_EXCEPTION_INFORMATION = MINIDUMP_EXCEPTION_INFORMATION*;

struct MINIDUMP_USER_STREAM {
  ULONG32 Type;
  ULONG BufferSize;
  PVOID Buffer;
};

struct MINIDUMP_USER_STREAM_INFORMATION {
  ULONG UserStreamCount;
  MINIDUMP_USER_STREAM* UserStreamArray;
};
using PMINIDUMP_USER_STREAM_INFORMATION = MINIDUMP_USER_STREAM_INFORMATION*;

// A file handle for MiniDumpWriteDump: it carries an open file descriptor
// (the writer needs no allocation to reach it).
inline HANDLE MiniDumpFileHandle(int fd) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd) + 1);
}

// Writes the dump of the current process (`process_id` must be its id) to
// `file`, from offset 0. Without exception information the calling thread is
// dumped as it is now. FALSE when the file cannot be written or a dump is
// already being written.
BOOL MiniDumpWriteDump(HANDLE process, DWORD process_id, HANDLE file, MINIDUMP_TYPE type,
                       PMINIDUMP_EXCEPTION_INFORMATION exception,
                       PMINIDUMP_USER_STREAM_INFORMATION user_streams,
                       PMINIDUMP_CALLBACK_INFORMATION callback);
