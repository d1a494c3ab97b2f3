// The receiver's byte rules on a scripted port: what it sends, what it logs
// byte for byte, and what the event decoder gets to see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "link/receiver.h"
#include "platform/clock.h"
#include "plugin/config.h"
#include "plugin/paths.h"
#include "tests/support/plugin_globals.h"
#include "tests/support/scripted_port.h"
#include "tests/support/test_support.h"

using namespace std::string_literals;
using qxtest::HexText;
using qxtest::ScriptedPort;

namespace {

// Stands where the event decoder sits and keeps every buffer it is handed.
class DecoderSpy : public qxtest::RecordingSink {
 public:
  std::vector<std::vector<unsigned char>> frames;
  static int Handle(const char* buffer, StatusSink* sink) {
    auto* self = static_cast<DecoderSpy*>(sink);
    self->frames.emplace_back(buffer, buffer + kReceiveBufferSize);
    return 1;
  }
};

const qx::LocalTime kToday{2026, 3, 7, 10, 15, 0};

class ReceiverTest : public ::testing::Test {
 protected:
  ReceiverTest() : clock_(kToday) {
    std::memset(&g_config, 0, sizeof g_config);
    g_config.WriteToLog = 1;
    g_config.WriteDebugToLog = 1;
    g_config.EnqIntervalSec = 1000;  // no periodic poll unless a test wants one
    g_config.SendInit = 1;
    BuildPluginPaths("QXPANELLINK.DLL", kToday, g_paths);
    dir_.MakeDir("log");
    PollCounter = 0;
    WatchdogCountdown = 0;
  }
  // Runs passes until the script is used up.
  void Serve(const std::string& script) {
    port_.Feed(script);
    RunUntilConsumed();
  }
  void RunUntilConsumed() {
    Receiver& r = receiver();
    while (!port_.Consumed() || ReceiverHoldsAByte(r)) ReceiverPass(r);
  }
  Receiver& receiver() {
    if (!initialised_) InitReceiver(receiver_, port_.port(), &DecoderSpy::Handle, &decoder_);
    initialised_ = true;
    return receiver_;
  }
  std::string Log() { return qxtest::ReadFile(dir_.File("log/QXPANELLINK_0703.LOG")); }

