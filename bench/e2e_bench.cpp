// End-to-end bench: the stand-in host of either flavour with the plug-in,
// beside bare loops of the same flavour (bench/bare_loop.h): the work floor,
// which does the work every event asks for with the system's plain calls,
// and the receive floor, which only serves the line. A pty panel per line
// sends the same event frames to each, each frame once the previous ACK on
// that line arrived, frame by frame to every line in a shuffled order, so
// all meet the same machine. Measures the time from a frame's last byte to
// its ACK, per frame against the floors, the rate, the run time per frame,
// the idle cost of host and receive floor, and the host's memory, and checks
// that every frame was acknowledged once and every kept event was delivered
// once (display line, event record file, message file, batch start) by the
// host, and once by the work floor.
//
// A burst (--burst) sends only kept events, without a break, to the host
// and the work floor at the same time, optionally onto LOG folders that
// already hold many old files.
//
// Prints a summary on stderr and one JSON object on stdout (or --json FILE).
// With --check the exit code is 1 when a frame or an event went astray.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/bare_loop_run.h"
#include "bench/bench_json.h"
#include "bench/bench_line.h"
#include "bench/delivery_check.h"
#include "bench/e2e_figures.h"
#include "bench/idle_cost.h"
#include "bench/proc_stats.h"
#include "tests/e2e/harness.h"
#include "tools/panel/panel_peer.h"

namespace {

using qxbench::Json;
using qxbench::Line;

struct Options {
  std::string flavour = "native";
  std::string bin;
  int frames = 1000;
  std::string delivery = "msg";  // msg: message files; ini: message profiles
  int protocol = 1;
  int baud = 0;  // pace the panel's bytes like a line at this rate; 0: as fast as the pty
  int idleSeconds = 0;
  bool noBatch = false;
  bool quick = false;
  bool check = false;
  std::string json;
  std::string label;
  std::string bareLoop;                        // the bare loop program; empty: no floor
  std::vector<std::string> floors = {"work"};  // which floors: work, receive
  std::string floorPrefix;                     // win32: the floors' prefixes start so
  unsigned seed = 1;
  bool burst = false;
  int oldFiles = 0;
};

std::unique_ptr<qxpanel::PanelPeer> OpenPanel() {
  std::string error;
  std::unique_ptr<qxpanel::PanelPeer> panel = qxpanel::PanelPeer::OpenPty(&error);
  if (!panel) std::fprintf(stderr, "bench: no pty: %s\n", error.c_str());
  return panel;
}

// Names of old event files, as years of a site leave them in LOG: pairs of
// record and message files, stamps long past.
std::set<std::string> OldFileNames(int count) {
  std::set<std::string> names;
  const unsigned first = static_cast<unsigned>(std::time(nullptr)) - 400000000u;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%08X.%s", first + static_cast<unsigned>(i / 2) * 7,
                  i % 2 ? "MSG" : "ALR");
    names.insert(name);
  }
  return names;
}

// A work directory as a site has it: LOG (holding `oldFiles`), the traffic
// log's folder, and the recording batch file unless there is to be none.
void PrepareSite(const qxe2e::WorkDir& dir, const std::set<std::string>& oldFiles, bool batch) {
  dir.MakeDir("LOG");
  if (!qxe2e::IsWin32()) dir.MakeDir("log");  // one folder with LOG under Win32
  if (batch) qxbench::InstallBatchRecorder(dir);
  for (const std::string& name : oldFiles) std::ofstream(dir.File("LOG/" + name)) << "8000\nold\n";
}

bool Has(const std::vector<std::string>& list, const char* item) {
  for (const std::string& entry : list)
    if (entry == item) return true;
  return false;
}

// One run: the host and its floors started, the traffic, the checks, the
// figures.
class E2eRun {
 public:
  explicit E2eRun(const Options& options)
      : options_(options), win32_(qxe2e::IsWin32()), oldFiles_(OldFileNames(options.oldFiles)) {}
  int Execute();

 private:
  bool StartHost();
  bool StartFloor(Line& line, std::unique_ptr<qxbench::BareLoopRun>& run, bool work);
  std::vector<Line*> Lines();
  void SendTraffic();
  void WaitForDelivery();
  Json Figures();
  bool Verdict() const;
  void Summary(bool ok) const;

  Options options_;
  bool win32_;
  std::set<std::string> oldFiles_;
  qxe2e::WorkDir hostDir_, floorDir_;
  Line host_, floor_, receive_;
  std::unique_ptr<qxe2e::PortMapping> port_;
  std::unique_ptr<qxe2e::HostRun> hostRun_;
  std::unique_ptr<qxbench::BareLoopRun> floorRun_, receiveRun_;
  double startMs_ = 0;
  qxbench::ProcSample atStart_, atEnd_;
  Json idle_;
  long hostAcks_ = 0, hostOtherBytes_ = 0;
  qxbench::DeliveryCheck hostCheck_, floorCheck_;
};

