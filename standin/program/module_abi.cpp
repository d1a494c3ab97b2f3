// Reading the imported C++ names of a PE or ELF module.
#include "standin/program/module_abi.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qxhost {

namespace {

// 256 MiB. ReadWhole compares it with the buffer's room, which doubles from 64 KiB and meets this
// value exactly after twelve steps.
constexpr size_t kLargestModule = 256u << 20;

// Little-endian reads that answer 0 beyond the end of the file.
struct Bytes {
  // Borrowed: ReadModuleAbi owns the buffer and frees it after the parsers are done.
  const unsigned char* data;
  size_t size;
  // The one place that checks the bounds for numbers; the wider reads are built from it, so a
  // damaged offset yields zeros instead of a read outside the buffer.
  uint32_t U8(size_t at) const { return at < size ? data[at] : 0; }
  uint32_t U16(size_t at) const { return U8(at) | U8(at + 1) << 8; }
  uint32_t U32(size_t at) const { return U16(at) | U16(at + 2) << 16; }
  uint64_t U64(size_t at) const { return U32(at) | uint64_t{U32(at + 4)} << 32; }
  bool StartsWith(const char* text) const {
    size_t n = std::strlen(text);
    return size >= n && std::memcmp(data, text, n) == 0;
  }
  // The zero-terminated name at `at` (at most 512 characters) into `out`.
  template <size_t N>
  void Name(size_t at, char (&out)[N]) const {
    // A start beyond the end gives an empty name, and a name that is too long is cut but still
    // terminated.
    size_t n = 0;
    while (at < size && data[at] && n < N - 1) out[n++] = static_cast<char>(data[at++]);
    out[n] = '\0';
  }
};

// Tallies one imported name by its ABI; names with neither prefix, such as plain C functions, are
// ignored. The first C++ name becomes the example, and the first one of a host class replaces it
// for good.
void Count(const char* name, const char* from, ModuleAbi& abi) {
  bool microsoft = name[0] == '?' && name[1];
  bool gnu = std::strncmp(name, "_Z", 2) == 0;
  if (!microsoft && !gnu) return;
  (microsoft ? abi.microsoftNames : abi.gnuNames)++;
  // The host's own classes ("CBlackText") tell more than the runtime's names.
  bool hostClass;
  if (microsoft) {
    // In "?Create@CBlackText@@..." the class name follows the '@'.
    hostClass = std::strstr(name, "@C") != nullptr;
  } else {
    // g++ writes a length before each name: in "_ZN10CBlackText..." two digits follow the prefix,
    // so the class name starts at index 5.
    size_t digits = std::strncmp(name, "_ZN", 3) == 0 ? std::strspn(name + 3, "0123456789") : 0;
    hostClass = digits > 0 && name[3 + digits] == 'C';
  }
  if (!abi.example[0] || (hostClass && !abi.exampleIsHostClass)) {
    std::snprintf(abi.example, sizeof abi.example, "%s", name);
    std::snprintf(abi.from, sizeof abi.from, "%s", from);
    abi.exampleIsHostClass = hostClass;
  }
}

void ReadPe(const Bytes& b, ModuleAbi& abi) {
  // The field at 0x3C holds the offset of the PE header, whose signature "PE\0\0" reads as
  // 0x00004550 in little-endian order.
  size_t pe = b.U32(0x3C);
  if (b.U32(pe) != 0x00004550) {
    abi.problem = "no PE file";
    return;
  }
  size_t coff = pe + 4;
  unsigned sections = b.U16(coff + 2);
  size_t optional = coff + 20;
  size_t optionalSize = b.U16(coff + 16);
  // The 64-bit format (0x20B) has a longer optional header before the data directories. Each
  // directory takes 8 bytes and the imports are the second, hence the 8 added below.
  bool pe32plus = b.U16(optional) == 0x20B;
  size_t directories = optional + (pe32plus ? 112 : 96);
  uint32_t importRva = b.U32(directories + 8);
  size_t table = optional + optionalSize;
  // Turns an address in the loaded image into a file offset through the section table. With a
  // section at 0x2000 whose data starts at 0x600 in the file, 0x2010 becomes 0x610. An address in
  // no section gives SIZE_MAX, which also fails the callers' loop conditions.
  auto offsetOf = [&](uint32_t rva) -> size_t {
    for (unsigned i = 0; i < sections && i < 96; ++i) {
      size_t s = table + i * 40;
      uint32_t start = b.U32(s + 12), size = b.U32(s + 8), raw = b.U32(s + 20);
      if (size == 0) size = b.U32(s + 16);
      if (rva >= start && rva < start + size) return raw + (rva - start);
    }
    return SIZE_MAX;
  };
  // Set before the imports are walked: a module without any is still readable.
  abi.readable = true;
  if (importRva == 0) return;
  size_t descriptor = offsetOf(importRva);
  // One 20-byte descriptor per imported module. The fixed caps here and below bound the work on a
  // damaged file that lacks its terminator.
  for (int n = 0; n < 256 && descriptor < b.size; ++n, descriptor += 20) {
    uint32_t lookup = b.U32(descriptor), nameRva = b.U32(descriptor + 12);
    uint32_t thunks = b.U32(descriptor + 16);
    if (nameRva == 0 && thunks == 0) break;
    size_t name = offsetOf(nameRva);
    char from[513] = "";
    if (name != SIZE_MAX) b.Name(name, from);
    // The lookup table is preferred; a module without one has its names found through the address
    // table.
    size_t thunk = offsetOf(lookup ? lookup : thunks);
    for (int k = 0; k < 100000 && thunk < b.size; ++k) {
      uint64_t entry = pe32plus ? b.U64(thunk) : b.U32(thunk);
      thunk += pe32plus ? 8 : 4;
      if (entry == 0) break;
      // The top bit marks an import by number, which has no name to count.
      bool byOrdinal = pe32plus ? (entry >> 63) != 0 : (entry >> 31) != 0;
      size_t hint = byOrdinal ? SIZE_MAX : offsetOf(static_cast<uint32_t>(entry));
      if (hint == SIZE_MAX) continue;
      char imported[513];
      // Two bytes of hint come before the name.
      b.Name(hint + 2, imported);
      Count(imported, from, abi);
    }
  }
}

void ReadElf(const Bytes& b, ModuleAbi& abi) {
  bool wide = b.U8(4) == 2;
  if (b.U8(5) != 1) {
    abi.problem = "a big-endian ELF file";
    return;
  }
  uint64_t sectionTable = wide ? b.U64(0x28) : b.U32(0x20);
  unsigned entrySize = b.U16(wide ? 0x3A : 0x2E), count = b.U16(wide ? 0x3C : 0x30);
  // Reads a section header field whose offset differs between 32-bit and 64-bit files.
  auto field = [&](unsigned index, unsigned at32, unsigned at64) -> uint64_t {
    size_t s = sectionTable + size_t{index} * entrySize;
    return wide ? b.U64(s + at64) : b.U32(s + at32);
  };
  abi.readable = true;
  for (unsigned i = 0; i < count && i < 4096; ++i) {
    size_t s = sectionTable + size_t{i} * entrySize;
    if (b.U32(s + 4) != 11) continue;  // SHT_DYNSYM
    uint64_t offset = field(i, 0x10, 0x18), size = field(i, 0x14, 0x20);
    // The symbol table's link is the index of the section holding its names.
    unsigned link = b.U32(s + (wide ? 0x28 : 0x18));
    uint64_t strings = field(link, 0x10, 0x18);
    size_t symbolSize = wide ? 24 : 16;
    // The check against the file size ends the walk even when the header claims a huge table.
    for (uint64_t at = offset; at + symbolSize <= offset + size && at < b.size; at += symbolSize) {
      unsigned shndx = b.U16(at + (wide ? 6 : 14));
      if (shndx != 0) continue;  // defined here: not imported
      char imported[513];
      b.Name(strings + b.U32(at), imported);
      // An ELF symbol does not say which library it comes from, so `from` stays empty and
      // DescribeModuleAbi leaves out " from ".
      Count(imported, "", abi);
    }
  }
}

// The whole file in memory (malloc'd, *size bytes); nullptr with the reason.
unsigned char* ReadWhole(const char* path, size_t* size, const char** problem) {
  std::FILE* in = std::fopen(path, "rb");
  if (!in) {
    *problem = "cannot be read";
    return nullptr;
  }
  unsigned char* data = nullptr;
  size_t used = 0, room = 0;
  for (;;) {
    if (used == room) {
      if (room >= kLargestModule) {
        *problem = "too big for a plug-in";
        break;
      }
      room = room ? room * 2 : 64 * 1024;
      // When realloc fails the old block stays valid in `data`, and the common exit below frees
      // it.
      auto* grown = static_cast<unsigned char*>(std::realloc(data, room));
      if (!grown) {
        *problem = "cannot be read";
        break;
      }
      data = grown;
    }
    size_t n = std::fread(data + used, 1, room - used, in);
    used += n;
    // An empty file also ends here, with a buffer of size 0 that is not null, so ReadModuleAbi
    // reports its format and not a failed read.
    if (n == 0) {
      std::fclose(in);
      *size = used;
      return data;
    }
  }
  std::fclose(in);
  std::free(data);
  return nullptr;
}

}  // namespace

