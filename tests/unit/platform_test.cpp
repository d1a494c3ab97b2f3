// The platform layer's threads, events, locks, module name, files and time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "platform/module.h"
#include "platform/thread.h"
#include "tests/support/test_support.h"

namespace {

// Runs the platform layer against real threads, files and clocks rather than fakes. The thread and
// event tests pass a struct to the started threads through a void pointer, and the test body then
// blocks on an event in that struct until the threads report back. The file tests work in a
// ScratchDir and read contents back to see what the calls left on disk. The time tests compare
// with the C runtime or convert a value there and back, so they are not tied to one time zone.
struct Counter {
  qx::Lock lock;
  long value = 0;  // guarded by lock
  std::atomic<int> finished{0};
  qx::Event allDone;
};

void CountUnderLock(void* raw) {
  Counter* counter = static_cast<Counter*>(raw);
  for (int i = 0; i < 100000; ++i) {
    qx::LockGuard guard(counter->lock);
    // Read and write are separate steps on purpose: without the lock two threads could both read 5
    // and both write 6, and the final total would fall short.
    long seen = counter->value;
    counter->value = seen + 1;
  }
  // Each thread gets a different result from the atomic increment, so exactly one of the four sees
  // 4, and by then all four have left their loops. The 4 must match the number of threads the test
  // starts.
  if (++counter->finished == 4) counter->allDone.Set();
}

TEST(ThreadTest, RunsTheFunctionWithItsArgumentAndTheLockSerialises) {
  Counter counter;
  for (int i = 0; i < 4; ++i)
    ASSERT_NE(nullptr, qx::StartThread(CountUnderLock, &counter, 0x20000));
  ASSERT_TRUE(counter.allDone.WaitMs(60000));
  // 4 threads with 100000 rounds each give 400000.
  qx::LockGuard guard(counter.lock);
  EXPECT_EQ(400000, counter.value);
}

TEST(ThreadTest, RefusesANullFunction) { EXPECT_EQ(nullptr, qx::StartThread(nullptr, nullptr, 0)); }

struct Handoff {
  qx::Event go;
  qx::Event answered;
  std::atomic<bool> sawGo{false};
};

void WaitForGo(void* raw) {
  Handoff* handoff = static_cast<Handoff*>(raw);
  handoff->go.Wait();
  // Stored before answered is set, so a test whose wait on answered succeeded must find it true.
  handoff->sawGo = true;
  handoff->answered.Set();
}

TEST(EventTest, WakesAWaitingThreadAndStaysSignalledUntilReset) {
  Handoff handoff;
  ASSERT_NE(nullptr, qx::StartThread(WaitForGo, &handoff, 0x20000));
  // Nobody has set go yet, so the thread must still be blocked and running into the timeout is the
  // expected result.
  EXPECT_FALSE(handoff.answered.WaitMs(20));
  EXPECT_FALSE(handoff.sawGo);
  handoff.go.Set();
  ASSERT_TRUE(handoff.answered.WaitMs(60000));
  EXPECT_TRUE(handoff.sawGo);
  // Manual reset: every later wait passes until Reset.
  EXPECT_TRUE(handoff.go.WaitMs(0));
  EXPECT_TRUE(handoff.go.WaitMs(10));
  // This wait has no timeout: had the earlier waits used up the signal, the test would hang here.
  handoff.go.Wait();
  handoff.go.Reset();
  EXPECT_FALSE(handoff.go.WaitMs(0));
  EXPECT_FALSE(handoff.go.WaitMs(10));
}

TEST(EventTest, CanStartSignalled) {
  qx::Event event(true);
  EXPECT_TRUE(event.WaitMs(0));
  event.Reset();
  EXPECT_FALSE(event.WaitMs(1));
}

TEST(ModuleFileNameTest, NamesAnExistingFileAndCutsToTheBuffer) {
  char full[1024];
  int length = qx::ModuleFileName(nullptr, full, sizeof full);
  ASSERT_GT(length, 0);
  EXPECT_EQ(static_cast<size_t>(length), std::strlen(full));
  EXPECT_TRUE(qx::FileExists(full)) << full;
  EXPECT_NE(nullptr, std::strchr(full, qx::kPathSeparator)) << "a full path: " << full;

  // Eight bytes hold seven characters and the terminator. Because of the X fill, the terminator
  // that ends the string below must have been written by the call.
  char small[8];
  std::memset(small, 'X', sizeof small);
  EXPECT_EQ(7, qx::ModuleFileName(nullptr, small, sizeof small));
  EXPECT_EQ(std::string(full, 7), std::string(small));
  EXPECT_EQ(0, qx::ModuleFileName(nullptr, small, 0));
}

TEST(FileExistsTest, SeesFilesAndDirectoriesOnly) {
  qxtest::ScratchDir dir;
  qxtest::WriteFile(dir.File("f.txt"), "x");
  dir.MakeDir("sub");
  EXPECT_TRUE(qx::FileExists(dir.File("f.txt").c_str()));
  EXPECT_TRUE(qx::FileExists(dir.File("sub").c_str()));
  // A bare name resolves against the current directory, so this relies on the scratch directory
  // being the current one.
  EXPECT_TRUE(qx::FileExists("f.txt"));
  EXPECT_FALSE(qx::FileExists(dir.File("missing.txt").c_str()));
  EXPECT_FALSE(qx::FileExists(""));
  EXPECT_FALSE(qx::FileExists(nullptr));
}

TEST(CreateNewFileTest, CreatesOnlyWhatIsNotThereAndLeavesTheRestAlone) {
  qxtest::ScratchDir dir;
  qxtest::WriteFile(dir.File("taken.txt"), "older");
  dir.MakeDir("sub");
  // Whether the name was taken or the folder refused the file.
  const struct {
    std::string path;
    bool taken;
  } refused[] = {{dir.File("taken.txt"), true},
                 {dir.File("sub"), true},
                 {dir.File("missing/new.txt"), false},
                 {dir.File("taken.txt/new.txt"), false}};
  for (const auto& r : refused) {
    bool taken = !r.taken;
    EXPECT_EQ(nullptr, qx::CreateNewFile(r.path.c_str(), &taken)) << r.path;
    EXPECT_EQ(r.taken, taken) << r.path;
  }
  EXPECT_EQ(nullptr, qx::CreateNewFile(nullptr));
  EXPECT_EQ("older", qxtest::ReadFile(dir.File("taken.txt")));
  EXPECT_TRUE(qx::FileExists(dir.File("sub").c_str()));

  std::FILE* file = qx::CreateNewFile(dir.File("new.txt").c_str());
  ASSERT_NE(nullptr, file);
  std::fputs("a\nb\n", file);  // binary: line feeds stay as they are
  EXPECT_EQ(0, std::fclose(file));
  EXPECT_EQ("a\nb\n", qxtest::ReadFile(dir.File("new.txt")));
  EXPECT_EQ(nullptr, qx::CreateNewFile(dir.File("new.txt").c_str()));
}

// Another handle appends between the open and the write: nothing of it is
// overwritten, and nothing is ever created.
TEST(OpenExistingForAppendTest, AppendsAtTheEndAsItIsAtTheWriteAndNeverCreates) {
  qxtest::ScratchDir dir;
  const std::string path = dir.File("day.log");
  EXPECT_EQ(nullptr, qx::OpenExistingForAppend(path.c_str()));
  EXPECT_FALSE(qx::FileExists(path.c_str()));
  EXPECT_EQ(nullptr, qx::OpenExistingForAppend(dir.File("missing/day.log").c_str()));
  EXPECT_EQ(nullptr, qx::OpenExistingForAppend(nullptr));

  qxtest::WriteFile(path, "first\n");
  // Opened while the file is 6 bytes long. The other handle then adds 6 more, so the late text
  // must land at offset 12, not at the 6 that was the end when this handle was opened.
  std::FILE* late = qx::OpenExistingForAppend(path.c_str());
  ASSERT_NE(nullptr, late);
  std::FILE* other = std::fopen(path.c_str(), "ab");
  ASSERT_NE(nullptr, other);
  std::fputs("other\n", other);
  // Closing flushes the buffered text, so it is in the file before the late handle writes.
  EXPECT_EQ(0, std::fclose(other));
  std::fputs("late\n", late);  // binary: the line feed stays one byte
  EXPECT_EQ(0, std::fclose(late));
  EXPECT_EQ("first\nother\nlate\n", qxtest::ReadFile(path));
}

TEST(MonotonicClockTest, RunsForwardInMilliseconds) {
  const uint32_t start = qx::MonotonicMs();
  qx::SleepMs(30);
  const uint32_t elapsed = qx::MonotonicMs() - start;
  EXPECT_GE(elapsed, 10u);
  EXPECT_LT(elapsed, 5000u);  // milliseconds, not microseconds
}

// The receiver tells pauses of a few milliseconds apart: the clock must move
// in steps of one (a system tick of some 16 ms would not do). The smallest
// of a few steps watched in a row: the thread being held up only makes a
// step larger.
TEST(MonotonicClockTest, MovesInStepsOfOneMillisecond) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  uint32_t smallest = UINT32_MAX;
  uint32_t last = qx::MonotonicMs();
  for (int steps = 0; steps < 20 && std::chrono::steady_clock::now() < bound;) {
    const uint32_t now = qx::MonotonicMs();
    if (now == last) continue;
    smallest = std::min(smallest, now - last);
    last = now;
    ++steps;
  }
  EXPECT_EQ(smallest, 1u);
}

