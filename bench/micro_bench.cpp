// Micro-benchmarks of the plug-in's hot paths: decoding event telegrams,
// handling them with the files written (the batch start replaced), the
// detector-line filter's profile reads, the message-file name search once
// many stamps are taken, and the receiver's byte handling on a scripted port.
//
// Each benchmark works in a scratch directory of its own (the plug-in's
// relative files land there) with the profile defaults in g_config.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/plugin_fixture.h"
#include "events/decoder.h"
#include "events/delivery.h"
#include "events/stamp_search.h"
#include "host/StatusSink.h"
#include "link/link.h"
#include "link/receiver.h"
#include "platform/os_calls.h"
#include "platform/platform.h"
#include "plugin/config.h"
#include "plugin/paths.h"
#include "process/CProcess.h"
#include "tests/support/scripted_port.h"
#include "tools/panel/panel_peer.h"

namespace fs = std::filesystem;

namespace {

// --- Surroundings ------------------------------------------------------------

// A fresh scratch directory as the current directory, for one benchmark.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/qxbench-micro-XXXXXX";
    path_ = mkdtemp(pattern);
    previous_ = fs::current_path();
    fs::current_path(path_);
    qx::SetProfileSystemDirectory(path_.c_str());
  }
  ~Scratch() {
    qx::SetProfileSystemDirectory(nullptr);
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  void MakeDir(const char* name) const { fs::create_directories(fs::path(path_) / name); }
  void Write(const char* name, const std::string& text) const {
    std::ofstream(fs::path(path_) / name, std::ios::binary) << text;
  }
  // Removes every file in `dir` (kept itself).
  void Empty(const char* dir) const {
    for (const auto& entry : fs::directory_iterator(fs::path(path_) / dir)) fs::remove(entry);
  }

 private:
  std::string path_;
  fs::path previous_;
};

using qxbench::Buffer;
using qxbench::CountingSink;
using qxbench::DefaultConfig;
using qxbench::NoBatch;
using qxbench::Profile;
using qxbench::Type1Frame;
using qxbench::Type2Frame;

// Every call a new second: each event's file names are free at the first try.
std::atomic<int64_t> g_tick{1800000000};
int64_t TickingClock() { return g_tick++; }
// A clock that stands still (for the name search once stamps are taken).
int64_t StandingClock() { return 1800000000; }

// --- Decoding ------------------------------------------------------------------

// DecodeEventTelegram alone. Args: telegram type (1 or 2), line filter (0/1),
// filters in the profile, the matching filter (0: none matches).
void BM_Decode(benchmark::State& state) {
  Scratch scratch;
  DefaultConfig();
  const int type = static_cast<int>(state.range(0));
  g_config.ProtocolTyp = type;
  g_config.UseMelderLineFilter = static_cast<int32_t>(state.range(1));
  const int filters = static_cast<int>(state.range(2));
  const int match = static_cast<int>(state.range(3));
  scratch.Write("QXPANELLINK.INI", Profile(filters));
  const Buffer frame(type == 1 ? Type1Frame() : Type2Frame(match ? match * 100 + 23 : 23));
  EventRecord record;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecodeEventTelegram(frame.bytes, &record));
    benchmark::ClobberMemory();
  }
  if (g_config.UseMelderLineFilter && type == 2) {
    const int32_t expected = 8000 + (match ? match * 10 : 0);
    if (record.AlarmNumber != expected) state.SkipWithError("the filter gave a wrong alarm number");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("frames");
}
BENCHMARK(BM_Decode)
    ->ArgNames({"type", "filter", "filters", "match"})
    ->Args({1, 0, 0, 0})
    ->Args({1, 1, 9, 1})  // type 1 never reads the filter
    ->Args({2, 0, 0, 0})
    ->Args({2, 1, 1, 1})
    ->Args({2, 1, 9, 1})
    ->Args({2, 1, 9, 9})
    ->Args({2, 1, 9, 0});

// HandleEventTelegram with the real delivery: display line, event record and
// message file (or the three message profiles), batch start replaced. Args:
// type, line filter (9 filters, the first matching), WriteMsgToIni.
void BM_HandleEvent(benchmark::State& state) {
  Scratch scratch;
  scratch.MakeDir("LOG");
  DefaultConfig();
  const int type = static_cast<int>(state.range(0));
  g_config.ProtocolTyp = type;
  g_config.UseMelderLineFilter = static_cast<int32_t>(state.range(1));
  g_config.WriteMsgToIni = static_cast<int32_t>(state.range(2));
  scratch.Write("QXPANELLINK.INI", Profile(9));
  const Buffer frame(type == 1 ? Type1Frame() : Type2Frame(123));
  CountingSink sink;
  qx::g_osCalls.startProcess = NoBatch;
  qx::g_osCalls.epochSeconds = TickingClock;
  long handled = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(HandleEventTelegram(frame.bytes, &sink));
    if (++handled % 2000 == 0) {
      state.PauseTiming();
      scratch.Empty("LOG");
      state.ResumeTiming();
    }
  }
  qx::RestoreOsCalls();
  if (sink.shown != handled) state.SkipWithError("not every event was shown");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandleEvent)
    ->ArgNames({"type", "filter", "ini"})
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Args({2, 0, 0})
    ->Args({2, 1, 0})
    ->Args({2, 1, 1});

