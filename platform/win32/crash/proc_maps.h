// The process's own memory map (/proc/self/maps) and fault-free reads of its
// memory, with async-signal-safe calls only, for use inside a crash report.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crash {

struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::uintptr_t offset = 0;
  std::uint64_t inode = 0;
  bool read = false;
  bool write = false;
  bool exec = false;
  const char* path = "";  // "" when anonymous; valid during the visit only
  std::size_t path_length = 0;
};

// Calls visit(mapping, user) for each mapping in address order until it
// returns false. Uses about 9 KB of stack. False when the map is unreadable.
bool ForEachMapping(bool (*visit)(const Mapping& mapping, void* user), void* user);

// Copies `size` bytes at `address` of this process into `out`. False when
// any of it is unreadable; nothing faults.
bool ReadMemory(std::uintptr_t address, void* out, std::size_t size);

// True when the file mapped at `address` starts with the ELF magic.
bool IsElfImageAt(std::uintptr_t address);

// Copies at most cap - 1 bytes and a NUL; returns the length copied.
std::size_t CopyText(char* out, std::size_t cap, const char* text, std::size_t length);

}  // namespace crash
