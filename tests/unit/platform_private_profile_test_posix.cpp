// Private profiles on POSIX: where bare names go, and what a failed or
// redirected write does to the file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/private_profile.h"
#include "tests/support/test_support.h"

namespace {

// Checks what the portable table cannot: how a bare file name is resolved, and what the file and
// its directory look like after a failed write or one through a symbolic link. The tests go
// through the platform functions and then inspect the scratch directory directly. The system
// directory set by one test would hold for the next, so the fixture resets it when it is
// destroyed.
class ProfilePosixTest : public ::testing::Test {
 protected:
  ~ProfilePosixTest() override { qx::SetProfileSystemDirectory(nullptr); }
  qxtest::ScratchDir dir_;
};

TEST_F(ProfilePosixTest, PutsABareNameIntoTheSystemDirectory) {
  dir_.MakeDir("sys");
  qx::SetProfileSystemDirectory(dir_.File("sys").c_str());
  ASSERT_EQ(1, qx::WritePrivateProfileString("Messages", "8000", "\"ABC\"", "qxamsg.ini"));
  EXPECT_EQ("[Messages]\r\n8000=\"ABC\"\r\n", qxtest::ReadFile(dir_.File("sys/qxamsg.ini")));
  EXPECT_FALSE(qx::FileExists(dir_.File("qxamsg.ini").c_str()));
  char out[16];
  EXPECT_EQ(3u, qx::GetPrivateProfileString("Messages", "8000", "", out, sizeof out, "qxamsg.ini"));
  EXPECT_STREQ("ABC", out);
  EXPECT_EQ(0, qx::GetPrivateProfileInt("Messages", "8000", 0, "qxamsg.ini"));
  // A name with a directory part is left alone.
  ASSERT_EQ(1, qx::WritePrivateProfileString("A", "k", "1", "./local.ini"));
  // The relative path lands here because the scratch directory is the current one; the system
  // directory must not be put before it.
  EXPECT_TRUE(qx::FileExists(dir_.File("local.ini").c_str()));
}

TEST_F(ProfilePosixTest, PutsABareNameIntoTheCurrentDirectoryByDefault) {
  qx::SetProfileSystemDirectory(nullptr);
  ASSERT_EQ(1, qx::WritePrivateProfileString("A", "k", "1", "here.ini"));
  EXPECT_EQ("[A]\r\nk=1\r\n", qxtest::ReadFile(dir_.File("here.ini")));
}

TEST_F(ProfilePosixTest, RefusesBareNamesWhenTheSystemDirectoryIsTooLong) {
  qx::SetProfileSystemDirectory(std::string(5000, 'd').c_str());
  // With no usable path the write must fail, not fall back to the current directory; the read
  // gives its default 7, and the listing stays empty.
  EXPECT_EQ(0, qx::WritePrivateProfileString("A", "k", "1", "x.ini"));
  EXPECT_EQ(7, qx::GetPrivateProfileInt("A", "k", 7, "x.ini"));
  EXPECT_EQ(std::vector<std::string>{}, qxtest::ListDir(dir_.path()));
}

TEST_F(ProfilePosixTest, KeepsTheOldContentWhenAWriteFails) {
  std::string path = dir_.File("p.ini");
  const std::string before = "; kept\n[A]\nk = 1\n";
  qxtest::WriteFile(path, before);
  // Files may not grow beyond 64 bytes: the rewrite cannot be completed.
  struct rlimit old;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard one stays, so the old value can be set again without
  // privileges.
  small.rlim_cur = 64;
  // Growing past the limit raises SIGXFSZ, which by default ends the process; ignored, the write
  // fails with an error instead.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  int result =
      qx::WritePrivateProfileString("A", "big", std::string(200, 'x').c_str(), path.c_str());
  // Limit and handler are restored before the first expectation on the result, so that
  // GoogleTest's own output is not caught by them.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(0, result);
  // The old text has LF ends and blanks around the equals sign, so even a rewrite without the new
  // key would be noticed.
  EXPECT_EQ(before, qxtest::ReadFile(path));
  EXPECT_EQ(std::vector<std::string>{"p.ini"}, qxtest::ListDir(dir_.path()));
}

TEST_F(ProfilePosixTest, WritesThroughASymbolicLinkAndKeepsTheFileMode) {
  dir_.MakeDir("real");
  // The target lies in another directory than the link, so a file put in the link's place would
  // not reach it.
  std::string real = dir_.File("real/p.ini");
  qxtest::WriteFile(real, "[A]\nk=1\n");
  ASSERT_EQ(0, chmod(real.c_str(), 0640));
  std::string link = dir_.File("link.ini");
  ASSERT_EQ(0, symlink(real.c_str(), link.c_str()));
  ASSERT_EQ(1, qx::WritePrivateProfileString("A", "k", "2", link.c_str()));
  struct stat info;
  // lstat looks at the link itself; stat would follow it and hide that it had been replaced by a
  // regular file.
  ASSERT_EQ(0, lstat(link.c_str(), &info));
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ("[A]\r\nk=2\r\n", qxtest::ReadFile(real));
  ASSERT_EQ(0, stat(real.c_str(), &info));
  // The mask drops the file type and leaves the permission bits, which a newly created file would
  // not take over by itself.
  EXPECT_EQ(0640u, info.st_mode & 07777);
}

}  // namespace
