// The minidump writer. Everything it keeps lives in static storage and it
// calls only async-signal-safe functions (open/read/write/pwrite,
// process_vm_readv, and tgkill and nanosleep for the thread snapshot),
// because it runs inside the crash handler of a process whose heap may be
// broken.
#include "win32/crash/minidump.h"

#include <cpuid.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "win32/crash/crash_internal.h"
#include "win32/crash/dump_writer.h"
#include "win32/crash/proc_maps.h"
#include "win32/crash/thread_snapshot.h"

namespace {

// Caps on the static tables below; past each cap, further mappings, threads, ranges or modules are
// not recorded.
constexpr size_t kMaxMappings = 8192;
// Bytes shared by the path text of all mappings in g_paths.
constexpr size_t kPathPool = 1 << 20;
constexpr size_t kMaxThreads = 256;
constexpr size_t kMaxRanges = 8192;
constexpr size_t kMaxModules = 2048;
// Saved per thread, from the stack pointer up.
constexpr std::uintptr_t kMaxStackBytes = 1 << 20;
// The x86-64 ABI lets a function use 128 bytes below its stack pointer.
constexpr std::uintptr_t kRedZone = 128;
// Bytes saved on each side of Rip for a thread with ThreadWriteInstructionWindow, clipped to Rip's
// mapping.
constexpr std::uintptr_t kInstructionWindow = 256;
// Bytes saved around each address found in saved stack memory.
constexpr std::uintptr_t kReferencedBefore = 256;
constexpr std::uintptr_t kReferencedAfter = 768;
// Total bytes NoteReference may add around referenced addresses, 8 MiB; it is checked before each
// addition, so the sum can pass it by one range of at most kReferencedBefore + kReferencedAfter
// bytes.
constexpr std::uint64_t kMaxReferencedBytes = 8 << 20;
// 1,114,112 bytes: how far below a readable mapping a stray stack pointer may lie for FindStack to
// still take that mapping as its stack.
constexpr std::uintptr_t kStackReach = (1024 + 64) * 1024;

// One line of the process map; the path is not stored here but as path_length bytes at path_offset
// in g_paths, and has length 0 for anonymous mappings.
struct MapEntry {
  std::uintptr_t start;
  std::uintptr_t end;
  std::uint32_t path_offset;
  std::uint32_t path_length;
  bool read;
  bool write;
  bool exec;
};

// Per-thread state built in MiniDumpWriteDump: stack bounds from FindStack, flags and `included`
// from the callbacks, and context_rva once the CONTEXT is written.
struct ThreadSlot {
  pid_t tid;
  CONTEXT context;
  std::uintptr_t stack_low;
  std::uintptr_t stack_high;  // end of saved stack memory
  std::uintptr_t stack_top;   // end of the stack's mapping
  ULONG flags;
  RVA context_rva;
  bool included;
};

// A span of memory to save, [start, end); rva is its offset in the file, set only when its bytes
// are written.
struct Range {
  std::uintptr_t start;
  std::uintptr_t end;
  RVA rva;
};

// A run of adjacent mappings of one ELF file, [base, end); referenced is set by MarkModule and
// flags by the module callbacks, where 0 means unlisted.
struct ModuleEntry {
  std::uintptr_t base;
  std::uintptr_t end;
  std::uint32_t path_offset;
  std::uint32_t path_length;
  bool referenced;
  ULONG flags;
  RVA name_rva;
};

// Set for the whole of MiniDumpWriteDump so that a second, concurrent or nested call fails instead
// of sharing the static tables.
std::atomic<bool> g_busy{false};

MapEntry g_maps[kMaxMappings];
size_t g_map_count;
char g_paths[kPathPool];
size_t g_paths_used;

ThreadSlot g_threads[kMaxThreads];
size_t g_thread_count;

Range g_ranges[kMaxRanges];
size_t g_range_count;
std::uint64_t g_referenced_bytes;

ModuleEntry g_modules[kMaxModules];
size_t g_module_count;

wchar_t g_wide_path[PATH_MAX + 1];
// One input block reused for every callback; each caller fills the union member for its callback
// type just before Call.
MINIDUMP_CALLBACK_INPUT g_callback_input;
// 16 KiB buffer through which ScanSavedMemory reads stack memory.
std::uint64_t g_scan_chunk[2048];

// --- the memory map -----------------------------------------------------------

bool CollectMapping(const crash::Mapping& m, void*) {
  // Returns false once the table is full.
  if (g_map_count == kMaxMappings) return false;
  MapEntry& e = g_maps[g_map_count];
  e.start = m.start;
  e.end = m.end;
  e.read = m.read;
  e.write = m.write;
  e.exec = m.exec;
  e.path_offset = static_cast<std::uint32_t>(g_paths_used);
  size_t room = kPathPool - g_paths_used;
  // A path that does not fit in what is left of the pool is stored with length 0, so the mapping
  // looks anonymous and CollectModules will not make it a module.
  e.path_length = static_cast<std::uint32_t>(m.path_length < room ? m.path_length : 0);
  std::memcpy(g_paths + g_paths_used, m.path, e.path_length);
  g_paths_used += e.path_length;
  ++g_map_count;
  return true;
}

// The entry of `entries` (sorted, not overlapping) whose [first, end) holds
// `address`, or null.
template <class Entry>
Entry* FindRange(Entry* entries, size_t count, std::uintptr_t Entry::*first,
                 std::uintptr_t address) {
  // Binary search by address; `first` picks the member that starts an entry (start for mappings,
  // base for modules). It is only correct if entries are sorted by that member and do not overlap.
  size_t low = 0;
  size_t high = count;
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (entries[mid].end <= address) {
      low = mid + 1;
    } else if (entries[mid].*first > address) {
      high = mid;
    } else {
      return &entries[mid];
    }
  }
  return nullptr;
}

