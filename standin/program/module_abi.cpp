// Reading the imported C++ names of a PE or ELF module.
#include "standin/program/module_abi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qxhost {

namespace {

// Tells a module's C++ ABI without loading it, from the mangling of its imported names: a leading
// "?" is Microsoft's, "_Z" is GNU's. ReadModuleAbi takes in the file and chooses ReadPe or ReadElf
// by the first bytes; both pass names to Count, which keeps the tallies and one example for
// DescribeModuleAbi. Offsets come from the file itself, so the table walks are capped or stop at
// the end of the data.
constexpr size_t kLargestModule = 256u << 20;

// Little-endian reads that answer 0 beyond the end of the file.
struct Bytes {
  // Refers to the caller's string, which must outlive this object.
  const std::string& data;
  // The cast keeps bytes from 0x80 up from being sign-extended where char is signed.
  uint32_t U8(size_t at) const { return at < data.size() ? static_cast<uint8_t>(data[at]) : 0; }
  uint32_t U16(size_t at) const { return U8(at) | U8(at + 1) << 8; }
  uint32_t U32(size_t at) const { return U16(at) | U16(at + 2) << 16; }
  uint64_t U64(size_t at) const { return U32(at) | uint64_t{U32(at + 4)} << 32; }
  // A zero-terminated name at `at`, at most 512 characters.
  std::string Name(size_t at) const {
    std::string out;
    while (at < data.size() && data[at] && out.size() < 512) out += data[at++];
    return out;
  }
};

void Count(const std::string& name, const std::string& from, ModuleAbi& abi) {
  bool microsoft = name.size() > 1 && name[0] == '?';
  bool gnu = name.compare(0, 2, "_Z") == 0;
  if (!microsoft && !gnu) return;
  (microsoft ? abi.microsoftNames : abi.gnuNames)++;
  // The host's own classes ("CBlackText") tell more than the runtime's names.
  size_t digits = name.find_first_not_of("0123456789", 3);
  // In GNU names the length of the first part follows "_ZN": for _ZN10CBlackText the digits end at
  // index 5, which holds the C. Without digits at index 3 the name does not count as the host's.
  bool hostClass = microsoft ? name.find("@C") != std::string::npos
                             : name.compare(0, 3, "_ZN") == 0 && digits > 3 &&
                                   digits < name.size() && name[digits] == 'C';
  // The first C++ name becomes the example; the first one of a host class replaces it and then
  // stays.
  if (abi.example.empty() || (hostClass && !abi.exampleIsHostClass)) {
    abi.example = name;
    abi.from = from;
    abi.exampleIsHostClass = hostClass;
  }
}

void ReadPe(const Bytes& b, ModuleAbi& abi) {
  // The DOS header holds the file offset of the PE signature at 0x3C.
  size_t pe = b.U32(0x3C);
  if (b.U32(pe) != 0x00004550) {
    abi.problem = "no PE file";
    return;
  }
  size_t coff = pe + 4;
  unsigned sections = b.U16(coff + 2);
  size_t optional = coff + 20;
  size_t optionalSize = b.U16(coff + 16);
  // 0x20B marks PE32+, the 64-bit format, with its data directories 16 bytes further on and import
  // entries of 8 bytes instead of 4.
  bool pe32plus = b.U16(optional) == 0x20B;
  size_t directories = optional + (pe32plus ? 112 : 96);
  // Directory entries take 8 bytes each, and the import table is the second.
  uint32_t importRva = b.U32(directories + 8);
  size_t table = optional + optionalSize;
  // Turns a load address into a file offset through the section covering it: with a section at
  // 0x2000 whose data starts at 0x600, 0x2010 gives 0x610. SIZE_MAX means no section covers it,
  // and it fails the callers' range tests.
  auto offsetOf = [&](uint32_t rva) -> size_t {
    for (unsigned i = 0; i < sections && i < 96; ++i) {
      size_t s = table + i * 40;
      uint32_t start = b.U32(s + 12), size = b.U32(s + 8), raw = b.U32(s + 20);
      if (size == 0) size = b.U32(s + 16);
      if (rva >= start && rva < start + size) return raw + (rva - start);
    }
    return SIZE_MAX;
  };
  // Set before the imports are walked, so a module without imports still counts as readable.
  abi.readable = true;
  if (importRva == 0) return;
  size_t descriptor = offsetOf(importRva);
  for (int n = 0; n < 256 && descriptor < b.data.size(); ++n, descriptor += 20) {
    uint32_t lookup = b.U32(descriptor), nameRva = b.U32(descriptor + 12);
    uint32_t thunks = b.U32(descriptor + 16);
    if (nameRva == 0 && thunks == 0) break;
    size_t name = offsetOf(nameRva);
    std::string from = name == SIZE_MAX ? "" : b.Name(name);
    // Without a lookup table the address table serves, which holds the same entries in an unbound
    // file.
    size_t thunk = offsetOf(lookup ? lookup : thunks);
    for (int k = 0; k < 100000 && thunk < b.data.size(); ++k) {
      uint64_t entry = pe32plus ? b.U64(thunk) : b.U32(thunk);
      thunk += pe32plus ? 8 : 4;
      if (entry == 0) break;
      // The top bit marks an import by number, which has no name to count. Otherwise the entry
      // leads to a two-byte hint followed by the name.
      bool byOrdinal = pe32plus ? (entry >> 63) != 0 : (entry >> 31) != 0;
      size_t hint = byOrdinal ? SIZE_MAX : offsetOf(static_cast<uint32_t>(entry));
      if (hint != SIZE_MAX) Count(b.Name(hint + 2), from, abi);
    }
  }
}

void ReadElf(const Bytes& b, ModuleAbi& abi) {
  bool wide = b.U8(4) == 2;
  // 1 stands for little-endian, the only order Bytes reads.
  if (b.U8(5) != 1) {
    abi.problem = "a big-endian ELF file";
    return;
  }
  uint64_t sectionTable = wide ? b.U64(0x28) : b.U32(0x20);
  unsigned entrySize = b.U16(wide ? 0x3A : 0x2E), count = b.U16(wide ? 0x3C : 0x30);
  // Reads one section header member, given its offsets in the 32-bit and the 64-bit layout.
  auto field = [&](unsigned index, unsigned at32, unsigned at64) -> uint64_t {
    size_t s = sectionTable + size_t{index} * entrySize;
    return wide ? b.U64(s + at64) : b.U32(s + at32);
  };
  abi.readable = true;
  for (unsigned i = 0; i < count && i < 4096; ++i) {
    size_t s = sectionTable + size_t{i} * entrySize;
    if (b.U32(s + 4) != 11) continue;  // SHT_DYNSYM
    uint64_t offset = field(i, 0x10, 0x18), size = field(i, 0x14, 0x20);
    // The symbol section's link is the index of the section with its names.
    unsigned link = b.U32(s + (wide ? 0x28 : 0x18));
    uint64_t strings = field(link, 0x10, 0x18);
    size_t symbolSize = wide ? 24 : 16;
    for (uint64_t at = offset; at + symbolSize <= offset + size && at < b.data.size();
         at += symbolSize) {
      // The section index is at 14 in a 16-byte symbol and at 6 in a 24-byte one; the name's
      // offset comes first in both.
      unsigned shndx = b.U16(at + (wide ? 6 : 14));
      if (shndx == 0) Count(b.Name(strings + b.U32(at)), "", abi);  // undefined: imported
    }
  }
}

}  // namespace

