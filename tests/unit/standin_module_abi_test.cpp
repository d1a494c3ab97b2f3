// Reading a plug-in module's C++ ABI from its import table, for the hosts'
// --version: a minimal PE file importing one host member under either
// ABI's name, and every cut of it (a damaged file is a finding, never a
// read beyond the end).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "standin/program/module_abi.h"
#include "tests/support/test_support.h"

namespace {

void Put16(std::string& f, size_t at, uint32_t v) {
  f[at] = static_cast<char>(v & 0xFF);
  f[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& f, size_t at, uint32_t v) {
  Put16(f, at, v & 0xFFFF);
  Put16(f, at + 2, v >> 16);
}

// A PE32 file with one section (.idata at RVA 0x1000, file offset 0x200)
// whose import table names one function of Viroror.exe.
std::string PeImporting(const std::string& function) {
  std::string f(0x400, '\0');
  f[0] = 'M', f[1] = 'Z';
  Put32(f, 0x3C, 0x40);
  f.replace(0x40, 4, std::string("PE\0\0", 4));
  Put16(f, 0x44, 0x14C);   // i386
  Put16(f, 0x46, 1);       // one section
  Put16(f, 0x54, 0xE0);    // size of the optional header
  Put16(f, 0x58, 0x10B);   // PE32
  Put32(f, 0xC0, 0x1000);  // import directory
  Put32(f, 0xC4, 40);
  f.replace(0x138, 6, ".idata");
  Put32(f, 0x140, 0x200);   // virtual size
  Put32(f, 0x144, 0x1000);  // virtual address
  Put32(f, 0x148, 0x200);   // raw size
  Put32(f, 0x14C, 0x200);   // raw offset
  Put32(f, 0x200, 0x1040);  // lookup table
  Put32(f, 0x20C, 0x1080);  // module name
  Put32(f, 0x210, 0x1040);  // address table
  Put32(f, 0x240, 0x10A0);  // one name, then the end
  f.replace(0x280, 11, "Viroror.exe");
  f.replace(0x2A2, function.size(), function);
  return f;
}

// The line for `file` in `dir`, without the folder.
std::string Described(const qxtest::ScratchDir& dir, const char* file) {
  char text[qxhost::kModuleAbiTextSize];
  qxhost::DescribeModuleAbi(dir.File(file).c_str(), text, sizeof text);
  return std::string(text).substr(dir.File("").size());
}

TEST(ModuleAbi, TellsTheAbiFromTheImportedHostMembersNames) {
  qxtest::ScratchDir dir;
  struct Row {
    std::string function;
    const char* described;
  } kRows[] = {
      {"?Create@CBlackText@@QAEHPBDHHHH@Z",
       "m.dll: Microsoft C++ ABI (imports ?Create@CBlackText@@QAEHPBDHHHH@Z from Viroror.exe)"},
      {"_ZN10CBlackText6CreateEPKciiii",
       "m.dll: GNU C++ ABI (imports _ZN10CBlackText6CreateEPKciiii from Viroror.exe)"},
      {"DllInit", "m.dll: imports no C++ names, its ABI cannot be told"},
  };
  for (const Row& row : kRows) {
    qxtest::WriteFile(dir.File("m.dll"), PeImporting(row.function));
    EXPECT_EQ(Described(dir, "m.dll"), row.described);
  }
  qxtest::WriteFile(dir.File("m.dll"), "[Config]\nPort=COM2\n");
  EXPECT_EQ(Described(dir, "m.dll"), "m.dll: neither a Win32 DLL nor an ELF module");
  EXPECT_EQ(Described(dir, "none.dll"), "none.dll: cannot be read");
}

TEST(ModuleAbi, ACutOrDamagedFileIsReadWithinItsBounds) {
  qxtest::ScratchDir dir;
  const std::string whole = PeImporting("?Create@CBlackText@@QAEHPBDHHHH@Z");
  for (size_t size = 0; size < whole.size(); size += 7) {
    qxtest::WriteFile(dir.File("m.dll"), whole.substr(0, size));
    qxhost::ModuleAbi abi = qxhost::ReadModuleAbi(dir.File("m.dll").c_str());
    EXPECT_EQ(abi.gnuNames, 0) << size;
    EXPECT_LE(abi.microsoftNames, 1) << size;
  }
  // Offsets that point anywhere: a finding or no names, never a crash.
  for (size_t at : {0x3Cu, 0xC0u, 0x14Cu, 0x200u, 0x20Cu, 0x240u}) {
    std::string damaged = whole;
    Put32(damaged, at, 0xFFFFFFF0u);
    qxtest::WriteFile(dir.File("m.dll"), damaged);
    qxhost::ModuleAbi abi = qxhost::ReadModuleAbi(dir.File("m.dll").c_str());
    EXPECT_EQ(abi.gnuNames, 0) << at;
  }
}

}  // namespace
