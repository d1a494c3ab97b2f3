// Shared test helpers.
#include "tests/support/test_support.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <utility>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "platform/os_calls.h"
#include "platform/thread.h"

namespace fs = std::filesystem;

namespace qxtest {

// Gives tests a controlled environment: a scratch folder as current directory, a file without
// write permission, a recorder of status lines and a clock set by hand. The folder, file and clock
// helpers make their change in the constructor and undo it in the destructor, so their scope
// bounds the effect. Current directory and clock entry belong to the whole process, so every
// thread sees them change.
static std::string UniqueName() {
  static std::atomic<int> counter{0};
  // Test programs run side by side: the clock alone may repeat across them.
  static const unsigned salt = std::random_device{}();
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  std::ostringstream name;
  // The counter keeps names apart within one process even when two calls read the same tick.
  name << "qxtest-" << ticks << "-" << std::hex << salt << std::dec << "-" << counter++;
  return name.str();
}

ScratchDir::ScratchDir() {
  previous_ = fs::current_path().string();
  fs::path dir = fs::temp_directory_path() / UniqueName();
  fs::create_directories(dir);
  path_ = dir.string();
  fs::current_path(dir);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Leave the folder before removing it, as Windows refuses to delete a current directory. The
  // error_code overloads keep the destructor from throwing.
  fs::current_path(previous_, ignored);
  if (!std::getenv("QX_KEEP_TEST_DIRS")) fs::remove_all(path_, ignored);
}

std::string ScratchDir::File(const std::string& relative) const {
  std::string result = path_;
  result += qx::kPathSeparator;
  for (char c : relative) result += (c == '/' || c == '\\') ? qx::kPathSeparator : c;
  return result;
}

void ScratchDir::MakeDir(const std::string& relative) const {
  fs::create_directories(File(relative));
}

namespace {
constexpr fs::perms kWritePerms =
    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
}  // namespace

ReadOnlyFile::ReadOnlyFile(std::string path) : path_(std::move(path)) {
  std::error_code error;
  fs::permissions(path_, kWritePerms, fs::perm_options::remove, error);
  ok_ = !error;
}

ReadOnlyFile::~ReadOnlyFile() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add, ignored);
}

bool ReadOnlyFile::OsRefusesWrites() const {
  std::FILE* f = std::fopen(path_.c_str(), "ab");  // appends nothing
  if (!f) return true;
  std::fclose(f);
  return false;
}

int RecordingSink::Show(const char* text) {
  qx::LockGuard guard(lock_);
  lines_.emplace_back(text);
  return 1;
}

std::vector<std::string> RecordingSink::Lines() {
  qx::LockGuard guard(lock_);
  return lines_;
}

bool RecordingSink::WaitForLine(const std::string& needle, int timeoutMs) {
  // The lines are checked before the first sleep, so a time-out of 0 still gets one look.
  for (int waited = 0; waited <= timeoutMs; waited += 5) {
    for (const std::string& line : Lines())
      if (line.find(needle) != std::string::npos) return true;
    qx::SleepMs(5);
  }
  return false;
}

// Static because the clock entry is a plain function without a context; all FakeClock objects
// share this one time.
std::atomic<int64_t> FakeClock::now_{0};

FakeClock::FakeClock(const qx::LocalTime& start) {
  // Set the time before installing the entry, so no caller reads an older value.
  Set(start);
  qx::g_osCalls.epochSeconds = &FakeClock::Now;
}

FakeClock::~FakeClock() { qx::g_osCalls.epochSeconds = qx::SystemEpochSeconds; }

void FakeClock::Advance(int64_t seconds) { now_ += seconds; }

void FakeClock::Set(const qx::LocalTime& time) { now_ = qx::FromLocalTime(time); }

int64_t FakeClock::Now() { return now_; }

}  // namespace qxtest