const MapEntry* FindMap(std::uintptr_t address) {
  return FindRange(g_maps, g_map_count, &MapEntry::start, address);
}

// The first mapping that starts above `address`.
const MapEntry* NextMap(std::uintptr_t address) {
  // Linear scan, so g_maps must be in ascending order for the first hit to be the lowest mapping
  // above `address`.
  for (size_t i = 0; i < g_map_count; ++i) {
    if (g_maps[i].start > address) return &g_maps[i];
  }
  return nullptr;
}

bool SamePath(const MapEntry& a, const MapEntry& b) {
  return a.path_length == b.path_length &&
         std::memcmp(g_paths + a.path_offset, g_paths + b.path_offset, a.path_length) == 0;
}

// --- threads --------------------------------------------------------------------

void FindStack(ThreadSlot* slot) {
  // Example: Rsp 0x7ffd1000 in a readable mapping [0x7ffc0000, 0x7ffe0000) gives low 0x7ffd0f80
  // (red zone included); the 0xf080 bytes to the end are under kMaxStackBytes, so stack_high is
  // the mapping's end.
  std::uintptr_t sp = static_cast<std::uintptr_t>(slot->context.Rsp);
  std::uintptr_t low = sp >= kRedZone ? sp - kRedZone : 0;
  const MapEntry* m = FindMap(sp);
  if (m == nullptr || !m->read) {
    // The stack pointer already left the stack (an overflow): save from the
    // stack's lowest page.
    m = NextMap(sp);
    // A stack pointer with no readable mapping above it within kStackReach gets all three bounds
    // 0, and AddRange later drops the empty range.
    if (m == nullptr || !m->read || m->start - sp > kStackReach) {
      slot->stack_low = slot->stack_high = slot->stack_top = 0;
      return;
    }
    low = m->start;
  }
  // Keeps the red zone from reaching below the mapping, which would make the range unreadable.
  if (low < m->start) low = m->start;
  slot->stack_low = low;
  slot->stack_top = m->end;
  // At most kMaxStackBytes are saved, counted up from low, so the part nearest the stack pointer
  // is the part kept.
  slot->stack_high = m->end - low > kMaxStackBytes ? low + kMaxStackBytes : m->end;
}

// --- memory ranges -----------------------------------------------------------

void AddRange(std::uintptr_t start, std::uintptr_t end) {
  // Empty or reversed ranges are ignored, and once the table is full new ranges are silently
  // dropped.
  if (end <= start || g_range_count == kMaxRanges) return;
  g_ranges[g_range_count++] = Range{start, end, 0};
}

