// Fuzz target: the receiver fed an arbitrary byte stream through the tests'
// scripted port, with the real decoder and delivery writing into a scratch
// directory and a recorder in place of the batch start.
//
// Checked per input: the bytes sent back are exactly the start-up frame (or
// ENQ), one ENQ per DLE "?" and one ACK per frame whose LEN byte arrived and
// that no byte starting something after a pause ended, in order; the
// decoder sees each frame as received with zeros after it; every kept event
// is shown once, leaves its event record file (and message file or message
// profiles) with the expected content and exactly one batch start whose
// command line has the expected shape; nothing else starts a batch.
//
// Input: a settings byte, two drop bytes, a watchdog byte, then the stream.
// In the stream 0xFF escapes: FF 00 is a read that brings nothing after
// 100 ms of the panel's silence (so the third in a row ends a frame that
// still lacks bytes, the first one a complete frame, and a byte that starts
// something after one is a new start), FF b the byte b, a lone FF at the end
// such a pause; past the end every read brings nothing.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "events/decoder.h"
#include "events/delivery.h"
#include "events/event_files.h"
#include "events/stamp_search.h"
#include "fuzz/fuzz_support.h"
#include "link/link.h"
#include "link/receiver.h"
#include "platform/os_calls.h"
#include "platform/private_profile.h"
#include "plugin/config.h"
#include "plugin/paths.h"
#include "process/CProcess.h"
#include "tests/support/scripted_port.h"

namespace {

using qxfuzz::Input;

constexpr int kNothing = -1;
constexpr int kSilenceMs = 100;  // what one read that brings nothing takes

std::string g_profileDir;
qxfuzz::LastLineSink g_sink;
Receiver g_receiver;
std::vector<std::string> g_commands;               // batch starts of this input
std::vector<std::vector<unsigned char>> g_frames;  // what the decoder was handed
int g_events = 0;                                  // kept events of this input

// Stands in for process creation: keeps the command line, starts nothing.
int RecordBatch(const char* commandLine, int, int, qx::ProcessInfo* info) {
  g_commands.push_back(commandLine);
  *info = qx::ProcessInfo{};
  return 0;
}

std::string Stamp(int event) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(qxfuzz::FixedNow() + event));
  return text;
}

std::string Format(const char* format, const EventRecord& r) {
  char text[2048];
  std::snprintf(text, sizeof text, format, r.AlarmNumber, r.MessageText, 0, 0, 0, 0);
  return text;
}

std::string ProfileValue(const char* file, const std::string& key) {
  char value[512];
  qx::GetPrivateProfileString("Messages", key.c_str(), "\x01missing", value, sizeof value, file);
  return value;
}

std::string MessageFile(const EventRecord& r) {
  std::string text = std::string(r.MessageText) + "\n[Messages]\n";
  char line[1024];
  if (g_config.ProtocolTyp == 1) {
    std::snprintf(line, sizeof line, "Msg1=%s\n", r.MessageText);
    text += line;
  } else if (g_config.ProtocolTyp == 2) {
    std::snprintf(line, sizeof line, "Msg1=%s%s\n", r.Text2, r.Text1);
    text += line;
    if (g_config.ShowMessage4InDisplay)
      std::snprintf(line, sizeof line, "Msg2=%s%10s\n", r.Address, r.Text4);
    else
      std::snprintf(line, sizeof line, "Msg2=%s\n", r.Address);
    text += line;
  }
  return text;
}

// The files and the batch command line of the event'th kept event.
void CheckDelivery(const EventRecord& r, const std::string& command, int event) {
  const std::string stamp = Stamp(event);
  const std::string number = std::to_string(r.AlarmNumber);
  const std::string record = "./LOG/" + stamp + ".ALR";
  QXFUZZ_CHECK(qxtest::ReadFile(record) == Format("%d\n%s\n%d\n%d\n%d\n%d\n", r),
               "event record file " + record + " does not hold the event");
  if (g_config.WriteMsgToIni) {
    QXFUZZ_CHECK(command == "QXPANELLINK.BAT " + number + " " + record + " ",
                 "batch command line with message profiles: " + command);
    char compact[256];
    CompactBlanks(r.MessageText, compact, sizeof compact);
    const std::string text = compact;
    QXFUZZ_CHECK(ProfileValue("qxamsg.ini", number) == text, "qxamsg.ini does not hold the text");
    if (g_config.Write2ndMsgToIni) {
      QXFUZZ_CHECK(ProfileValue("qxamsg1.ini", number) == text.substr(0, 14),
                   "qxamsg1.ini does not hold the first 14 characters");
      QXFUZZ_CHECK(ProfileValue("qxamsg2.ini", number) == (text.size() > 15 ? text.substr(15) : ""),
                   "qxamsg2.ini does not hold the characters from the 16th on");
    }
  } else {
    const std::string message = "./LOG/" + stamp + ".MSG";
    QXFUZZ_CHECK(command == "QXPANELLINK.BAT " + number + " " + message + " " + stamp,
                 "batch command line with a message file: " + command);
    QXFUZZ_CHECK(qxtest::ReadFile(message) == MessageFile(r),
                 "message file " + message + " does not hold the event");
  }
}