bool E2eRun::StartHost() {
  host_.name = "host";
  host_.allKept = options_.burst;
  host_.panel = OpenPanel();
  if (!host_.panel) return false;
  port_ = std::make_unique<qxe2e::PortMapping>(host_.panel->DevicePath());
  PrepareSite(hostDir_, oldFiles_, !options_.noBatch);
  // No polls of the plug-in's own (they would add their pause to frames
  // that meet them), the watchdog running but far from its limit.
  hostDir_.WriteProfile("[Config]\nPort=" + port_->name() +
                        "\nMode=96,N,8,1\nProtocolTyp=" + std::to_string(options_.protocol) +
                        "\nWriteMsgToIni=" + (options_.delivery == "ini" ? "1" : "0") +
                        "\nEnqIntervalSec=100000\n[WatchDog]\nWatchDogActive=1\nTimeout=100\n");
  hostRun_ = std::make_unique<qxe2e::HostRun>(hostDir_);
  hostRun_->MapPort(*port_);
  const auto started = std::chrono::steady_clock::now();
  if (!hostRun_->Start()) {
    std::fprintf(stderr, "bench: the host did not start\n");
    return false;
  }
  // The receiver greets the panel with the initialisation frame.
  if (!host_.panel->WaitForInitFrame(60000)) {
    std::fprintf(stderr, "bench: no initialisation frame from the plug-in\n%s",
                 hostRun_->Output().c_str());
    return false;
  }
  startMs_ =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  host_.pid = hostRun_->Pid();
  if (win32_) host_.wineserver = qxbench::WineServerFor(qxe2e::WinePrefix());
  return true;
}

// The work floor in a work directory of its own, as the host's, or the
// receive floor; each greets its panel as the receiver does.
bool E2eRun::StartFloor(Line& line, std::unique_ptr<qxbench::BareLoopRun>& run, bool work) {
  line.name = work ? "floor" : "receive floor";
  line.allKept = options_.burst;
  line.panel = OpenPanel();
  if (!line.panel) return false;
  qxbench::BareLoopSetup setup;
  setup.program = options_.bareLoop;
  setup.prefix = options_.floorPrefix + (work ? "-work" : "-receive");
  if (work) {
    PrepareSite(floorDir_, oldFiles_, !options_.noBatch);
    setup.deliver = options_.delivery;
    setup.folder = floorDir_.path();
  }
  run = std::make_unique<qxbench::BareLoopRun>(setup, line.panel->DevicePath());
  if (!run->Start() || !line.panel->WaitForInitFrame(60000)) {
    std::fprintf(stderr, "bench: the %s %s did not start\n", line.name.c_str(),
                 options_.bareLoop.c_str());
    return false;
  }
  line.pid = run->Pid();
  if (win32_) line.wineserver = qxbench::WineServerFor(setup.prefix);
  return true;
}

std::vector<Line*> E2eRun::Lines() {
  std::vector<Line*> lines = {&host_};
  if (floorRun_) lines.push_back(&floor_);
  if (receiveRun_) lines.push_back(&receive_);
  return lines;
}

// Bursts to the host and the work floor at the same time, every other run
// frame by frame; each process's run time sampled around it.
void E2eRun::SendTraffic() {
  const std::vector<Line*> lines = Lines();
  for (Line* line : lines) {
    line->panel->Clear();
    line->before = qxbench::SampleProcess(line->pid);
    line->serverBefore = qxbench::SampleProcess(line->wineserver);
  }
  host_.sampleMemory = true;
  const qxbench::Pacing pacing{options_.protocol, options_.baud};
  if (options_.burst)
    qxbench::SendConcurrently(lines, options_.frames, pacing);
  else
    qxbench::SendInterleaved(lines, options_.frames, options_.seed, pacing);
  for (Line* line : lines) {
    line->after = qxbench::SampleProcess(line->pid);
    line->serverAfter = qxbench::SampleProcess(line->wineserver);
  }
}