  qxtest::SavedPluginGlobals saved_;
  qxtest::FakeClock clock_;
  qxtest::ScratchDir dir_;
  ScriptedPort port_;
  DecoderSpy decoder_;
  Receiver receiver_;
  bool initialised_ = false;
};

struct ByteRuleCase {
  ByteRuleCase(const char* what, std::string script, std::string sent, std::string log,
               std::vector<std::string> decoderSees = {}, int writeToLog = 1,
               int writeDebugToLog = 1)
      : what(what),
        script(std::move(script)),
        sent(std::move(sent)),
        log(std::move(log)),
        decoderSees(std::move(decoderSees)),
        writeToLog(writeToLog),
        writeDebugToLog(writeDebugToLog) {}
  const char* what;
  std::string script;                    // read results, "--" nothing arrived
  std::string sent;                      // what went to the panel ("~20": a 20 ms pause)
  std::string log;                       // the whole log file afterwards
  std::vector<std::string> decoderSees;  // per frame: the start of the buffer
  int writeToLog;
  int writeDebugToLog;
};

// Hex of n bytes counting up from `first`.
std::string Counting(int first, int n) {
  std::vector<unsigned char> bytes;
  for (int i = 0; i < n; ++i) bytes.push_back(static_cast<unsigned char>(first + i));
  return HexText(bytes.data(), bytes.size());
}

std::vector<ByteRuleCase> ByteRuleCases() {
  const std::string len255Body = Counting(0x00, 256);             // 00 .. FF: all 256 values
  std::string len255Dump = "02 FF " + Counting(0x00, 255) + " ";  // counted: LEN + 2 bytes
  return {
      {"ENQ from the panel is logged and not answered", "05", "", "\x05\nENQ Received\n"},
      {"DLE ? is answered with ENQ after a 20 ms pause", "10 3F", "~20 05", "?\nDLE Received\n"},
      {"the byte after a DLE is consumed even when it is not ?; the next one is served", "10 41 05",
       "", "DLE Received\n\x05\nENQ Received\n"},
      {"a DLE with nothing after it", "10 --", "", "DLE Received\n"},
      {"DLE then STX loses the frame: the STX is the DLE's follower, the rest starts nothing",
       "10 02 03 41", "", "DLE Received\nNo STX: \x03\nNo STX: A\n"},
      {"LEN 12 and 13 more bytes: 14 counted and dumped, the 15th reaches the decoder",
       "02 0C 0A BE 11 00 00 80 00 00 00 01 03 2B 77",
       "~20 06",
       "DATL: 12\nRead chars 14\n02 0C 0A BE 11 00 00 80 00 00 00 01 03 2B \nSending ACK\n",
       {"02 0C 0A BE 11 00 00 80 00 00 00 01 03 2B 77 00"}},
      {"LEN 0: one further byte is read, two are counted",
       "02 00 41",
       "~20 06",
       "DATL: 0\nRead chars 2\n02 00 \nSending ACK\n",
       {"02 00 41 00"}},
      {"a complete frame ends at the first empty read after it",
       "02 02 41 42 -- 05",
       "~20 06",
       "DATL: 2\nRead chars 4\n02 02 41 42 \nSending ACK\n\x05\nENQ Received\n",
       {"02 02 41 42 00"}},
      {"the frame 02 03 41 42 43 00 dumps its first five bytes",
       "02 03 41 42 43 00",
       "~20 06",
       "DATL: 3\nRead chars 5\n02 03 41 42 43 \nSending ACK\n",
       {"02 03 41 42 43 00 00"}},
      {"LEN 255 with every byte value: 257 counted, the 258th at buffer[257]; the byte after "
       "the frame is the next pass's",
       "02 FF " + len255Body + " 05",
       "~20 06",
       "DATL: 255\nRead chars 257\n" + len255Dump + "\nSending ACK\n\x05\nENQ Received\n",
       {"02 FF " + len255Body + " 00"}},
      {"the buffer is cleared between frames",
       "02 04 41 42 43 44 45 02 00 --",
       "~20 06 ~20 06",
       "DATL: 4\nRead chars 6\n02 04 41 42 43 44 \nSending ACK\n"
       "DATL: 0\nRead chars 2\n02 00 \nSending ACK\n",
       {"02 04 41 42 43 44 45 00", "02 00 00 00 00 00 00 00"}},
      {"a byte that starts nothing", "41", "", "No STX: A\n"},
      {"received bytes are printed as characters, never used as a format; a zero byte too",
       "25 00 FF", "", "No STX: %\nNo STX: \0\nNo STX: \xFF\n"s},
      {"nothing arrived: a 1 ms pause per pass and no entry", "-- --", "~1 ~1", ""},
      {"WriteDebugToLog off: only the data entries",
       "05 10 3F 41 02 01 41 42",
       "~20 05 ~20 06",
       "\x05\n?\n02 01 41 \n",
       {"02 01 41 42 00"},
       1,
       0},
      {"WriteToLog off: only the debug entries",
       "05 10 3F 41 02 01 41 42",
       "~20 05 ~20 06",
       "ENQ Received\nDLE Received\nNo STX: A\nDATL: 1\nRead chars 3\nSending ACK\n",
       {"02 01 41 42 00"},
       0,
       1},
      {"both switches off: nothing logged, the panel still served",
       "05 10 3F 02 00 00",
       "~20 05 ~20 06",
       "",
       {"02 00 00"},
       0,
       0},
  };
}

TEST_F(ReceiverTest, FollowsEveryByteRuleOfTheTable) {
  for (const ByteRuleCase& c : ByteRuleCases()) {
    SCOPED_TRACE(c.what);
    std::remove(dir_.File("log/QXPANELLINK_0703.LOG").c_str());
    port_.ClearRecord();
    decoder_.frames.clear();
    g_config.WriteToLog = c.writeToLog;
    g_config.WriteDebugToLog = c.writeDebugToLog;

    Serve(c.script);

    EXPECT_EQ(port_.Transcript(), c.sent);
    EXPECT_EQ(Log(), c.log);
    ASSERT_EQ(decoder_.frames.size(), c.decoderSees.size());
    for (size_t i = 0; i < c.decoderSees.size(); ++i) {
      size_t shown = qxtest::HexBytes(c.decoderSees[i]).size();
      EXPECT_EQ(HexText(decoder_.frames[i].data(), shown), c.decoderSees[i]) << "frame " << i;
    }
  }
}

// What a pause before a byte that starts something (STX, ENQ, DLE) says, in
// simulated time: a stray STX, a junk LEN or a frame cut on the line never
// takes in the frame (or the ENQ, or the DLE "?") that follows it, and a
// frame that comes in bursts stays whole.
struct PauseRuleCase {
  const char* what;
  std::string script;                    // "+N": N ms of silence on the line before the next byte
  std::string written;                   // the bytes sent to the panel, in order
  std::string log;                       // the whole log file afterwards
  std::vector<std::string> decoderSees;  // per frame: the start of the buffer
  bool signOfLife;                       // the watchdog was reloaded
};

// A frame's entries when it is whole: "DATL", "Read chars", the dump, "Sending ACK".
std::string WholeFrameEntries(const std::string& frame) {
  const std::vector<unsigned char> bytes = qxtest::HexBytes(frame);
  return "DATL: " + std::to_string(bytes[1]) + "\nRead chars " + std::to_string(bytes.size()) +
         "\n" + frame + " \nSending ACK\n";
}

// Hex of the 16-byte chunks of `frame`, `gapMs` of silence between them.
std::string Chunked(const std::string& frame, int gapMs) {
  const std::vector<unsigned char> bytes = qxtest::HexBytes(frame);
  std::string script;
  for (size_t i = 0; i < bytes.size(); i += 16) {
    if (i > 0) script += " +" + std::to_string(gapMs) + " ";
    script += HexText(bytes.data() + i, std::min<size_t>(16, bytes.size() - i));
  }
  return script;
}

std::vector<PauseRuleCase> PauseRuleCases() {
  const std::string frame = "02 06 41 42 43 44 45 46";
  const std::string frameSeen = frame + " 00";
  const std::string whole = WholeFrameEntries(frame);
  // 64 bytes whose chunks after the first start with the data bytes 02, 05
  // and 10, each of which would start something after a longer pause.
  std::string burstFrame = "02 3E";
  for (int i = 2; i < 64; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", i == 16 ? 0x02 : i == 32 ? 0x05 : i == 48 ? 0x10 : i);
    burstFrame += hex;
  }
  std::vector<PauseRuleCase> cases;
  for (int gapMs : {5, 20, 60, 120, 240})
    cases.push_back({"a stray STX, then a frame after the pause: the STX is dropped unlogged",
                     "02 +" + std::to_string(gapMs) + " " + frame + " --",
                     "06",
                     whole,
                     {frameSeen},
                     false});
  for (int gapMs : {12, 40})
    cases.push_back({"16-byte chunks apart by a burst gap, starting with 02, 05, 10: one frame",
                     Chunked(burstFrame, gapMs) + " --",
                     "06",
                     WholeFrameEntries(burstFrame),
                     {burstFrame + " 00"},
                     false});
  std::vector<PauseRuleCase> rows = {
      {"STX and a junk LEN, then a frame after 120 ms: the junk is dumped and not acknowledged",
       "02 30 +120 " + frame + " --",
       "06",
       "DATL: 48\nRead chars 2\n02 30 \n" + whole,
       {frameSeen},
       false},
      {"a frame cut on the line, sent again after 120 ms: the cut one is dumped, not acknowledged",
       "02 06 41 42 43 +120 " + frame + " --",
       "06",
       "DATL: 6\nRead chars 5\n02 06 41 42 43 \n" + whole,
       {frameSeen},
       false},
      {"a stray STX, then an ENQ after 100 ms: no ACK, the ENQ is a sign of life",
       "02 +100 05",
       "",
       "\x05\nENQ Received\n",
       {},
       true},
      {"a stray STX, then DLE ? after 100 ms: answered with ENQ",
       "02 +100 10 3F",
       "05",
       "?\nDLE Received\n",
       {},
       true},
      {"a cut frame, then an ENQ after 100 ms: the frame is dumped, the ENQ served",
       "02 06 41 42 +100 05",
       "",
       "DATL: 6\nRead chars 4\n02 06 41 42 \n\x05\nENQ Received\n",
       {},
       true},
      {"a chunk that ends right after the STX: LEN after 40 ms is still the LEN",
       "02 +40 " + frame.substr(3) + " --",
       "06",
       whole,
       {frameSeen},
       false},
      {"the price: a frame of LEN 5 whose burst ends right after its STX is read as an ENQ",
       "02 +20 05 41 42 43 44 45",
       "",
       "\x05\nENQ Received\nNo STX: A\nNo STX: B\nNo STX: C\nNo STX: D\nNo STX: E\n",
       {},
       true},
  };
  cases.insert(cases.end(), rows.begin(), rows.end());
  return cases;
}

TEST_F(ReceiverTest, TellsANewStartFromTheRestOfAFrameByThePauseBeforeIt) {
  g_config.WatchDogActive = 1;
  g_config.Timeout = 1;
  const uint32_t kAckAfterLastByteMs = ScriptedPort::kReadTimeoutMs + 20;
  for (const PauseRuleCase& c : PauseRuleCases()) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.script);
    std::remove(dir_.File("log/QXPANELLINK_0703.LOG").c_str());
    port_.ClearRecord();
    decoder_.frames.clear();
    WatchdogCountdown = 7;

