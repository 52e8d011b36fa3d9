// Reads a minidump file by the published format's offsets, independently of
// the writer's own declarations, so that the tests check the file itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace dumpread {

// The byte count and file offset (RVA) of a block in the dump.
struct Location {
  std::uint32_t size = 0;
  std::uint32_t rva = 0;
};

// `start` is the address in the crashed process; `data` says where those bytes are in the file.
struct Memory {
  std::uint64_t start = 0;
  Location data;
};

// Both `stack` and `context` are checked to lie inside the file when they are read.
struct Thread {
  std::uint32_t id = 0;
  Memory stack;
  Location context;
};

// Covers addresses in the half-open range [base, base + size), which is what ModuleAt tests.
struct Module {
  std::uint64_t base = 0;
  std::uint32_t size = 0;
  std::string name;  // UTF-8
};

// `parameters` holds at most 15 entries, even when the stored count is larger.
struct Exception {
  std::uint32_t thread_id = 0;
  std::uint32_t code = 0;
  std::uint64_t address = 0;
  std::vector<std::uint64_t> parameters;
  Location context;
};

// The registers of an x86-64 CONTEXT (offsets of the published layout).
struct Registers {
  std::uint32_t flags = 0;
  std::uint64_t rsp = 0;
  std::uint64_t rbp = 0;
  std::uint64_t rip = 0;
};

// Reads the whole file into memory and parses it in the constructor. Every read is bounds-checked,
// and a truncated file or a list size that does not match its count throws runtime_error, so
// constructing a Dump is itself a check of the file.
class Dump {
 public:
  // The header has the signature at offset 0, the version at 4, the stream count at 8, the
  // directory RVA at 12 and the flags at 24. Directory entries are 12 bytes each (type, size,
  // RVA), so entry 2 starts at directory + 24.
  explicit Dump(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    signature = U32(0);
    version = U32(4);
    std::uint32_t streams = U32(8);
    std::uint32_t directory = U32(12);
    flags = U64(24);
    for (std::uint32_t i = 0; i < streams; ++i) {
      std::uint32_t at = directory + i * 12;
      stream_types.push_back(U32(at));
      // stream_types keeps every entry in file order, including repeated types. streams_ keeps
      // only the last Location for each type.
      streams_[U32(at)] = Location{U32(at + 4), U32(at + 8)};
    }
    // Each reader looks up its stream in streams_, so all of them must run after the directory
    // loop.
    ReadThreads();
    ReadModules();
    ReadMemory();
    ReadException();
    ReadSystem();
  }

  bool HasStream(std::uint32_t type) const { return streams_.count(type) != 0; }

  Registers ReadContext(const Location& where) const {
    Registers r;
    // 1232 bytes is the size of an x86-64 CONTEXT; a shorter block gives all-zero registers
    // instead of throwing.
    if (where.size < 1232) return r;
    r.flags = U32(where.rva + 0x30);
    r.rsp = U64(where.rva + 0x98);
    r.rbp = U64(where.rva + 0xA0);
    r.rip = U64(where.rva + 0xF8);
    return r;
  }

  // The saved bytes at [address, address + size), or empty when the memory
  // list does not hold all of them.
  std::string MemoryAt(std::uint64_t address, std::size_t size) const {
    for (const Memory& m : memory) {
      // Blocks are not joined. For a block at 0x1000 with 0x100 bytes, a request for 0x20 bytes at
      // 0x10F0 ends at 0x1110, which is past 0x1100, so the result is empty even if the next block
      // continues there.
      if (address >= m.start && address + size <= m.start + m.data.size) {
        return bytes_.substr(m.data.rva + (address - m.start), size);
      }
    }
    return std::string();
  }

  // The first module whose range holds the address wins; the result is null when no module's range
  // does.
  const Module* ModuleAt(std::uint64_t address) const {
    for (const Module& m : modules) {
      if (address >= m.base && address < m.base + m.size) return &m;
    }
    return nullptr;
  }

  std::size_t FileSize() const { return bytes_.size(); }

  std::uint32_t signature = 0;
  std::uint32_t version = 0;
  std::uint64_t flags = 0;
  std::vector<std::uint32_t> stream_types;
  std::vector<Thread> threads;
  std::vector<Module> modules;
  std::vector<Memory> memory;
  bool has_exception = false;
  Exception exception;
  std::uint16_t architecture = 0;
  std::uint32_t platform = 0;
  int processors = 0;
  std::string os_text;

 private:
  void Need(std::uint64_t at, std::uint64_t size) const {
    // The sum is taken in 64 bits, so a 32-bit RVA plus a size cannot wrap around and pass the
    // check.
    if (at + size > bytes_.size()) throw std::runtime_error("minidump: read past the end");
  }
  template <class T>
  T Read(std::uint64_t at) const {
    Need(at, sizeof(T));
    T v;
    // memcpy allows unaligned offsets; the value keeps the host's byte order.
    std::memcpy(&v, bytes_.data() + at, sizeof(T));
    return v;
  }
  std::uint16_t U16(std::uint64_t at) const { return Read<std::uint16_t>(at); }
  std::uint32_t U32(std::uint64_t at) const { return Read<std::uint32_t>(at); }
  std::uint64_t U64(std::uint64_t at) const { return Read<std::uint64_t>(at); }