// The name search of the event record and message files while `taken`
// stamps from the current second on are already used (what an alarm burst
// leaves behind: each event takes the next free second). Type 1, files.
void BM_HandleEventStampsTaken(benchmark::State& state) {
  Scratch scratch;
  scratch.MakeDir("LOG");
  DefaultConfig();
  const int taken = static_cast<int>(state.range(0));
  scratch.Write("QXPANELLINK.INI", Profile(0));
  for (int i = 0; i < taken; ++i) {
    char name[32];
    for (const char* ext : {"ALR", "MSG"}) {
      std::snprintf(name, sizeof name, "LOG/%08X.%s", static_cast<unsigned>(StandingClock() + i),
                    ext);
      std::ofstream(name) << "x\n";
    }
  }
  char freshAlr[32], freshMsg[32];
  std::snprintf(freshAlr, sizeof freshAlr, "LOG/%08X.ALR",
                static_cast<unsigned>(StandingClock() + taken));
  std::snprintf(freshMsg, sizeof freshMsg, "LOG/%08X.MSG",
                static_cast<unsigned>(StandingClock() + taken));
  const Buffer frame(Type1Frame());
  CountingSink sink;
  qx::g_osCalls.startProcess = NoBatch;
  qx::g_osCalls.epochSeconds = StandingClock;
  // The benchmarks before this one left the search remembering stamps of
  // their own clock.
  ResetStampSearch();
  for (auto _ : state) {
    HandleEventTelegram(frame.bytes, &sink);
    state.PauseTiming();
    if (std::remove(freshAlr) != 0 || std::remove(freshMsg) != 0) {
      // Timing may not resume after an error: the loop ends here.
      state.SkipWithError("the event did not take the first free stamp");
      break;
    }
    ResetStampSearch();  // search from the clock again, as the first event after a pause
    state.ResumeTiming();
  }
  qx::RestoreOsCalls();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandleEventStampsTaken)->ArgName("taken")->Arg(0)->Arg(100)->Arg(1000)->Arg(10000);

// --- Batch start ------------------------------------------------------------------

// The batch start as the delivery makes it (CProcess: Run(1, 1), Detach())
// of a batch file that ends at once: the time the receiver is held up.
void BM_BatchStart(benchmark::State& state) {
  Scratch scratch;
  scratch.Write("QXPANELLINK.BAT", "#!/bin/sh\nexit 0\n");
  fs::permissions("QXPANELLINK.BAT", fs::perms::owner_all);
  for (auto _ : state) LaunchDetached("QXPANELLINK.BAT 8000 ./LOG/6B49D200.MSG 6B49D200");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BatchStart)->UseRealTime();

// --- Receiver --------------------------------------------------------------------

int CountFrame(const char*, StatusSink* sink) {
  static_cast<CountingSink*>(sink)->shown++;
  return 1;
}

// ReceiverPass over a stream of type-1 frames (each followed by the read
// time-out that ends it on a real line), ENQs and DLE "?". The decoder is
// replaced by a counter. Arg: WriteToLog (the traffic log's data entries).
void BM_ReceiverBytes(benchmark::State& state) {
  Scratch scratch;
  scratch.MakeDir("log");
  DefaultConfig();
  g_config.WriteToLog = static_cast<int32_t>(state.range(0));
  g_config.EnqIntervalSec = 1000000;  // no polls
  // The stream in a loop; a read that brings nothing takes the port's
  // time-out on its clock.
  qxtest::ScriptedPort loop;
  loop.PlayInALoop();
  const qxpanel::Bytes frame = Type1Frame();
  for (int i = 0; i < 8; ++i) {
    loop.Feed(frame);
    loop.FeedNothing();
    loop.Feed(std::vector<unsigned char>{ENQ});
    if (i % 4 == 0) loop.Feed(std::vector<unsigned char>{DLE, '?'});
  }
  CountingSink frames;
  static Receiver receiver;
  InitReceiver(receiver, loop.port(), CountFrame, &frames);
  long passes = 0;
  for (auto _ : state) {
    ReceiverPass(receiver);
    if (++passes % 100000 == 0 && g_config.WriteToLog) {
      state.PauseTiming();
      scratch.Empty("log");
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(loop.BytesRead());
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(frames.shown), benchmark::Counter::kIsRate);
  if (frames.shown == 0 || loop.BytesWritten() < frames.shown)
    state.SkipWithError("frames were not acknowledged");
}
BENCHMARK(BM_ReceiverBytes)->ArgName("log")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
