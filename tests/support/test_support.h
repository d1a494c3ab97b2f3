// Shared test helpers: a scratch directory to work in, a status sink that
// records what the plug-in shows, and a clock that stands still (whole files
// and listings: tests/support/file_io.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/StatusSink.h"
#include "platform/clock.h"
#include "platform/lock.h"
#include "tests/support/file_io.h"

namespace qxtest {

// Creates a fresh directory, makes it the current directory for the test's
// lifetime and restores the previous one afterwards (the directory stays for
// inspection when QX_KEEP_TEST_DIRS is set).
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  // Path of `relative` inside the directory, with the platform's separator.
  std::string File(const std::string& relative) const;
  void MakeDir(const std::string& relative) const;

 private:
  std::string path_;
  std::string previous_;
};

// Makes a file read-only (no write permission; on Win32 the read-only
// attribute) for its lifetime, and writable again afterwards, so that the
// scratch directory can still be removed.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(std::string path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  bool ok() const { return ok_; }
  // Whether the OS itself keeps this process from writing the file. Under
  // Wine it does not for root, who passes the mode bits that stand for the
  // read-only attribute; Windows refuses administrators too.
  bool OsRefusesWrites() const;

 private:
  std::string path_;
  bool ok_;
};

// A StatusSink that keeps every shown line. Thread-safe.
class RecordingSink : public StatusSink {
 public:
  int Show(const char* text) override;
  std::vector<std::string> Lines();
  // Waits (bounded) until some line contains `needle`.
  bool WaitForLine(const std::string& needle, int timeoutMs = 10000);

 private:
  qx::Lock lock_;
  std::vector<std::string> lines_;
};

// A fixed local time as the clock: the table's clock entry until destroyed.
// Advance() moves it on.
class FakeClock {
 public:
  explicit FakeClock(const qx::LocalTime& start);
  ~FakeClock();
  void Advance(int64_t seconds);
  void Set(const qx::LocalTime& time);
  static int64_t Now();

 private:
  static std::atomic<int64_t> now_;
};

}  // namespace qxtest