TEST(ClockTest, TheSystemClockCountsFrom1970AsTheCRuntimeDoes) {
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  const int64_t now = qx::SystemEpochSeconds();
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  EXPECT_GE(now, before - 1);  // the C runtime may round where we cut
  EXPECT_LE(now, after + 1);
}

TEST(LocalTimeTest, RoundTripsThroughLocalTimeAlsoPast2038) {
  // Around New Year, mid-summer, and beyond the 32-bit range of seconds.
  for (int64_t epoch : {int64_t{0} + 86400, int64_t{1735689599}, int64_t{1751328000},
                        int64_t{2147483647} + 86400 * 400, int64_t{4102444800}}) {
    // The fourth value lies 400 days past the largest signed 32-bit count, so it comes back
    // unchanged only if neither direction narrows to 32 bits.
    qx::LocalTime local = qx::ToLocalTime(epoch);
    EXPECT_EQ(epoch, qx::FromLocalTime(local)) << epoch;
    EXPECT_GE(local.month, 1);
    EXPECT_LE(local.month, 12);
    EXPECT_GE(local.day, 1);
    EXPECT_LE(local.day, 31);
  }
  qx::LocalTime noon{2026, 3, 5, 12, 34, 56};
  qx::LocalTime back = qx::ToLocalTime(qx::FromLocalTime(noon));
  EXPECT_EQ(2026, back.year);
  EXPECT_EQ(3, back.month);
  EXPECT_EQ(5, back.day);
  EXPECT_EQ(12, back.hour);
  EXPECT_EQ(34, back.minute);
  EXPECT_EQ(56, back.second);
  // One day later in local terms is 86400 seconds unless a clock change lies between.
  qx::LocalTime next = noon;
  next.day = 6;
  int64_t diff = qx::FromLocalTime(next) - qx::FromLocalTime(noon);
  // A day on which the clocks go forward has 23 hours (82800 seconds), one on which they go back
  // has 25 (90000). The machine's time zone decides which applies.
  EXPECT_TRUE(diff == 86400 || diff == 82800 || diff == 90000) << diff;
}

TEST(LocalTimeTest, NormalisesOutOfRangeFields) {
  qx::LocalTime overflow{2025, 12, 31, 23, 59, 60};  // one second past the year's end
  // The extra second carries through minute, hour, day and month into the year.
  qx::LocalTime back = qx::ToLocalTime(qx::FromLocalTime(overflow));
  EXPECT_EQ(2026, back.year);
  EXPECT_EQ(1, back.month);
  EXPECT_EQ(1, back.day);
  EXPECT_EQ(0, back.hour);
}

}  // namespace