// Stands in the decoder's place: runs the real one and checks what it did.
int CheckedHandler(const char* buffer, StatusSink* sink) {
  g_frames.emplace_back(buffer, buffer + kReceiveBufferSize);
  EventRecord expected;
  const int kept = DecodeEventTelegram(buffer, &expected);
  const size_t commands = g_commands.size();
  const int shown = g_sink.shown;
  QXFUZZ_CHECK(HandleEventTelegram(buffer, sink) == 1, "a frame was not accepted");
  if (!kept) {
    QXFUZZ_CHECK(g_commands.size() == commands && g_sink.shown == shown,
                 "a frame that is not a kept event was delivered");
    return 1;
  }
  QXFUZZ_CHECK(g_commands.size() == commands + 1, "a kept event did not start exactly one batch");
  QXFUZZ_CHECK(g_sink.shown == shown + 1 && g_sink.last == expected.DisplayLine,
               "a kept event was not shown with its display line");
  CheckDelivery(expected, g_commands.back(), g_events++);
  return 1;
}

void ApplySettings(Input& in) {
  const uint8_t s = in.Byte();
  g_config.SendInit = (s & 0x01) ? 1 : 2;
  g_config.WriteToLog = (s >> 1) & 1;
  g_config.WriteDebugToLog = (s >> 2) & 1;
  g_config.WriteMsgToIni = (s >> 3) & 1;
  g_config.Write2ndMsgToIni = (s >> 4) & 1;
  g_config.ShowMessage4InDisplay = (s >> 5) & 1;
  g_config.ProtocolTyp = (s >> 6) & 3;
  unsigned drops = in.Byte();
  drops |= (in.Byte() & 1u) << 8;
  int32_t PluginConfig::*const ignores[] = {
      &PluginConfig::IgnoreRuhe,       &PluginConfig::IgnoreAlarm,
      &PluginConfig::IgnoreMeldung,    &PluginConfig::IgnoreVoralarm,
      &PluginConfig::IgnoreStoerung,   &PluginConfig::IgnoreVoralarmOrganisation,
      &PluginConfig::IgnoreInspektion, &PluginConfig::IgnoreWartung,
      &PluginConfig::IgnoreRevision};
  for (int i = 0; i < 9; ++i) g_config.*ignores[i] = (drops >> i) & 1;
  g_config.WatchDogActive = 1;
  g_config.Timeout = in.Byte();
  g_config.EnqIntervalSec = INT32_MAX;  // no periodic polls: the replies are exact
}

// Byte values; kNothing: a read that brings nothing.
std::vector<int> Script(const uint8_t* data, size_t size) {
  std::vector<int> script;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0xFF) {
      script.push_back(data[i]);
    } else if (i + 1 == size || data[i + 1] == 0x00) {
      script.push_back(kNothing);
      ++i;
    } else {
      script.push_back(data[++i]);
    }
  }
  return script;
}

