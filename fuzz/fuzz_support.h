// Shared by the fuzz targets: reading settings and texts from the fuzzer's
// input, a scratch directory to work in, a fixed clock, and the check that
// ends a run with a report when an expectation fails. Whole files and
// listings: the tests' (tests/support/file_io.h).
//
// Every target defines LLVMFuzzerInitialize and LLVMFuzzerTestOneInput. Built
// with -fsanitize=fuzzer they are libFuzzer programs; otherwise replay_main.cpp
// runs them over corpus files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/StatusSink.h"
#include "tests/support/file_io.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace qxfuzz {

// Prints the failed expectation and aborts, so libFuzzer keeps the input
// (and a replay fails).
[[noreturn]] void Fail(const char* file, int line, const std::string& what);

#define QXFUZZ_CHECK(condition, what)                             \
  do {                                                            \
    if (!(condition)) ::qxfuzz::Fail(__FILE__, __LINE__, (what)); \
  } while (0)

// Reads values off the front of the input; an exhausted input reads zeros.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return used_ < size_ ? data_[used_++] : 0; }
  bool Bool() { return Byte() & 1; }
  int32_t Int16() {
    uint32_t low = Byte();
    uint32_t high = Byte();
    return static_cast<int16_t>(low | high << 8);
  }
  int32_t Int32() {
    uint32_t v = Byte();
    v |= static_cast<uint32_t>(Byte()) << 8;
    v |= static_cast<uint32_t>(Byte()) << 16;
    v |= static_cast<uint32_t>(Byte()) << 24;
    return static_cast<int32_t>(v);
  }
  // A setting: mostly a small value near the telegram, now and then any
  // 32-bit value (negative, huge).
  int32_t Setting() { return Byte() % 8 == 0 ? Int32() : Int16(); }
  // A text of up to `maxLength` bytes: a length byte, then the bytes.
  std::string Text(size_t maxLength) {
    size_t length = Byte() % (maxLength + 1);
    std::string text;
    while (text.size() < length && used_ < size_) text.push_back(static_cast<char>(Byte()));
    return text;
  }
  const uint8_t* Rest() const { return data_ + used_; }
  size_t RestSize() const { return size_ - used_; }
  void Skip(size_t count) { used_ = count > size_ - used_ ? size_ : used_ + count; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t used_ = 0;
};

// Creates a fresh scratch directory (under /dev/shm when there is one, so
// the many small writes stay in memory), makes it the current directory and
// removes it at exit. Returns its path.
std::string EnterScratchDir(const char* name);
// Removes every file in `directory` (relative to the current directory).
void EmptyDir(const char* directory);

// 18 October 2026, 14:05:00 local time, as seconds since 1970: the clock of
// every target (set with UseFixedClock).
int64_t FixedNow();
void UseFixedClock();

// The module's names as the plug-in derives them for QXPANELLINK.DLL, and
// every integer setting at its profile default.
void DefaultPluginState();

// A StatusSink that keeps the last line shown and counts them.
class LastLineSink : public StatusSink {
 public:
  int Show(const char* text) override;
  std::string last;
  int shown = 0;
};

// True when `text` holds a terminator within `capacity` bytes and no
// control byte (below 0x20, or 0x7F) before it.
bool IsCleanText(const char* text, size_t capacity);

}  // namespace qxfuzz
