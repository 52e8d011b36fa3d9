/*
 * Finds a named section in an ELF file and returns its bytes, reading only through bounded pread
 * calls. ReadElfSection checks the identification bytes for the magic, the byte order and the 32-
 * or 64-bit class, then calls the matching FindSection instantiation. FindSection reads the file
 * header, the section header table and the section-name string table. It converts each field with
 * Swap whenever the file's byte order differs from the host's. Every read is bounded by the file
 * size taken when the file was opened, and sections larger than kMaxSectionSize are refused.
 */
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "win32/version/version.h"

namespace win32 {

namespace {

// The section is a few lines of text; anything larger is not ours.
constexpr unsigned long long kMaxSectionSize = 64 * 1024;

// Reads from a descriptor that the caller opens and closes; it never closes fd_ itself.
class ElfFile {
 public:
  explicit ElfFile(int fd) : fd_(fd) {
    struct stat st;
    // If fstat fails, the size is 0 and every later Read fails.
    size_ = ::fstat(fd, &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0;
  }

  bool Read(unsigned long long offset, void* out, size_t n) const {
    // Checking offset against size_ first keeps the subtraction from wrapping. Comparing n with
    // size_ - offset, rather than adding offset and n, keeps the sum from overflowing.
    if (offset > size_ || n > size_ - offset) return false;
    char* p = static_cast<char*>(out);
    while (n > 0) {
      ssize_t r = ::pread(fd_, p, n, static_cast<off_t>(offset));
      // A zero return is end of file and a negative one is an error; both fail. A short read
      // continues from where it stopped.
      if (r <= 0) return false;
      p += r;
      offset += static_cast<unsigned long long>(r);
      n -= static_cast<size_t>(r);
    }
    return true;
  }

  unsigned long long size() const { return size_; }

 private:
  int fd_;
  unsigned long long size_ = 0;
};

// Reverses the bytes of the value when swap is set, so 0x0102 becomes 0x0201; otherwise returns it
// unchanged.
template <class T>
T Swap(T value, bool swap) {
  if (!swap) return value;
  T out;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(&value);
  unsigned char* o = reinterpret_cast<unsigned char*>(&out);
  for (size_t i = 0; i < sizeof(T); ++i) o[i] = in[sizeof(T) - 1 - i];
  return out;
}

template <class Ehdr, class Shdr>
bool FindSection(const ElfFile& file, bool swap, const std::string& wanted, std::string* content) {
  Ehdr header;
  if (!file.Read(0, &header, sizeof(header))) return false;
  unsigned long long shoff = Swap(header.e_shoff, swap);
  unsigned shentsize = Swap(header.e_shentsize, swap);
  unsigned long long shnum = Swap(header.e_shnum, swap);
  unsigned long long shstrndx = Swap(header.e_shstrndx, swap);
  // A zero table offset means the file has no section headers. An entry size smaller than Shdr
  // could not hold the struct that is read for each entry.
  if (shoff == 0 || shentsize < sizeof(Shdr)) return false;
  auto section = [&](unsigned long long index, Shdr* out) {
    return file.Read(shoff + index * shentsize, out, sizeof(Shdr));
  };
  Shdr first;
  if (!section(0, &first)) return false;
  // When the section count does not fit in e_shnum, ELF stores 0 there and puts the real count in
  // sh_size of section 0. In the same way, SHN_XINDEX moves the name-table index into sh_link.
  if (shnum == 0) shnum = Swap(first.sh_size, swap);  // extended numbering
  if (shstrndx == SHN_XINDEX) shstrndx = Swap(first.sh_link, swap);
  // Each header takes shentsize bytes, so a count above the file size divided by shentsize cannot
  // be real. This bound also keeps index * shentsize within the file size.
  if (shnum > file.size() / shentsize || shstrndx >= shnum) return false;
  Shdr names;
  if (!section(shstrndx, &names)) return false;
  unsigned long long names_offset = Swap(names.sh_offset, swap);
  unsigned long long names_size = Swap(names.sh_size, swap);
  // Starts at 1 because section 0 is the reserved null entry.
  for (unsigned long long i = 1; i < shnum; ++i) {
    Shdr s;
    if (!section(i, &s)) return false;
    unsigned long long name_at = Swap(s.sh_name, swap);
    // Reads wanted.size() + 1 bytes, so a name matches only if it is followed by a NUL. For ".x",
    // three bytes are read and ".xy" is rejected.
    if (name_at >= names_size || names_size - name_at < wanted.size() + 1) continue;
    std::string name(wanted.size() + 1, '\0');
    if (!file.Read(names_offset + name_at, &name[0], name.size())) continue;
    if (name.compare(0, wanted.size(), wanted) != 0 || name[wanted.size()] != '\0') continue;
    // The first section whose name matches decides the result. A SHT_NOBITS section has no bytes
    // in the file, so it gives false.
    if (Swap(s.sh_type, swap) == SHT_NOBITS) return false;
    unsigned long long size = Swap(s.sh_size, swap);
    if (size > kMaxSectionSize) return false;
    content->assign(static_cast<size_t>(size), '\0');
    // A zero-size section yields an empty string and true.
    return size == 0 || file.Read(Swap(s.sh_offset, swap), &(*content)[0], static_cast<size_t>(size));
  }
  return false;
}

}  // namespace

bool ReadElfSection(const std::string& path, const std::string& wanted, std::string* content) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ElfFile file(fd);
  unsigned char ident[EI_NIDENT];
  bool found = false;
  if (file.Read(0, ident, sizeof(ident)) && std::memcmp(ident, ELFMAG, SELFMAG) == 0) {
    // Finds the host's byte order by looking at the first byte of the value 1.
    bool host_little = [] {
      unsigned short probe = 1;
      return *reinterpret_cast<unsigned char*>(&probe) == 1;
    }();
    // Swapping is needed when the file is little-endian and the host big-endian, or the other way
    // round.
    bool swap = (ident[EI_DATA] == ELFDATA2LSB) != host_little;
    // Any other byte-order or class value leaves found false.
    if (ident[EI_DATA] == ELFDATA2LSB || ident[EI_DATA] == ELFDATA2MSB) {
      if (ident[EI_CLASS] == ELFCLASS64) {
        found = FindSection<Elf64_Ehdr, Elf64_Shdr>(file, swap, wanted, content);
      } else if (ident[EI_CLASS] == ELFCLASS32) {
        found = FindSection<Elf32_Ehdr, Elf32_Shdr>(file, swap, wanted, content);
      }
    }
  }
  ::close(fd);
  return found;
}

}  // namespace win32