ModuleAbi ReadModuleAbi(const char* path) {
  ModuleAbi abi;
  size_t size = 0;
  unsigned char* data = ReadWhole(path, &size, &abi.problem);
  if (!data) return abi;
  Bytes b{data, size};
  if (b.StartsWith("MZ"))
    ReadPe(b, abi);
  else if (b.StartsWith("\x7f"
                        "ELF"))
    ReadElf(b, abi);
  else
    abi.problem = "neither a Win32 DLL nor an ELF module";
  std::free(data);
  return abi;
}

// Tells the ABI only when all the C++ names agree; with both kinds present it gives the two counts
// instead of an example.
void DescribeModuleAbi(const char* path, char* text, size_t size) {
  ModuleAbi abi = ReadModuleAbi(path);
  if (!abi.readable) {
    std::snprintf(text, size, "%s: %s", path, abi.problem);
    return;
  }
  const char* where = abi.from[0] ? " from " : "";
  if (abi.microsoftNames && !abi.gnuNames)
    std::snprintf(text, size, "%s: Microsoft C++ ABI (imports %s%s%s)", path, abi.example, where,
                  abi.from);
  else if (abi.gnuNames && !abi.microsoftNames)
    std::snprintf(text, size, "%s: GNU C++ ABI (imports %s%s%s)", path, abi.example, where,
                  abi.from);
  else if (abi.gnuNames && abi.microsoftNames)
    std::snprintf(text, size, "%s: both C++ ABIs in its imports (%d Microsoft, %d GNU names)", path,
                  abi.microsoftNames, abi.gnuNames);
  else
    std::snprintf(text, size, "%s: imports no C++ names, its ABI cannot be told", path);
}

void PrintLoadedPlugin(const char* program, const char* file) {
  char loaded[kModuleAbiTextSize];
  DescribeModuleAbi(file, loaded, sizeof loaded);
  std::fprintf(stderr, "%s: loaded the plug-in %s\n", program, loaded);
  std::fflush(stderr);
}

}  // namespace qxhost
