/*
 * Answers VirtualQuery and GetModuleFileNameExA from the process's memory map, which
 * crash::ForEachMapping walks with a visitor and a state struct. Allocation merges adjacent
 * mappings of one file path into a single allocation, and that allocation's first mapping supplies
 * AllocationBase and AllocationProtect. Mappings whose path does not start with '/' each start
 * their own allocation. The visitors stop at the first mapping that starts past the address asked
 * about, which relies on mappings arriving in ascending order.
 */
#include "win32/crash/memory.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "win32/crash/proc_maps.h"

namespace {

constexpr std::uintptr_t kPageSize = 4096;
// Highest user address of x86-64 with 4-level paging.
constexpr std::uintptr_t kUserTop = 0x00007FFFFFFFF000ull;

DWORD ProtectionOf(const crash::Mapping& m) {
  if (!m.read && !m.write && !m.exec) return PAGE_NOACCESS;
  if (m.exec) return m.write ? PAGE_EXECUTE_READWRITE : (m.read ? PAGE_EXECUTE_READ : PAGE_EXECUTE);
  return m.write ? PAGE_READWRITE : PAGE_READONLY;
}

// Tracks runs of adjacent mappings of one file while the map is walked.
struct Allocation {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  DWORD protect = 0;
  char path[PATH_MAX] = {};
  std::size_t path_length = 0;

  // Adds `m`; true when it starts a new allocation.
  bool Add(const crash::Mapping& m) {
    // Only paths starting with '/' can join. For example, a file mapped r-- at 0x1000-0x2000 and
    // then r-x at 0x2000-0x5000 becomes one allocation based at 0x1000 with PAGE_READONLY.
    bool same = m.path_length > 0 && m.path[0] == '/' && m.start == end &&
                m.path_length == path_length && std::memcmp(m.path, path, path_length) == 0;
    // This is updated for new allocations too, so the next mapping is compared against this one's
    // end.
    end = m.end;
    if (same) return false;
    start = m.start;
    protect = ProtectionOf(m);
    path_length = crash::CopyText(path, sizeof(path), m.path, m.path_length);
    return true;
  }
  bool IsFile() const { return path_length > 0 && path[0] == '/'; }
};

struct QueryState {
  std::uintptr_t address;
  MEMORY_BASIC_INFORMATION* info;
  Allocation allocation;
  std::uintptr_t previous_end = 0;
  bool done = false;
};

bool VisitForQuery(const crash::Mapping& m, void* user) {
  auto* s = static_cast<QueryState*>(user);
  std::uintptr_t page = s->address & ~(kPageSize - 1);
  // The address lies in the gap before this mapping, so the region is free from its page up to
  // m.start.
  if (s->address < m.start) {
    s->info->BaseAddress = reinterpret_cast<PVOID>(page);
    s->info->AllocationBase = nullptr;
    s->info->RegionSize = m.start - page;
    s->info->State = MEM_FREE;
    s->info->Protect = PAGE_NOACCESS;
    s->done = true;
    return false;
  }
  s->allocation.Add(m);
  if (s->address >= m.end) return true;
  MEMORY_BASIC_INFORMATION* info = s->info;
  info->BaseAddress = reinterpret_cast<PVOID>(page);
  info->AllocationBase = reinterpret_cast<PVOID>(s->allocation.start);
  info->AllocationProtect = s->allocation.protect;
  // The region ends with this mapping: address 0x7000123 in a mapping ending at 0x7004000 gives
  // base 0x7000000 and size 0x4000.
  info->RegionSize = m.end - page;
  info->State = MEM_COMMIT;
  info->Protect = ProtectionOf(m);
  if (!s->allocation.IsFile()) {
    info->Type = MEM_PRIVATE;
  } else {
    info->Type = crash::IsElfImageAt(s->allocation.start) ? MEM_IMAGE : MEM_MAPPED;
  }
  s->done = true;
  return false;
}

struct NameState {
  std::uintptr_t base;
  char* name;
  DWORD size;
  Allocation allocation;
  DWORD written = 0;
  bool found = false;
};

bool VisitForName(const crash::Mapping& m, void* user) {
  auto* s = static_cast<NameState*>(user);
  if (m.start > s->base) return false;
  // Only a mapping that opens a file allocation exactly at base names a module; a base that falls
  // inside a run is not found.
  if (s->allocation.Add(m) && m.start == s->base && s->allocation.IsFile()) {
    s->written = static_cast<DWORD>(
        crash::CopyText(s->name, s->size, s->allocation.path, s->allocation.path_length));
    s->found = true;
    return false;
  }
  return true;
}

}  // namespace

SIZE_T VirtualQuery(const void* address, PMEMORY_BASIC_INFORMATION info, SIZE_T length) {
  if (info == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION)) return 0;
  std::memset(info, 0, sizeof(*info));
  QueryState state;
  state.address = reinterpret_cast<std::uintptr_t>(address);
  state.info = info;
  if (!crash::ForEachMapping(VisitForQuery, &state)) return 0;
  if (!state.done) {
    std::uintptr_t page = state.address & ~(kPageSize - 1);
    info->BaseAddress = reinterpret_cast<PVOID>(page);
    // Past every mapping, the free region runs to kUserTop; an address at or above kUserTop gets a
    // single page.
    info->RegionSize = page < kUserTop ? kUserTop - page : kPageSize;
    info->State = MEM_FREE;
    info->Protect = PAGE_NOACCESS;
  }
  return sizeof(MEMORY_BASIC_INFORMATION);
}

DWORD GetModuleFileNameExA(HANDLE, HMODULE module, LPSTR name, DWORD size) {
  if (name == nullptr || size == 0) return 0;
  if (module == nullptr) {
    char path[PATH_MAX];
    // readlink writes no NUL, so its returned length is passed to CopyText.
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path));
    if (n <= 0) return 0;
    return static_cast<DWORD>(crash::CopyText(name, size, path, static_cast<std::size_t>(n)));
  }
  NameState state;
  state.base = reinterpret_cast<std::uintptr_t>(module);
  state.name = name;
  state.size = size;
  if (!crash::ForEachMapping(VisitForName, &state) || !state.found) {
    name[0] = '\0';
    return 0;
  }
  return state.written;
}