ModuleAbi ReadModuleAbi(const std::string& path) {
  ModuleAbi abi;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    abi.problem = "cannot be read";
    return abi;
  }
  std::ostringstream all;
  all << in.rdbuf();
  std::string data = all.str();
  if (data.size() > kLargestModule) {
    abi.problem = "too big for a plug-in";
    return abi;
  }
  Bytes b{data};
  // The ELF magic below is split after \x7f because E is a hex digit and would be read as part of
  // the escape.
  if (data.compare(0, 2, "MZ") == 0)
    ReadPe(b, abi);
  else if (data.compare(0, 4,
                        "\x7f"
                        "ELF") == 0)
    ReadElf(b, abi);
  else
    abi.problem = "neither a Win32 DLL nor an ELF module";
  return abi;
}

std::string DescribeModuleAbi(const std::string& path) {
  ModuleAbi abi = ReadModuleAbi(path);
  if (!abi.readable) return path + ": " + abi.problem;
  // ReadElf passes no library name, so this part appears only for PE modules.
  std::string where = abi.from.empty() ? "" : " from " + abi.from;
  if (abi.microsoftNames && !abi.gnuNames)
    return path + ": Microsoft C++ ABI (imports " + abi.example + where + ")";
  if (abi.gnuNames && !abi.microsoftNames)
    return path + ": GNU C++ ABI (imports " + abi.example + where + ")";
  if (abi.gnuNames && abi.microsoftNames)
    return path + ": both C++ ABIs in its imports (" + std::to_string(abi.microsoftNames) +
           " Microsoft, " + std::to_string(abi.gnuNames) + " GNU names)";
  return path + ": imports no C++ names, its ABI cannot be told";
}

}  // namespace qxhost