// The protocol as a model: the replies and the frames the decoder gets.
void Expect(const std::vector<int>& script, std::vector<unsigned char>& replies,
            std::vector<std::vector<unsigned char>>& frames) {
  if (g_config.SendInit == 1)
    replies.assign(InitFrame, InitFrame + kInitFrameSize);
  else
    replies.assign(1, ENQ);
  size_t i = 0;
  auto next = [&] { return i < script.size() ? script[i++] : kNothing; };
  // A byte the frame still lacks: silences up to the limit do not end it,
  // and at the limit one read more decides. `pausedMs`: the silence before it.
  auto awaited = [&](int& pausedMs) {
    for (pausedMs = 0;;) {
      const int x = next();
      if (x != kNothing) return x;
      pausedMs += kSilenceMs;
      if (pausedMs >= kFrameSilenceLimitMs) return next();
    }
  };
  // A byte that starts something after such a pause ends the frame so far
  // and is served in its own right.
  auto newStart = [](int x, int pausedMs, int pauseMs) {
    return pausedMs >= pauseMs && (x == STX || x == ENQ || x == DLE);
  };
  int held = kNothing;
  while (i < script.size() || held != kNothing) {
    const int b = held != kNothing ? held : next();
    held = kNothing;
    if (b == DLE) {
      if (next() == '?') replies.push_back(ENQ);
    } else if (b == STX) {
      int pausedMs = 0;
      const int len = awaited(pausedMs);
      if (len == kNothing) continue;
      if (newStart(len, pausedMs, kPauseBeforeLenMs)) {
        held = len;
        continue;
      }
      std::vector<unsigned char> frame(kReceiveBufferSize, 0);
      frame[0] = STX;
      frame[1] = static_cast<unsigned char>(len);
      for (int received = 0; received < len + 1; ++received) {
        const int x = received < len ? awaited(pausedMs) : next();
        if (x == kNothing) break;
        if (received < len && newStart(x, pausedMs, kPauseInsideFrameMs)) {
          held = x;
          break;
        }
        frame[2 + received] = static_cast<unsigned char>(x);
      }
      if (held != kNothing) continue;
      frames.push_back(frame);
      replies.push_back(ACK);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string dir = qxfuzz::EnterScratchDir("qx-fuzz-receiver");
  qxfuzz::UseFixedClock();
  for (const char* sub : {"LOG", "log", "prof"}) mkdir(sub, 0755);
  g_profileDir = dir + "/prof";
  qx::SetProfileSystemDirectory(g_profileDir.c_str());
  qx::g_osCalls.startProcess = RecordBatch;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* sub : {"LOG", "log", "prof"}) qxfuzz::EmptyDir(sub);
  qxfuzz::DefaultPluginState();
  ResetStampSearch();  // each input starts as at load, so a finding replays alike
  Input in(data, size);
  ApplySettings(in);
  PollCounter = 0;

  const std::vector<int> script = Script(in.Rest(), in.RestSize());
  qxtest::ScriptedPort port;
  port.SetReadTimeoutMs(kSilenceMs);
  port.SetNow(static_cast<uint32_t>(0) - 1000u);  // the clock wraps during the input
  std::vector<unsigned char> bytes;               // fed a run of bytes at a time
  for (const int value : script) {
    if (value != kNothing) {
      bytes.push_back(static_cast<unsigned char>(value));
      continue;
    }
    port.Feed(bytes);
    bytes.clear();
    port.FeedNothing();
  }
  port.Feed(bytes);
  g_commands.clear();
  g_frames.clear();
  g_events = 0;

  InitReceiver(g_receiver, port.port(), CheckedHandler, &g_sink);
  ReceiverStart(g_receiver);
  while (!port.Consumed() || ReceiverHoldsAByte(g_receiver)) ReceiverPass(g_receiver);

  std::vector<unsigned char> replies;
  std::vector<std::vector<unsigned char>> frames;
  Expect(script, replies, frames);
  QXFUZZ_CHECK(port.Written() == replies,
               "the replies differ from one ENQ per DLE \"?\" and "
               "one ACK per frame whose LEN arrived");
  QXFUZZ_CHECK(g_frames == frames, "the decoder was not handed the frames as received");

  size_t records = 0, messages = 0;
  for (const std::string& name : qxtest::ListDir("LOG")) {
    records += name.size() > 4 && name.compare(name.size() - 4, 4, ".ALR") == 0;
    messages += name.size() > 4 && name.compare(name.size() - 4, 4, ".MSG") == 0;
  }
  QXFUZZ_CHECK(records == static_cast<size_t>(g_events), "not one event record file per event");
  QXFUZZ_CHECK(messages == (g_config.WriteMsgToIni ? 0u : static_cast<size_t>(g_events)),
               "not one message file per event");
  QXFUZZ_CHECK(g_commands.size() == static_cast<size_t>(g_events), "not one batch start per event");
  return 0;
}