// Sorts by start and joins ranges that overlap or touch: [0x1000,0x2000), [0x1800,0x3000) and
// [0x3000,0x3100) become [0x1000,0x3100). Each stack then lies inside exactly one merged range,
// which RangeHolding relies on.
void MergeRanges() {
  std::sort(g_ranges, g_ranges + g_range_count,
            [](const Range& a, const Range& b) { return a.start < b.start; });
  size_t out = 0;
  for (size_t i = 0; i < g_range_count; ++i) {
    if (out > 0 && g_ranges[i].start <= g_ranges[out - 1].end) {
      if (g_ranges[i].end > g_ranges[out - 1].end) g_ranges[out - 1].end = g_ranges[i].end;
    } else {
      g_ranges[out++] = g_ranges[i];
    }
  }
  g_range_count = out;
}

// Linear search; used after MergeRanges, when a stack's start finds the merged range that holds
// it.
const Range* RangeHolding(std::uintptr_t address) {
  for (size_t i = 0; i < g_range_count; ++i) {
    if (g_ranges[i].start <= address && address < g_ranges[i].end) return &g_ranges[i];
  }
  return nullptr;
}

bool InSavedStack(std::uintptr_t value) {
  for (size_t i = 0; i < g_thread_count; ++i) {
    const ThreadSlot& t = g_threads[i];
    // Only included threads count, so memory of a left-out thread's stack may still be saved as
    // referenced memory.
    if (t.included && value >= t.stack_low && value < t.stack_high) return true;
  }
  return false;
}

void MarkModule(std::uintptr_t value) {
  ModuleEntry* module = FindRange(g_modules, g_module_count, &ModuleEntry::base, value);
  if (module != nullptr) module->referenced = true;
}

void NoteReference(std::uintptr_t value, bool scan_modules, bool indirect) {
  // Values below 0x10000 are never treated as addresses; this also keeps value - kReferencedBefore
  // from wrapping below.
  if (value < 0x10000) return;
  if (scan_modules) MarkModule(value);
  // Values inside a saved stack need no extra range, as those bytes are already saved.
  if (!indirect || g_referenced_bytes >= kMaxReferencedBytes || InSavedStack(value)) return;
  const MapEntry* m = FindMap(value);
  // Only readable, non-executable mappings are saved this way.
  if (m == nullptr || !m->read || m->exec) return;
  // Example: value 0x10080 in mapping [0x10000, 0x11000) gives start 0x10000 (clipped, since
  // 0xff80 is below the mapping) and end 0x10380, 896 bytes.
  std::uintptr_t start = value - kReferencedBefore < m->start ? m->start : value - kReferencedBefore;
  std::uintptr_t end = m->end - value < kReferencedAfter ? m->end : value + kReferencedAfter;
  g_referenced_bytes += end - start;
  AddRange(start, end);
}

// Looks at every pointer-sized value of the saved stacks and every register.
void ScanSavedMemory(bool scan_modules, bool indirect) {
  // The scan adds ranges; the stacks themselves are the first ones.
  for (size_t i = 0; i < g_thread_count; ++i) {
    const ThreadSlot& t = g_threads[i];
    if (!t.included) continue;
    const CONTEXT& c = t.context;
    // Rsp is not in this list; the stack it points to is already saved.
    const DWORD64 registers[] = {c.Rax, c.Rbx, c.Rcx, c.Rdx, c.Rsi, c.Rdi, c.Rbp, c.R8,
                                 c.R9,  c.R10, c.R11, c.R12, c.R13, c.R14, c.R15, c.Rip};
    for (DWORD64 r : registers) NoteReference(static_cast<std::uintptr_t>(r), scan_modules, indirect);
    // Stack memory is scanned only for threads whose flags still ask for their stack.
    if ((t.flags & ThreadWriteStack) == 0) continue;
    // The start is rounded down to 8 bytes so every read value is a whole aligned word.
    for (std::uintptr_t at = t.stack_low & ~std::uintptr_t{7}; at < t.stack_high;
         at += sizeof(g_scan_chunk)) {
      std::uintptr_t size = t.stack_high - at < sizeof(g_scan_chunk) ? t.stack_high - at
                                                                      : sizeof(g_scan_chunk);
      // Whole words only; a tail shorter than 8 bytes is skipped, and a chunk that cannot be read
      // is skipped too.
      size &= ~std::uintptr_t{7};
      if (size == 0 || !crash::ReadMemory(at, g_scan_chunk, size)) continue;
      for (size_t k = 0; k < size / 8; ++k) NoteReference(g_scan_chunk[k], scan_modules, indirect);
    }
  }
}

// --- modules -------------------------------------------------------------------