    Serve(c.script);

    const std::vector<unsigned char> written = port_.Written();
    EXPECT_EQ(HexText(written.data(), written.size()), c.written);
    EXPECT_EQ(Log(), c.log);
    EXPECT_EQ(WatchdogCountdown.load(), c.signOfLife ? 120 : 7);
    ASSERT_EQ(decoder_.frames.size(), c.decoderSees.size());
    for (size_t i = 0; i < c.decoderSees.size(); ++i) {
      size_t shown = qxtest::HexBytes(c.decoderSees[i]).size();
      EXPECT_EQ(HexText(decoder_.frames[i].data(), shown), c.decoderSees[i]) << "frame " << i;
    }
    // A whole frame's ACK: one read time-out after its last byte, and the reply pause.
    const std::vector<uint32_t> readAt = port_.ReadAt();
    const std::vector<uint32_t> writtenAt = port_.WrittenAt();
    for (size_t i = 0; i < written.size(); ++i) {
      if (written[i] != ACK) continue;
      uint32_t lastByteAt = 0;
      for (uint32_t at : readAt)
        if (at <= writtenAt[i]) lastByteAt = at;
      EXPECT_EQ(writtenAt[i] - lastByteAt, kAckAfterLastByteMs) << "ACK " << i;
    }
  }
}