  // MINIDUMP_STRING (UTF-16LE) to UTF-8.
  std::string String(std::uint32_t rva) const {
    // `length` counts bytes, not characters. The UTF-16 text and a 2-byte NUL follow it, and Need
    // checks both. As an example of a surrogate pair, D83D DE00 combines to 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600, which is written as four UTF-8 bytes.
    std::uint32_t length = U32(rva);
    Need(rva + 4, length + 2);
    std::string out;
    for (std::uint32_t i = 0; i < length / 2; ++i) {
      std::uint32_t c = U16(rva + 4 + i * 2);
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < length / 2) {
        c = 0x10000 + ((c - 0xD800) << 10) + (U16(rva + 6 + i * 2) - 0xDC00);
        ++i;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    if (U16(rva + 4 + length) != 0) throw std::runtime_error("minidump: string without NUL");
    return out;
  }

  // Where the entries of list stream `type` start (a 32-bit count, then
  // `entry_size` bytes each); none when the dump lacks the stream.
  std::vector<std::uint32_t> ListEntries(std::uint32_t type, std::uint32_t entry_size,
                                         const std::string& what) const {
    std::vector<std::uint32_t> entries;
    auto it = streams_.find(type);
    if (it == streams_.end()) return entries;
    std::uint32_t at = it->second.rva;
    std::uint32_t count = U32(at);
    // For example, two threads of 48 bytes each need a stream of exactly 4 + 2 × 48 = 100 bytes.
    if (it->second.size != 4 + count * entry_size) {
      throw std::runtime_error("minidump: " + what + " list size");
    }
    for (std::uint32_t i = 0; i < count; ++i) entries.push_back(at + 4 + i * entry_size);
    return entries;
  }

  void ReadThreads() {
    // Stream type 3 is the thread list. Each entry holds the id at 0, the stack start at 24, the
    // stack location at 32 and 36, and the context location at 40 and 44.
    for (std::uint32_t e : ListEntries(3, 48, "thread")) {
      Thread t;
      t.id = U32(e);
      t.stack.start = U64(e + 24);
      t.stack.data = Location{U32(e + 32), U32(e + 36)};
      t.context = Location{U32(e + 40), U32(e + 44)};
      Need(t.stack.data.rva, t.stack.data.size);
      Need(t.context.rva, t.context.size);
      threads.push_back(t);
    }
  }

  void ReadModules() {
    // Stream type 4 is the module list, with 108-byte entries; the name's RVA is at offset 20.
    for (std::uint32_t e : ListEntries(4, 108, "module")) {
      Module m;
      m.base = U64(e);
      m.size = U32(e + 8);
      m.name = String(U32(e + 20));
      modules.push_back(m);
    }
  }

  void ReadMemory() {
    // Stream type 5 is the memory list, with 16 bytes per range.
    for (std::uint32_t e : ListEntries(5, 16, "memory")) {
      Memory m;
      m.start = U64(e);
      m.data = Location{U32(e + 8), U32(e + 12)};
      Need(m.data.rva, m.data.size);
      memory.push_back(m);
    }
  }

  void ReadException() {
    auto it = streams_.find(6);
    if (it == streams_.end()) return;
    // The stream must be exactly 168 bytes. Parameters start at 40 and hold up to 15 slots of 8
    // bytes each, ending at 160, where the context location begins.
    if (it->second.size != 168) throw std::runtime_error("minidump: exception stream size");
    std::uint32_t at = it->second.rva;
    has_exception = true;
    exception.thread_id = U32(at);
    exception.code = U32(at + 8);
    exception.address = U64(at + 24);
    std::uint32_t count = U32(at + 32);
    for (std::uint32_t i = 0; i < count && i < 15; ++i) {
      exception.parameters.push_back(U64(at + 40 + i * 8));
    }
    exception.context = Location{U32(at + 160), U32(at + 164)};
  }

  void ReadSystem() {
    // Stream type 7 is system info. The processor count is a single byte at offset 6. bytes_.at
    // throws out_of_range, not runtime_error, when the file is too short.
    auto it = streams_.find(7);
    if (it == streams_.end()) return;
    std::uint32_t at = it->second.rva;
    architecture = U16(at);
    processors = static_cast<unsigned char>(bytes_.at(at + 6));
    platform = U32(at + 20);
    os_text = String(U32(at + 24));
  }

  // The whole file is kept as a string, so MemoryAt can return saved bytes with substr.
  std::string bytes_;
  std::map<std::uint32_t, Location> streams_;
};

}  // namespace dumpread