void CollectModules() {
  // Walks the map once; each pass takes mapping i and every following mapping that starts where
  // the previous one ends and has the same path, then resumes after that run.
  for (size_t i = 0; i < g_map_count && g_module_count < kMaxModules;) {
    const MapEntry& first = g_maps[i];
    size_t j = i + 1;
    while (j < g_map_count && g_maps[j].start == g_maps[j - 1].end && SamePath(g_maps[j], first)) {
      ++j;
    }
    // A run becomes a module only if its path is absolute and an ELF image is found at its first
    // mapping; anonymous runs and other files are skipped. Modules are thus appended in address
    // order, as FindRange in MarkModule needs.
    if (first.path_length > 0 && g_paths[first.path_offset] == '/' &&
        crash::IsElfImageAt(first.start)) {
      ModuleEntry& m = g_modules[g_module_count++];
      m.base = first.start;
      m.end = g_maps[j - 1].end;
      m.path_offset = first.path_offset;
      m.path_length = first.path_length;
      m.referenced = false;
      m.flags = 0;
      m.name_rva = 0;
    }
    i = j;
  }
}

// Widens each UTF-8 code point to one wchar_t, keeping at most PATH_MAX of them. The result lives
// in one static buffer, so it holds only until the next call.
wchar_t* WidePath(const ModuleEntry& m) {
  size_t n = 0;
  win32::ForEachUtf8Char(g_paths + m.path_offset, m.path_length, [&n](char32_t c) {
    if (n < PATH_MAX) g_wide_path[n++] = static_cast<wchar_t>(c);
  });
  g_wide_path[n] = L'\0';
  return g_wide_path;
}

// --- the file -------------------------------------------------------------------

unsigned CountOnlineProcessors() {
  // The file lists CPU numbers as ranges, e.g. "0-3,8,10-11", which counts 4 + 1 + 2 = 7.
  int fd = open("/sys/devices/system/cpu/online", O_RDONLY | O_CLOEXEC);
  // Any failure to read, or a count of zero, reports one processor.
  if (fd < 0) return 1;
  char text[256];
  ssize_t n = read(fd, text, sizeof(text) - 1);
  close(fd);
  if (n <= 0) return 1;
  text[n] = '\0';
  unsigned count = 0;
  const char* p = text;
  while (*p >= '0' && *p <= '9') {
    unsigned first = 0;
    while (*p >= '0' && *p <= '9') first = first * 10 + static_cast<unsigned>(*p++ - '0');
    unsigned last = first;
    if (*p == '-') {
      ++p;
      last = 0;
      while (*p >= '0' && *p <= '9') last = last * 10 + static_cast<unsigned>(*p++ - '0');
    }
    // A range written backwards counts as one processor.
    count += last >= first ? last - first + 1 : 1;
    if (*p == ',') ++p;
  }
  return count == 0 ? 1 : count;
}

// Reads up to three dot-separated numbers; it stops at the first other character, so "12.3-rc"
// sets parts[0] = 12 and parts[1] = 3 and leaves parts[2] as the caller set it.
void ParseRelease(const char* release, ULONG32* parts) {
  const char* p = release;
  for (int i = 0; i < 3; ++i) {
    ULONG32 value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<ULONG32>(*p++ - '0');
    parts[i] = value;
    if (*p != '.') break;
    ++p;
  }
}