// Serial adapters and receive FIFOs hand a frame on in bursts. An 87-byte
// frame (LEN 85, letters only) in 16-byte chunks with a silence between them
// stays one frame up to the silence limit, acknowledged as quickly after its last byte
// as a frame that came in one piece; beyond the limit it is cut after the
// first chunk and handled as any frame cut short. Run with the clock at 0
// and with the clock wrapping inside the frame.
TEST_F(ReceiverTest, AFrameThatPausesBetweenChunksIsCutOnlyBeyondTheSilenceLimit) {
  std::vector<unsigned char> frame = {STX, 85};
  for (int i = 0; i < 85; ++i) frame.push_back(static_cast<unsigned char>('A' + i % 26));
  const std::string whole = HexText(frame.data(), frame.size());
  const std::string firstChunk = HexText(frame.data(), 16);
  struct {
    int gapMs;
    bool cut;
  } cases[] = {{0, false}, {9, false}, {12, false}, {20, false}, {100, false}, {300, true}};
  const uint32_t kRead = ScriptedPort::kReadTimeoutMs;
  for (uint32_t clockStart : {0u, 0xFFFFFFFFu - 150u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE("gap " + std::to_string(c.gapMs) + " ms, clock from " +
                   std::to_string(clockStart));
      std::remove(dir_.File("log/QXPANELLINK_0703.LOG").c_str());
      port_.ClearRecord();
      port_.SetNow(clockStart);
      decoder_.frames.clear();
      std::string script;
      for (size_t i = 0; i < frame.size(); i += 16) {
        if (i > 0) script += " +" + std::to_string(c.gapMs) + " ";
        script += HexText(frame.data() + i, std::min<size_t>(16, frame.size() - i));
      }

      Serve(script);

      const std::vector<uint32_t> readAt = port_.ReadAt();
      ASSERT_EQ(readAt.size(), frame.size());
      ASSERT_EQ(port_.Written(), std::vector<unsigned char>{ACK});
      const uint32_t ackAt = port_.WrittenAt()[0];
      ASSERT_EQ(decoder_.frames.size(), 1u);
      const std::string log = Log();
      if (!c.cut) {
        EXPECT_EQ(HexText(decoder_.frames[0].data(), frame.size() + 1), whole + " 00");
        EXPECT_EQ(log, "DATL: 85\nRead chars 87\n" + whole + " \nSending ACK\n");
        // The last byte, one read time-out that brings nothing, the reply pause.
        EXPECT_EQ(ackAt - readAt.back(), kRead + 20);
      } else {
        EXPECT_EQ(HexText(decoder_.frames[0].data(), 17), firstChunk + " 00");
        const std::string cutEntries =
            "DATL: 85\nRead chars 16\n" + firstChunk + " \nSending ACK\n";
        EXPECT_EQ(log.substr(0, cutEntries.size()), cutEntries);
        EXPECT_EQ(log.substr(cutEntries.size(), 12), "No STX: O\nNo") << "the rest is stray bytes";
        const uint32_t silent = ackAt - 20 - readAt[15];
        EXPECT_GE(silent, static_cast<uint32_t>(kFrameSilenceLimitMs));
        // Up to one read past the limit, and the one read more that decides.
        EXPECT_LE(silent, static_cast<uint32_t>(kFrameSilenceLimitMs) + 2 * kRead + 1);
      }
    }
  }
}

