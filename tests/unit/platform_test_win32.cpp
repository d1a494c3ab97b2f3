// The Win32 platform layer: the module's own name, by handle or by address.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <string>

#include "platform/module.h"

namespace {

// Compares the module lookup with Windows' own answer: a null handle must give the path
// GetModuleFileNameA reports, and the handle of kernel32 must give that DLL's path.
TEST(ModuleFileNameWin32Test, NamesTheGivenModuleOrTheOneHoldingThisCode) {
  char expected[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, expected, sizeof expected), 0u);
  char name[MAX_PATH];
  ASSERT_GT(qx::ModuleFileName(nullptr, name, sizeof name), 0);
  EXPECT_STREQ(expected, name);

  char kernel[MAX_PATH];
  ASSERT_GT(qx::ModuleFileName(GetModuleHandleA("kernel32.dll"), kernel, sizeof kernel), 0);
  std::string lower = kernel;
  // Lowered first because the case of the reported name is not fixed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(std::string::npos, lower.find("\\kernel32.dll")) << kernel;
}

}  // namespace
