// Plays scenario steps on a panel peer and reports what the plug-in sends
// back: InitFrames, ENQ polls and answers, each ACK with its latency, missing
// ACKs, unexpected bytes; as lines for a person or, with json, one JSON
// record a line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/panel/panel_peer.h"
#include "tools/panel/scenario.h"

namespace qxpanel {

struct PlayerOptions {
  bool json = false;
  bool verbose = false;  // also show each keep-alive ENQ sent (JSON always has them)
  std::FILE* out = stdout;
};

struct PlayerTotals {
  int framesSent = 0;
  int framesAcked = 0;
  int framesMissing = 0;  // no ACK by the end
  int enqReceived = 0;
  int enqAnswers = 0;  // ENQs that answered a DLE "?"
  int initFrames = 0;
  int unexpectedBytes = 0;
  int keepAlivesSent = 0;
  int expectationsMet = 0;
  int expectationsFailed = 0;
  double ackMinMs = 0, ackMaxMs = 0, ackSumMs = 0;
};

class Player {
 public:
  Player(PanelPeer& peer, const PlayerOptions& options);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Prints where the line is (the pty's slave path for the host).
  void ReportLine();
  // Runs the steps in order (repeat blocks included).
  void Run(const std::vector<Step>& steps);
  // Waits for the ACKs still due (up to the ack wait), listens `lingerMs`
  // longer, stops the keep-alives and prints the summary.
  PlayerTotals Finish(int64_t lingerMs);
  // True when every frame was acknowledged and every expectation met.
  static bool AllWell(const PlayerTotals& totals) {
    return totals.framesMissing == 0 && totals.expectationsFailed == 0;
  }

 private:
  struct SentFrame {
    std::string text;
    Clock::time_point at;
    bool acked = false;
    bool reportedMissing = false;
  };

  void RunStep(const Step& step);
  void SendFrame(const Step& step);
  void SendBytes(const Bytes& bytes, const std::string& text, bool keepAlive);
  void Expect(const Step& step);
  void Silence(int64_t ms);                       // no bytes at all, keep-alives held back
  void SetKeepAlive(int64_t ms);                  // 0: off
  bool WaitAcked(size_t frameCount, int64_t ms);  // caller holds no lock
  // The keep-alives and the monitor stopped once the ACKs still due came
  // (or the ack wait passed) and `lingerMs` more.
  void Stop(int64_t lingerMs);
  void MonitorLoop();
  void KeepAliveLoop();

  // Bytes of the plug-in's that start nothing, reported together.
  struct StrayBytes {
    Bytes bytes;
    Clock::time_point at{};  // of the first
    void Add(const ReceivedByte& r);
  };
  // What came back, byte by byte; bytes that may start an InitFrame still
  // coming stay in `pending`.
  void Classify(std::vector<ReceivedByte>& pending, bool flush);
  void ReportStray(StrayBytes& stray);
  void OnInitFrame(Clock::time_point at);
  void OnEnq(Clock::time_point at);
  void OnAck(Clock::time_point at);

  // Reporting (thread-safe).
  double Seconds(Clock::time_point at) const;
  void Emit(Clock::time_point at, const std::string& human, const std::string& json);

  PanelPeer& peer_;
  const PlayerOptions options_;
  const Clock::time_point start_;

  std::mutex outMutex_;

  std::mutex lineMutex_;  // held while a keep-alive or a frame goes out
  std::mutex mutex_;      // guards what follows
  std::condition_variable changed_;
  std::vector<SentFrame> frames_;
  size_t firstUnacked_ = 0;
  int64_t ackWaitMs_ = 2000;
  bool frameInFlight_ = false;  // keep-alives wait meanwhile
  int64_t keepAliveMs_ = 0;
  bool silent_ = false;
  bool stopping_ = false;
  Clock::time_point dleAskedAt_{};  // an ENQ soon after answers it
  bool dleOpen_ = false;
  int enqSeenAtExpect_ = 0;
  int initSeenAtExpect_ = 0;
  PlayerTotals totals_;

  std::thread monitor_;
  std::thread keepAlive_;
};

}  // namespace qxpanel