// A receiver held up after a read that brought nothing may find the silence
// limit passed although the frame's next byte has come meanwhile: that byte
// still belongs to the frame.
TEST_F(ReceiverTest, AReceiverHeldUpPastTheSilenceLimitStillTakesTheByteThatCame) {
  Serve("02 04 41 42 !300 43 44 45");
  EXPECT_EQ(port_.Written(), std::vector<unsigned char>{ACK});
  EXPECT_EQ(Log(), "DATL: 4\nRead chars 6\n02 04 41 42 43 44 \nSending ACK\n");
  ASSERT_EQ(decoder_.frames.size(), 1u);
  EXPECT_EQ(HexText(decoder_.frames[0].data(), 7), "02 04 41 42 43 44 45");
}

// Before LEN the frame lacks bytes too: a pause after the STX is waited out
// up to the limit; beyond it the STX is dropped without an entry or a reply.
TEST_F(ReceiverTest, APauseBeforeLenIsWaitedOutUpToTheSilenceLimit) {
  Serve("02 +200 03 41 42 43 --");
  EXPECT_EQ(port_.Written(), std::vector<unsigned char>{ACK});
  EXPECT_EQ(Log(), "DATL: 3\nRead chars 5\n02 03 41 42 43 \nSending ACK\n");

  std::remove(dir_.File("log/QXPANELLINK_0703.LOG").c_str());
  port_.ClearRecord();
  Serve("02 +300 05");
  EXPECT_TRUE(port_.Written().empty());
  EXPECT_EQ(Log(), "\x05\nENQ Received\n");
  ASSERT_EQ(decoder_.frames.size(), 1u);
}

TEST_F(ReceiverTest, StartsWithInitFrameOnlyWhenSendInitIsOne) {
  struct {
    int sendInit;
    std::string sent;
  } cases[] = {
      {1, "02 0C 0A BE 11 00 00 80 00 00 00 01 03 2B"},
      {0, "05"},
      {2, "05"},  // only exactly 1 means the frame
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sendInit);
    port_.ClearRecord();
    g_config.SendInit = c.sendInit;
    ReceiverStart(receiver());
    EXPECT_EQ(port_.Transcript(), c.sent);
  }
}