// Anything the plug-in sent besides one ACK per frame, and every batch
// start, given time to show.
void E2eRun::WaitForDelivery() {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  hostAcks_ = qxbench::AcksOf(host_);
  hostOtherBytes_ = qxbench::OtherBytesOf(host_);
  const size_t starts = options_.noBatch ? 0 : host_.kept.size();
  const int bound = win32_ ? 180000 : 60000;
  qxbench::WaitForBatchStarts(hostDir_, starts, bound);
  if (floorRun_)
    qxbench::WaitForBatchStarts(floorDir_, options_.noBatch ? 0 : floor_.kept.size(), bound);
  std::this_thread::sleep_for(std::chrono::milliseconds(win32_ ? 1500 : 300));
  atEnd_ = qxbench::SampleProcess(host_.pid);
  const bool messageFiles = options_.delivery == "msg";
  hostCheck_ = qxbench::CheckDelivery(hostDir_, hostRun_.get(), host_.kept, messageFiles,
                                      !options_.noBatch, oldFiles_);
  if (floorRun_)
    floorCheck_ = qxbench::CheckDelivery(floorDir_, nullptr, floor_.kept, messageFiles,
                                         !options_.noBatch, oldFiles_);
}

Json E2eRun::Figures() {
  Json result;
  result.Add("label", options_.label);
  result.Add("flavour", win32_ ? "win32" : "native");
  result.Add("delivery_mode", options_.delivery);
  result.Add("protocol", options_.protocol);
  result.Add("baud", options_.baud);
  result.Add("batch", !options_.noBatch);
  result.Add("old_files", options_.oldFiles);
  result.Add("burst", options_.burst);
  result.Add("host_process", qxbench::ProcessName(host_.pid));
  result.Add("start_to_init_frame_ms", startMs_);
  result.Add("threads", atStart_.threads);
  Json lines, versus;
  for (const Line* line : Lines()) lines.Add(line->name, qxbench::LineFigures(*line));
  if (floorRun_) versus.Add("floor", qxbench::Versus(host_, floor_));
  if (receiveRun_) versus.Add("receive floor", qxbench::Versus(host_, receive_));
  result.Add("lines", lines);
  result.Add("versus", versus);
  if (options_.burst) {
    Json slices;
    for (const Line* line : Lines()) slices.Add(line->name, qxbench::BurstSlices(*line));
    result.Add("burst_slices", slices);
  }
  if (options_.idleSeconds > 0) result.Add("idle", idle_);
  result.Add("memory", qxbench::MemoryFigures(atStart_, host_, atEnd_));
  Json delivery;
  delivery.Add("host", hostCheck_.json);
  delivery.Add("host_acks", hostAcks_);
  delivery.Add("other_bytes_from_plugin", hostOtherBytes_);
  if (floorRun_) delivery.Add("floor", floorCheck_.json);
  result.Add("delivery", delivery);
  result.Add("ok", Verdict());
  return result;
}

// Every frame acknowledged once by every line, every kept event delivered
// once by the host and by the work floor, nothing else sent.
bool E2eRun::Verdict() const {
  bool ok = hostAcks_ == host_.sent && host_.unacked == 0 && hostOtherBytes_ == 0 && hostCheck_.ok;
  if (floorRun_) ok = ok && floorCheck_.ok;
  for (const Line* line : {&floor_, &receive_})
    if (line->panel) ok = ok && line->unacked == 0 && qxbench::AcksOf(*line) == line->sent;
  return ok;
}

void E2eRun::Summary(bool ok) const {
  const qxbench::Stats latency = qxbench::Summarise(qxbench::LatenciesOf(host_, true));
  std::fprintf(stderr,
               "bench %s %s %s/type%d%s baud %d: %d frames, host kept events median %.2f "
               "p90 %.2f ms",
               win32_ ? "win32" : "native", options_.label.c_str(), options_.delivery.c_str(),
               options_.protocol, options_.noBatch ? " (no batch file)" : "", options_.baud,
               host_.sent, latency.median, latency.p90);
  for (const Line* line : {&floor_, &receive_})
    if (line->panel)
      std::fprintf(stderr, "; %s %.2f ms", line->name.c_str(),
                   qxbench::Summarise(qxbench::LatenciesOf(*line, true)).median);
  std::fprintf(stderr, ", RSS %ld -> %ld KiB, %s\n", atStart_.rssKiB, atEnd_.rssKiB,
               ok ? "every frame acknowledged, every kept event delivered once"
                  : "FRAMES OR EVENTS WENT ASTRAY");
  if (!hostCheck_.workDirPresent)
    std::fprintf(stderr, "bench: the work directory %s (or its LOG or calls) vanished\n",
                 hostDir_.path().c_str());
  if (floor_.panel && !floorCheck_.workDirPresent)
    std::fprintf(stderr, "bench: the floor's work directory %s (or its LOG or calls) vanished\n",
                 floorDir_.path().c_str());
}

