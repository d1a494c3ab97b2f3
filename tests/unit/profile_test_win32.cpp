// Private profiles on Win32: a bare name goes to the Windows directory.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#undef WritePrivateProfileString
#undef GetPrivateProfileString
#undef GetPrivateProfileInt

#include "platform/files.h"
#include "platform/private_profile.h"
#include "tests/support/test_support.h"

namespace {

// Checks the whole content of the file the call leaves in the Windows directory, so section, key
// and CRLF line ends are all pinned.
TEST(ProfileWin32Test, PutsABareNameIntoTheWindowsDirectory) {
  qxtest::ScratchDir dir;
  char windows[MAX_PATH];
  ASSERT_NE(0u, GetWindowsDirectoryA(windows, sizeof windows));
  // The process id keeps two test runs at the same time off each other's file.
  std::string name = "qxtest-" + std::to_string(GetCurrentProcessId()) + ".ini";
  std::string expected = std::string(windows) + "\\" + name;
  // A file left by an earlier run with the same id would add its lines to the exact comparison
  // below.
  DeleteFileA(expected.c_str());
  ASSERT_EQ(1, qx::WritePrivateProfileString("Messages", "8000", "\"ABC\"", name.c_str()));
  EXPECT_EQ("[Messages]\r\n8000=\"ABC\"\r\n", qxtest::ReadFile(expected));
  EXPECT_FALSE(qx::FileExists(dir.File(name).c_str()));
  EXPECT_TRUE(DeleteFileA(expected.c_str()));
}

}  // namespace