RVA WriteSystemInfo(crash::DumpWriter* w) {
  utsname names;
  std::memset(&names, 0, sizeof(names));
  uname(&names);
  // Room for four uname fields plus separators; each field is at most sizeof(sysname) bytes.
  char description[sizeof(names.sysname) * 4 + 4];
  size_t n = 0;
  for (const char* part : {names.sysname, names.release, names.version, names.machine}) {
    size_t len = std::strlen(part);
    if (n > 0) description[n++] = ' ';
    std::memcpy(description + n, part, len);
    n += len;
  }
  // The description string is written before the info block so its RVA is known when the block is
  // filled.
  RVA csd = w->Position();
  w->WriteString(description, n);
  w->Align(8);

  MINIDUMP_SYSTEM_INFO info;
  std::memset(&info, 0, sizeof(info));
  info.ProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  unsigned a = 0, b = 0, c = 0, d = 0;
  // CPUID leaf 0 returns the vendor text in EBX, EDX, ECX, in that order.
  if (__get_cpuid(0, &a, &b, &c, &d)) {
    info.Cpu.VendorId[0] = b;
    info.Cpu.VendorId[1] = d;
    info.Cpu.VendorId[2] = c;
  }
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    info.Cpu.VersionInformation = a;
    info.Cpu.FeatureInformation = d;
    // Example: EAX 0x000306C3 gives family 6 and model 0xC; family 6 takes the extended model 3,
    // so model is 0x3C, level 6 and revision 0x3C03 (model in the high byte, stepping in the low
    // byte).
    unsigned family = (a >> 8) & 0xF;
    unsigned model = (a >> 4) & 0xF;
    if (family == 0xF) family += (a >> 20) & 0xFF;
    if (family >= 6) model |= ((a >> 16) & 0xF) << 4;
    info.ProcessorLevel = static_cast<USHORT>(family);
    info.ProcessorRevision = static_cast<USHORT>((model << 8) | (a & 0xF));
  }
  if (__get_cpuid(0x80000001, &a, &b, &c, &d)) info.Cpu.AMDExtendedCpuFeatures = d;
  unsigned processors = CountOnlineProcessors();
  // NumberOfProcessors is one byte, so counts above 255 are capped.
  info.NumberOfProcessors = static_cast<UCHAR>(processors > 255 ? 255 : processors);
  info.ProductType = 1;  // a workstation
  ULONG32 version[3] = {0, 0, 0};
  ParseRelease(names.release, version);
  info.MajorVersion = version[0];
  info.MinorVersion = version[1];
  info.BuildNumber = version[2];
  info.PlatformId = MINIDUMP_PLATFORM_LINUX;
  info.CSDVersionRva = csd;
  RVA at = w->Position();
  w->Write(&info, sizeof(info));
  return at;
}

bool Call(PMINIDUMP_CALLBACK_INFORMATION callback, ULONG type,
          PMINIDUMP_CALLBACK_OUTPUT output) {
  // With no callback the call counts as accepted, so every thread and module is kept with its
  // default flags.
  if (callback == nullptr || callback->CallbackRoutine == nullptr) return true;
  g_callback_input.ProcessId = static_cast<ULONG>(getpid());
  g_callback_input.ProcessHandle = GetCurrentProcess();
  g_callback_input.CallbackType = type;
  return callback->CallbackRoutine(callback->CallbackParam, &g_callback_input, output) != FALSE;
}

// Only counts are reset; table entries are overwritten as they are filled again.
void Reset() {
  g_map_count = 0;
  g_paths_used = 0;
  g_thread_count = 0;
  g_range_count = 0;
  g_referenced_bytes = 0;
  g_module_count = 0;
}

}  // namespace