int E2eRun::Execute() {
  if (!StartHost()) return 2;
  if (!options_.bareLoop.empty()) {
    if (Has(options_.floors, "work") && !StartFloor(floor_, floorRun_, true)) return 2;
    if (!options_.burst && Has(options_.floors, "receive") &&
        !StartFloor(receive_, receiveRun_, false))
      return 2;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(win32_ ? 2000 : 1000));
  atStart_ = qxbench::SampleProcess(host_.pid);
  if (options_.idleSeconds > 0) {
    // The receive floor first: the host's idle loop against the bare one.
    std::vector<const Line*> floors;
    if (receiveRun_) floors.push_back(&receive_);
    if (floorRun_) floors.push_back(&floor_);
    idle_ = qxbench::MeasureIdle(host_, floors, options_.idleSeconds);
  }
  SendTraffic();
  WaitForDelivery();
  const Json result = Figures();
  const bool ok = Verdict();
  hostRun_->Stop();
  floorRun_.reset();
  receiveRun_.reset();
  Summary(ok);
  if (!ok) {
    std::fprintf(stderr, "%s\n", result.Text().c_str());
    // What went astray can only be told from what the run left behind.
    for (qxe2e::WorkDir* dir : {&hostDir_, &floorDir_}) dir->Keep();
    hostDir_.Write("host-output.txt", hostRun_->Output());
    std::fprintf(stderr, "bench: kept %s (host output in host-output.txt) and %s (the floor's)\n",
                 hostDir_.path().c_str(), floorDir_.path().c_str());
  }
  const std::string text = result.Text() + "\n";
  if (options_.json.empty())
    std::fputs(text.c_str(), stdout);
  else
    std::ofstream(options_.json, std::ios::binary | std::ios::trunc) << text;
  return options_.check && !ok ? 1 : 0;
}

void AddOptions(CLI::App& app, Options& options) {
  app.add_option("--flavour", options.flavour, "native or win32 (under Wine)")
      ->check(CLI::IsMember({"native", "win32"}));
  app.add_option("--bin", options.bin,
                 "The build's bin folder (default: this build's, or "
                 "the Win32 build's for --flavour win32)");
  app.add_option("--frames", options.frames, "Frames to send (to each line)")
      ->check(CLI::PositiveNumber);
  app.add_option("--delivery", options.delivery, "msg (message files) or ini (message profiles)")
      ->check(CLI::IsMember({"msg", "ini"}));
  app.add_option("--protocol", options.protocol, "Telegram type 1 or 2")
      ->check(CLI::IsMember({1, 2}));
  app.add_option("--baud", options.baud,
                 "Pace the panel's bytes as a line at this rate (10 bits a byte); 0: unpaced");
  app.add_option("--idle-seconds", options.idleSeconds, "Measure the idle host this long first");
  app.add_flag("--no-batch", options.noBatch,
               "No batch file in the work directories (its start fails at once)");
  app.add_option("--bare-loop", options.bareLoop,
                 "The bare loop program (qx_bare_loop, or qx_bare_loop.exe for win32) to run "
                 "beside the host as its floors");
  app.add_option("--floors", options.floors,
                 "Which floors run beside the host: work (the work every event asks for), "
                 "receive (the line only); bursts have the work floor only")
      ->check(CLI::IsMember({"work", "receive"}))
      ->delimiter(',');
  app.add_option("--floor-prefix", options.floorPrefix,
                 "win32: the floors run in the Wine prefixes PREFIX-work and PREFIX-receive "
                 "(default: the host's prefix followed by -floor)");
  app.add_option("--seed", options.seed, "Seed of the frames' shuffled order");
  app.add_flag("--burst", options.burst,
               "Kept events only, without a break, to the host and the work floor at once");
  app.add_option("--old-files", options.oldFiles, "Old event files put into LOG before the start")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--quick", options.quick, "A short run: 60 frames");
  app.add_flag("--check", options.check,
               "Exit 1 unless every frame was acknowledged and every event delivered once");
  app.add_option("--json", options.json, "Write the JSON result here instead of stdout");
  app.add_option("--label", options.label, "A name for this run in the JSON");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  CLI::App app{"qx_e2e_bench: end-to-end bench of the plug-in in the stand-in host over a pty"};
  AddOptions(app, options);
  CLI11_PARSE(app, argc, argv);
  if (options.quick && app.count("--frames") == 0) options.frames = 60;
  if (options.bin.empty() && options.flavour == "win32") options.bin = QX_BENCH_WIN32_BIN;
  if (options.bin.empty()) options.bin = QX_BENCH_NATIVE_BIN;
  if (options.flavour == "win32") setenv("QX_E2E_FLAVOUR", "win32", 1);
  setenv("QX_E2E_BIN", options.bin.c_str(), 1);
  if (options.floorPrefix.empty()) options.floorPrefix = qxe2e::WinePrefix() + "-floor";
  return E2eRun(options).Execute();
}
