// Private profiles on Win32: a bare name goes to the Windows directory, and a
// change to an existing file replaces it whole (the service's bytes, the
// file's attributes), unless a reader holds it open.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#undef WritePrivateProfileString
#undef GetPrivateProfileString
#undef GetPrivateProfileInt

#include "platform/files.h"
#include "platform/private_profile.h"
#include "tests/support/test_support.h"

namespace {

TEST(ProfileWin32Test, PutsABareNameIntoTheWindowsDirectory) {
  qxtest::ScratchDir dir;
  char windows[MAX_PATH];
  ASSERT_NE(0u, GetWindowsDirectoryA(windows, sizeof windows));
  std::string name = "qxtest-" + std::to_string(GetCurrentProcessId()) + ".ini";
  std::string expected = std::string(windows) + "\\" + name;
  DeleteFileA(expected.c_str());
  ASSERT_EQ(1, qx::WritePrivateProfileString("Messages", "8000", "\"ABC\"", name.c_str()));
  EXPECT_EQ("[Messages]\r\n8000=\"ABC\"\r\n", qxtest::ReadFile(expected));
  ASSERT_EQ(1, qx::WritePrivateProfileString("Messages", "8001", "\"DEF\"", name.c_str()));
  EXPECT_EQ("[Messages]\r\n8000=\"ABC\"\r\n8001=\"DEF\"\r\n", qxtest::ReadFile(expected));
  EXPECT_FALSE(qx::FileExists(dir.File(name).c_str()));
  EXPECT_TRUE(DeleteFileA(expected.c_str()));
}

// The file's identity: a file moved over it has another one than a file
// rewritten in place.
ULONGLONG FileIndex(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return ok ? (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32 | info.nFileIndexLow) : 0;
}

TEST(ProfileWin32Test, AChangeReplacesTheFileWholeWithItsAttributesAndIsReadAtOnce) {
  qxtest::ScratchDir dir;
  const std::string path = dir.File("site.ini");
  qxtest::WriteFile(path, "; kept\n[Messages]\n7001=\"old\"\n");
  const DWORD attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ULONGLONG before = FileIndex(path);
    const std::string value = "\"new " + std::to_string(i) + "\"";
    ASSERT_EQ(1, qx::WritePrivateProfileString("Messages", "7002", value.c_str(), path.c_str()));
    EXPECT_NE(before, FileIndex(path)) << "the file was rewritten in place";
    EXPECT_EQ("; kept\r\n[Messages]\r\n7001=\"old\"\r\n7002=" + value + "\r\n",
              qxtest::ReadFile(path));
    char out[32];
    GetPrivateProfileStringA("Messages", "7002", "", out, sizeof out, path.c_str());
    EXPECT_EQ(value.substr(1, value.size() - 2), out);
    EXPECT_EQ(attributes, GetFileAttributesA(path.c_str()));
  }
  ASSERT_EQ(1, qx::WritePrivateProfileString("Messages", nullptr, nullptr, path.c_str()));
  EXPECT_EQ("; kept\r\n", qxtest::ReadFile(path));
  EXPECT_EQ(std::vector<std::string>{"site.ini"}, qxtest::ListDir(dir.path()));
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A file that a reader holds open cannot be replaced: the value goes into
// the file itself rather than being lost.
TEST(ProfileWin32Test, WhileAReaderHoldsTheFileTheChangeIsWrittenIntoIt) {
  qxtest::ScratchDir dir;
  const std::string path = dir.File("held.ini");
  qxtest::WriteFile(path, "[Messages]\r\n7001=\"old\"\r\n");
  HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, reader);
  const ULONGLONG before = FileIndex(path);
  EXPECT_EQ(1, qx::WritePrivateProfileString("Messages", "7001", "\"new\"", path.c_str()));
  CloseHandle(reader);
  EXPECT_EQ("[Messages]\r\n7001=\"new\"\r\n", qxtest::ReadFile(path));
  EXPECT_EQ(before, FileIndex(path));
  EXPECT_EQ(std::vector<std::string>{"held.ini"}, qxtest::ListDir(dir.path()));
}

}  // namespace
