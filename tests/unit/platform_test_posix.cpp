// The POSIX platform layer: stack sizes and the module's own name.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <string>

#include "platform/event.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/thread.h"
#include "tests/support/test_support.h"

namespace {

struct StackProbe {
  std::atomic<size_t> size{0};
  qx::Event done;
};

void MeasureStack(void* raw) {
  StackProbe* probe = static_cast<StackProbe*>(raw);
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  probe->size = size;
  probe->done.Set();
}

TEST(ThreadPosixTest, GivesTheThreadTheRequestedStack) {
  StackProbe probe;
  ASSERT_NE(nullptr, qx::StartThread(MeasureStack, &probe, 0x20000));
  ASSERT_TRUE(probe.done.WaitMs(60000));
  // At least what was asked for (thread sanitizer adds its own share), far
  // below the default of several MiB.
  EXPECT_GE(probe.size.load(), size_t{0x20000});
  EXPECT_LT(probe.size.load(), size_t{2 * 1024 * 1024});
}

TEST(ModuleFileNamePosixTest, NamesTheProgramHoldingTheCaller) {
  char expected[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", expected, sizeof expected - 1);
  ASSERT_GT(n, 0);
  expected[n] = '\0';
  char name[PATH_MAX];
  ASSERT_GT(qx::ModuleFileName(nullptr, name, sizeof name), 0);
  EXPECT_STREQ(expected, name);
}

// A link in LOG pointing elsewhere must not make an event file appear there.
TEST(CreateNewFilePosixTest, DoesNotFollowALinkEvenToNothing) {
  qxtest::ScratchDir dir;
  ASSERT_EQ(0, ::symlink(dir.File("elsewhere.txt").c_str(), dir.File("link.ALR").c_str()));
  bool taken = false;
  EXPECT_EQ(nullptr, qx::CreateNewFile(dir.File("link.ALR").c_str(), &taken));
  EXPECT_TRUE(taken) << "the link holds its name";
  EXPECT_FALSE(qx::FileExists(dir.File("elsewhere.txt").c_str()));
}

}  // namespace