TEST_F(ReceiverTest, PollsWhenPollCounterReachesTheInterval) {
  struct {
    const char* what;
    int interval;
    int counter;
    std::string sent;
    int counterAfter;
  } cases[] = {
      {"not yet due", 2, 1, "~1", 1},
      {"due: ENQ, 20 ms, counter reset", 2, 2, "05 ~20 ~1", 0},
      {"overdue", 2, 7, "05 ~20 ~1", 0},
      {"interval 0 polls on every pass", 0, 0, "05 ~20 ~1", 0},
      {"a negative interval polls on every pass", -3, 0, "05 ~20 ~1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    port_.ClearRecord();
    g_config.EnqIntervalSec = c.interval;
    PollCounter = c.counter;
    Serve("--");
    EXPECT_EQ(port_.Transcript(), c.sent);
    EXPECT_EQ(PollCounter.load(), c.counterAfter);
  }
}

TEST_F(ReceiverTest, PollsBeforeServingTheByteOfThePass) {
  g_config.EnqIntervalSec = 0;
  Serve("10 3F --");
  EXPECT_EQ(port_.Transcript(), "05 ~20 ~20 05 05 ~20 ~1");
}

TEST_F(ReceiverTest, SignsOfLifeReloadTheWatchdogOnlyWhenItIsActive) {
  struct {
    const char* what;
    std::string script;
    int active;
    int countdownAfter;
  } cases[] = {
      {"ENQ", "05", 1, 3 * 120},
      {"ENQ, watchdog off", "05", 0, 7},
      {"DLE ?", "10 3F", 1, 3 * 120},
      {"DLE ?, watchdog off", "10 3F", 0, 7},
      {"DLE and another byte is no sign of life", "10 40", 1, 7},
      {"a frame is no sign of life", "02 00 00", 1, 7},
      {"a stray byte is no sign of life", "3F", 1, 7},
  };
  g_config.Timeout = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_config.WatchDogActive = c.active;
    WatchdogCountdown = 7;
    Serve(c.script);
    EXPECT_EQ(WatchdogCountdown.load(), c.countdownAfter);
  }
}

// Whatever arrives, in whatever split and with whatever pauses (reads that
// bring nothing, silences on both sides of the limit): every frame is acknowledged, the
// decoder never sees a byte beyond STX, LEN and LEN + 1 more, and the
// receiver goes on (the sanitizer builds watch the buffer bounds).
TEST_F(ReceiverTest, SurvivesAnyByteSequence) {
  std::mt19937 random(20260307);
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::uniform_int_distribution<int> anySilence(0, 2 * kFrameSilenceLimitMs);
  const int control[] = {STX, STX, ENQ, DLE, '?'};
  std::vector<int> script;
  for (int i = 0; i < 20000; ++i) {
    int roll = pick(random);
    if (roll < 6)
      script.push_back(-1);  // nothing arrived
    else if (roll < 10)
      script.push_back(-2 - anySilence(random));
    else if (roll < 20)
      script.push_back(control[roll % 5]);
    else
      script.push_back(anyByte(random));
  }
  std::string text;
  char token[16];
  for (int v : script) {
    if (v == -1)
      text += "-- ";
    else if (v < -1)
      text += "+" + std::to_string(-2 - v) + " ";
    else
      std::snprintf(token, sizeof token, "%02X ", v), text += token;
  }
  g_config.EnqIntervalSec = 7;
  PollCounter = 0;

  Serve(text);

  std::vector<unsigned char> written = port_.Written();
  size_t acks = std::count(written.begin(), written.end(), ACK);
  EXPECT_GT(decoder_.frames.size(), 80u);
  EXPECT_EQ(acks, decoder_.frames.size());
  for (const std::vector<unsigned char>& frame : decoder_.frames) {
    ASSERT_EQ(frame[0], STX);
    size_t end = 2u + frame[1] + 1u;
    ASSERT_TRUE(std::all_of(frame.begin() + static_cast<long>(end), frame.end(),
                            [](unsigned char b) { return b == 0; }))
        << "LEN " << int(frame[1]);
  }
  Serve("02 00 00");  // and still serves the next frame
  EXPECT_EQ(port_.Written().back(), ACK);
}

}  // namespace
