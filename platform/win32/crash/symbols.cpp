// Symbol and source-line lookups over elfutils' libdwfl.
#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "win32/crash/dbghelp.h"

namespace {

// A single session shared by every lookup here. It is null before SymInitialize and after
// SymCleanup, and ModuleAt then finds nothing.
Dwfl* g_session = nullptr;
// kCallbacks holds this variable's address, so libdwfl reads its current value. Null lets libdwfl
// use its default search.
char* g_search_path = nullptr;
char g_search_path_storage[4096];

// Modules are located through the process's own map files, and debug info through the standard
// search using g_search_path.
const Dwfl_Callbacks kCallbacks = {
    dwfl_linux_proc_find_elf,
    dwfl_standard_find_debuginfo,
    nullptr,
    &g_search_path,
};

Dwfl_Module* ModuleAt(DWORD64 address) {
  if (g_session == nullptr) return nullptr;
  return dwfl_addrmodule(g_session, static_cast<Dwarf_Addr>(address));
}

// "ns::Type::name(int, char const*) const" -> "ns::Type::name".
void DropParameters(char* name) {
  // Scans back from the last ')' and counts nesting until the matching '('. For "ns::f(int
  // (*)(char)) const", it cuts at the '(' after f, giving "ns::f".
  char* close = std::strrchr(name, ')');
  if (close == nullptr) return;
  int depth = 0;
  for (char* p = close; p >= name; --p) {
    if (*p == ')') {
      ++depth;
    } else if (*p == '(' && --depth == 0) {
      // A name that starts with its own '(' is left whole rather than emptied.
      if (p != name) *p = '\0';
      return;
    }
  }
}

void CopyName(const char* raw, IMAGEHLP_SYMBOL64* symbol) {
  if (symbol->MaxNameLength == 0) return;
  int status = 0;
  // C and other unmangled names fail to demangle and are shown raw.
  char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  const char* shown = raw;
  if (status == 0 && demangled != nullptr) {
    DropParameters(demangled);
    shown = demangled;
  }
  size_t length = std::strlen(shown);
  size_t room = symbol->MaxNameLength - 1;
  if (length > room) length = room;
  std::memcpy(symbol->Name, shown, length);
  symbol->Name[length] = '\0';
  std::free(demangled);
}

}  // namespace

BOOL SymInitialize(HANDLE, PCSTR search_path, BOOL invade) {
  // A second call keeps the existing session and ignores the new search path and invade flag.
  if (g_session != nullptr) return TRUE;
  g_search_path = nullptr;
  if (search_path != nullptr && *search_path != '\0') {
    std::strncpy(g_search_path_storage, search_path, sizeof(g_search_path_storage) - 1);
    g_search_path_storage[sizeof(g_search_path_storage) - 1] = '\0';
    // The debug help library separates folders with ';', libdwfl with ':'.
    for (char* p = g_search_path_storage; *p != '\0'; ++p) {
      if (*p == ';') *p = ':';
    }
    g_search_path = g_search_path_storage;
  }
  Dwfl* session = dwfl_begin(&kCallbacks);
  if (session == nullptr) return FALSE;
  dwfl_report_begin(session);
  // Without invade no modules are reported, so every later lookup finds no module and fails.
  if (invade && dwfl_linux_proc_report(session, getpid()) != 0) {
    dwfl_end(session);
    return FALSE;
  }
  if (dwfl_report_end(session, nullptr, nullptr) != 0) {
    dwfl_end(session);
    return FALSE;
  }
  g_session = session;
  return TRUE;
}

BOOL SymCleanup(HANDLE) {
  if (g_session == nullptr) return FALSE;
  dwfl_end(g_session);
  g_session = nullptr;
  return TRUE;
}

BOOL SymGetSymFromAddr64(HANDLE, DWORD64 address, PDWORD64 displacement,
                         PIMAGEHLP_SYMBOL64 symbol) {
  if (symbol == nullptr) return FALSE;
  Dwfl_Module* module = ModuleAt(address);
  if (module == nullptr) return FALSE;
  GElf_Off offset = 0;
  GElf_Sym sym;
  const char* name = dwfl_module_addrinfo(module, static_cast<GElf_Addr>(address), &offset, &sym,
                                          nullptr, nullptr, nullptr);
  if (name == nullptr || *name == '\0') return FALSE;
  // offset is the distance from the symbol's start: address 0x401234 at offset 0x34 gives
  // 0x401200.
  symbol->Address = address - offset;
  symbol->Size = static_cast<DWORD>(sym.st_size);
  symbol->Flags = 0;
  CopyName(name, symbol);
  if (displacement != nullptr) *displacement = offset;
  return TRUE;
}

BOOL SymGetLineFromAddr64(HANDLE, DWORD64 address, PDWORD displacement, PIMAGEHLP_LINE64 line) {
  if (line == nullptr) return FALSE;
  Dwfl_Module* module = ModuleAt(address);
  if (module == nullptr) return FALSE;
  Dwfl_Line* found = dwfl_module_getsrc(module, static_cast<Dwarf_Addr>(address));
  if (found == nullptr) return FALSE;
  Dwarf_Addr line_address = 0;
  int number = 0;
  const char* file = dwfl_lineinfo(found, &line_address, &number, nullptr, nullptr, nullptr);
  if (file == nullptr || number <= 0) return FALSE;
  line->Key = found;
  line->LineNumber = static_cast<DWORD>(number);
  // The name is not copied and points at a string owned by the session.
  line->FileName = const_cast<PCHAR>(file);
  line->Address = line_address;
  if (displacement != nullptr) *displacement = static_cast<DWORD>(address - line_address);
  return TRUE;
}

PVOID SymFunctionTableAccess64(HANDLE, DWORD64 address) {
  Dwfl_Module* module = ModuleAt(address);
  if (module == nullptr) return nullptr;
  Dwarf_Addr bias = 0;
  Dwarf_CFI* table = dwfl_module_eh_cfi(module, &bias);
  // eh_frame CFI is preferred and .debug_frame is the fallback. The bias is discarded.
  if (table == nullptr) table = dwfl_module_dwarf_cfi(module, &bias);
  return table;
}

DWORD64 SymGetModuleBase64(HANDLE, DWORD64 address) {
  Dwfl_Module* module = ModuleAt(address);
  if (module == nullptr) return 0;
  Dwarf_Addr start = 0;
  // Only the module's low address is requested. Every other output is passed as null.
  dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
  return start;
}