BOOL MiniDumpWriteDump(HANDLE, DWORD process_id, HANDLE file, MINIDUMP_TYPE type,
                       PMINIDUMP_EXCEPTION_INFORMATION exception,
                       PMINIDUMP_USER_STREAM_INFORMATION user_streams,
                       PMINIDUMP_CALLBACK_INFORMATION callback) {
  // Only the calling process can be dumped.
  if (process_id != static_cast<DWORD>(getpid())) return FALSE;
  // MiniDumpFileHandle stores fd + 1, so a null handle decodes to -1 and is refused.
  int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(file) - 1);
  if (fd < 0) return FALSE;
  bool expected = false;
  // No return follows between here and the end, so g_busy is always cleared again.
  if (!g_busy.compare_exchange_strong(expected, true)) return FALSE;
  Reset();
  crash::ForEachMapping(CollectMapping, nullptr);

  // Threads: the one the dump is about first.
  pid_t self = crash::ThreadId();
  // Slot 0 is the dump's subject; the instruction window and the exception stream both assume
  // index 0.
  ThreadSlot& first = g_threads[g_thread_count++];
  bool have_exception = exception != nullptr && exception->ExceptionPointers != nullptr &&
                        exception->ExceptionPointers->ContextRecord != nullptr;
  if (have_exception) {
    first.tid = static_cast<pid_t>(exception->ThreadId);
    first.context = *exception->ExceptionPointers->ContextRecord;
  } else {
    first.tid = self;
    ucontext_t now;
    getcontext(&now);
    crash::ContextFromUcontext(&now, &first.context);
  }
  // Static to keep this large array off the crashing thread's stack; kMaxThreads - 1 leaves room
  // for slot 0.
  static crash::ThreadRegisters others[kMaxThreads];
  size_t answered = crash::SnapshotOtherThreads(self, first.tid, others, kMaxThreads - 1);
  for (size_t i = 0; i < answered; ++i) {
    ThreadSlot& t = g_threads[g_thread_count++];
    t.tid = others[i].tid;
    t.context = others[i].context;
  }

  for (size_t i = 0; i < g_thread_count; ++i) {
    ThreadSlot& t = g_threads[i];
    FindStack(&t);
    t.context_rva = 0;
    // Defaults offered to the callbacks; ThreadCallback's output replaces them.
    t.flags = ThreadWriteThread | ThreadWriteStack | ThreadWriteContext;
    if (i == 0 && have_exception) t.flags |= ThreadWriteInstructionWindow;
    MINIDUMP_CALLBACK_OUTPUT out;
    std::memset(&out, 0, sizeof(out));
    g_callback_input.IncludeThread.ThreadId = static_cast<ULONG>(t.tid);
    t.included = Call(callback, IncludeThreadCallback, &out);
    if (!t.included) continue;
    MINIDUMP_THREAD_CALLBACK& input = g_callback_input.Thread;
    input.ThreadId = static_cast<ULONG>(t.tid);
    input.ThreadHandle = nullptr;
    input.Context = t.context;
    input.SizeOfContext = sizeof(CONTEXT);
    input.StackBase = t.stack_top;
    input.StackEnd = t.stack_low;
    out.ThreadWriteFlags = t.flags;
    // A thread stays in only if both callbacks accept it and ThreadWriteThread survives in the
    // returned flags.
    t.included = Call(callback, ThreadCallback, &out) && (out.ThreadWriteFlags & ThreadWriteThread);
    t.flags = out.ThreadWriteFlags;
  }

  // Memory: stacks and instruction windows, then what they point to.
  for (size_t i = 0; i < g_thread_count; ++i) {
    const ThreadSlot& t = g_threads[i];
    if (!t.included) continue;
    if (t.flags & ThreadWriteStack) AddRange(t.stack_low, t.stack_high);
    if (t.flags & ThreadWriteInstructionWindow) {
      auto ip = static_cast<std::uintptr_t>(t.context.Rip);
      const MapEntry* m = FindMap(ip);
      if (m != nullptr && m->read) {
        // The window is clipped to Rip's mapping on both sides, e.g. Rip 0x401010 in a mapping
        // starting at 0x401000 gives [0x401000, 0x401110).
        AddRange(ip - kInstructionWindow < m->start ? m->start : ip - kInstructionWindow,
                 m->end - ip < kInstructionWindow ? m->end : ip + kInstructionWindow);
      }
    }
  }
  // Modules must exist before the scan, which marks them, and all ranges must be added before
  // MergeRanges runs.
  CollectModules();
  ScanSavedMemory((type & MiniDumpScanMemory) != 0,
                  (type & MiniDumpWithIndirectlyReferencedMemory) != 0);
  MergeRanges();

  for (size_t i = 0; i < g_module_count; ++i) {
    ModuleEntry& m = g_modules[i];
    MINIDUMP_CALLBACK_OUTPUT out;
    std::memset(&out, 0, sizeof(out));
    g_callback_input.IncludeModule.BaseOfImage = m.base;
    // A module refused here keeps flags 0 from CollectModules and is not listed.
    if (!Call(callback, IncludeModuleCallback, &out)) continue;
    MINIDUMP_MODULE_CALLBACK& input = g_callback_input.Module;
    std::memset(&input, 0, sizeof(input));
    // FullPath points at the shared static buffer, valid only during this callback.
    input.FullPath = WidePath(m);
    input.BaseOfImage = m.base;
    input.SizeOfImage = static_cast<ULONG>(m.end - m.base);
    out.ModuleWriteFlags = ModuleWriteModule | ModuleWriteMiscRecord | ModuleWriteCvRecord;
    if ((type & MiniDumpScanMemory) && m.referenced) out.ModuleWriteFlags |= ModuleReferencedByMemory;
    // If ModuleCallback returns FALSE, flags stay 0 and the module is left out.
    if (Call(callback, ModuleCallback, &out)) m.flags = out.ModuleWriteFlags;
  }

  crash::DumpWriter w(fd);
  ULONG user_count = user_streams != nullptr ? user_streams->UserStreamCount : 0;
  // Five fixed streams (thread, module and memory lists, system and misc info) plus the exception
  // stream and user streams.
  ULONG32 stream_count = 5 + (have_exception ? 1 : 0) + user_count;
  MINIDUMP_DIRECTORY directory[6 + 64];
  // The directory holds 70 entries; with an exception and 70 user streams, 76 becomes 70 and only
  // the first 64 user streams are written.
  if (stream_count > sizeof(directory) / sizeof(directory[0])) {
    stream_count = sizeof(directory) / sizeof(directory[0]);
    user_count = stream_count - 5 - (have_exception ? 1 : 0);
  }
  std::memset(directory, 0, sizeof(directory));
  // Header and directory are written last, in front.
  static const char kZeros[sizeof(MINIDUMP_HEADER) + sizeof(directory)] = {};
  // Zeros reserve room for the header and directory, which are filled in at offset 0 once every
  // stream's position is known.
  w.Write(kZeros, sizeof(MINIDUMP_HEADER) + stream_count * sizeof(MINIDUMP_DIRECTORY));
  size_t d = 0;

  for (size_t i = 0; i < g_thread_count; ++i) {
    ThreadSlot& t = g_threads[i];
    // The subject thread's context is always written when there is an exception, because the
    // exception stream points at it even if the callback dropped the context.
    if (!(t.included && (t.flags & ThreadWriteContext)) && !(i == 0 && have_exception)) continue;
    w.Align(16);
    // Each CONTEXT starts on a 16-byte boundary.
    t.context_rva = w.Position();
    w.Write(&t.context, sizeof(CONTEXT));
  }
  for (size_t i = 0; i < g_range_count; ++i) {
    w.Align(8);
    g_ranges[i].rva = w.Position();
    w.WriteMemory(g_ranges[i].start, g_ranges[i].end);
  }
  // Comes only after every stack and memory range has been copied.
  crash::ReleaseSnapshotThreads();

  w.Align(8);
  RVA thread_list = w.Position();
  ULONG32 listed = 0;
  for (size_t i = 0; i < g_thread_count; ++i) listed += g_threads[i].included ? 1 : 0;
  w.Write(&listed, sizeof(listed));
  for (size_t i = 0; i < g_thread_count; ++i) {
    const ThreadSlot& t = g_threads[i];
    if (!t.included) continue;
    MINIDUMP_THREAD entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.ThreadId = static_cast<ULONG32>(t.tid);
    // The stack's bytes sit inside a merged range, so its RVA is that range's RVA plus the offset:
    // range start 0x7000 at RVA 0x2000 and stack_low 0x7400 give 0x2400.
    const Range* r = (t.flags & ThreadWriteStack) ? RangeHolding(t.stack_low) : nullptr;
    if (r != nullptr && t.stack_high > t.stack_low) {
      entry.Stack.StartOfMemoryRange = t.stack_low;
      entry.Stack.Memory.DataSize = static_cast<ULONG32>(t.stack_high - t.stack_low);
      entry.Stack.Memory.Rva = r->rva + static_cast<RVA>(t.stack_low - r->start);
    }
    if (t.flags & ThreadWriteContext) {
      entry.ThreadContext.DataSize = sizeof(CONTEXT);
      entry.ThreadContext.Rva = t.context_rva;
    }
    w.Write(&entry, sizeof(entry));
  }
  // The stream's size is what was written since its count field.
  directory[d++] = {ThreadListStream, {w.Position() - thread_list, thread_list}};

  for (size_t i = 0; i < g_module_count; ++i) {
    ModuleEntry& m = g_modules[i];
    if (!(m.flags & ModuleWriteModule)) continue;
    w.Align(4);
    // Names are written before the list so each entry can carry its RVA.
    m.name_rva = w.Position();
    w.WriteString(g_paths + m.path_offset, m.path_length);
  }
  w.Align(8);
  RVA module_list = w.Position();
  ULONG32 modules = 0;
  for (size_t i = 0; i < g_module_count; ++i) modules += (g_modules[i].flags & ModuleWriteModule) ? 1 : 0;
  w.Write(&modules, sizeof(modules));
  for (size_t i = 0; i < g_module_count; ++i) {
    const ModuleEntry& m = g_modules[i];
    if (!(m.flags & ModuleWriteModule)) continue;
    MINIDUMP_MODULE entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.BaseOfImage = m.base;
    entry.SizeOfImage = static_cast<ULONG32>(m.end - m.base);
    entry.ModuleNameRva = m.name_rva;
    w.Write(&entry, sizeof(entry));
  }
  directory[d++] = {ModuleListStream, {w.Position() - module_list, module_list}};

  w.Align(8);
  RVA memory_list = w.Position();
  auto ranges = static_cast<ULONG32>(g_range_count);
  w.Write(&ranges, sizeof(ranges));
  for (size_t i = 0; i < g_range_count; ++i) {
    MINIDUMP_MEMORY_DESCRIPTOR entry;
    entry.StartOfMemoryRange = g_ranges[i].start;
    entry.Memory.DataSize = static_cast<ULONG32>(g_ranges[i].end - g_ranges[i].start);
    entry.Memory.Rva = g_ranges[i].rva;
    w.Write(&entry, sizeof(entry));
  }
  // Each range's RVA was set when its bytes were written above.
  directory[d++] = {MemoryListStream, {w.Position() - memory_list, memory_list}};

  if (have_exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionPointers->ExceptionRecord;
    MINIDUMP_EXCEPTION_STREAM stream;
    std::memset(&stream, 0, sizeof(stream));
    stream.ThreadId = static_cast<ULONG32>(g_threads[0].tid);
    if (record != nullptr) {
      stream.ExceptionRecord.ExceptionCode = record->ExceptionCode;
      stream.ExceptionRecord.ExceptionFlags = record->ExceptionFlags;
      stream.ExceptionRecord.ExceptionAddress = reinterpret_cast<ULONG64>(record->ExceptionAddress);
      // At most EXCEPTION_MAXIMUM_PARAMETERS values are copied.
      DWORD count = record->NumberParameters < EXCEPTION_MAXIMUM_PARAMETERS
                        ? record->NumberParameters
                        : EXCEPTION_MAXIMUM_PARAMETERS;
      stream.ExceptionRecord.NumberParameters = count;
      for (DWORD k = 0; k < count; ++k) {
        stream.ExceptionRecord.ExceptionInformation[k] = record->ExceptionInformation[k];
      }
    }
    stream.ThreadContext.DataSize = sizeof(CONTEXT);
    stream.ThreadContext.Rva = g_threads[0].context_rva;
    w.Align(8);
    RVA at = w.Position();
    w.Write(&stream, sizeof(stream));
    directory[d++] = {ExceptionStream, {sizeof(stream), at}};
  }

  RVA system = WriteSystemInfo(&w);
  directory[d++] = {SystemInfoStream, {sizeof(MINIDUMP_SYSTEM_INFO), system}};

  MINIDUMP_MISC_INFO misc;
  std::memset(&misc, 0, sizeof(misc));
  misc.SizeOfInfo = sizeof(misc);
  misc.Flags1 = MINIDUMP_MISC1_PROCESS_ID;
  misc.ProcessId = static_cast<ULONG32>(getpid());
  w.Align(8);
  RVA misc_at = w.Position();
  w.Write(&misc, sizeof(misc));
  directory[d++] = {MiscInfoStream, {sizeof(misc), misc_at}};

  // User streams follow in array order; any past the cap at 541 are not written.
  for (ULONG i = 0; i < user_count; ++i) {
    const MINIDUMP_USER_STREAM& s = user_streams->UserStreamArray[i];
    w.Align(8);
    RVA at = w.Position();
    w.Write(s.Buffer, s.BufferSize);
    directory[d++] = {s.Type, {s.BufferSize, at}};
  }

  MINIDUMP_HEADER header;
  std::memset(&header, 0, sizeof(header));
  header.Signature = MINIDUMP_SIGNATURE;
  header.Version = MINIDUMP_VERSION;
  header.NumberOfStreams = static_cast<ULONG32>(d);
  header.StreamDirectoryRva = sizeof(MINIDUMP_HEADER);
  header.TimeDateStamp = static_cast<ULONG32>(time(nullptr));
  header.Flags = type;
  // Pending output is flushed before the header and directory overwrite the zeroed placeholder at
  // offset 0.
  w.Flush();
  w.WriteAt(0, &header, sizeof(header));
  w.WriteAt(sizeof(header), directory, d * sizeof(MINIDUMP_DIRECTORY));
  // Reports whether every write, including those at fixed offsets, succeeded.
  bool ok = w.ok();
  g_busy.store(false);
  return ok ? TRUE : FALSE;
}
