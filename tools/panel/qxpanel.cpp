// qxpanel: plays the panel on the plug-in's serial line. Opens a pty (and
// prints the slave's path for the host) or a serial device, sends the steps
// given on the command line in order, then prints what came back.
//
//   qxpanel --pty --wait-host 30000 dle enq event1:class=01,group=12,text1=FIRE
//   qxpanel --device /dev/ttyUSB0 --mode 96,N,8,1 --listen 5000 enq
//
// Steps:
//   enq                 ENQ
//   dle                 DLE "?"
//   dle:XX              DLE and another byte
//   raw:HEX             bytes as given
//   frame:HEX           a frame around the body HEX (STX, LEN, body, ETX, check)
//   event1:K=V,...      event telegram of layout 1; keys class, qualifier,
//                       group (hex bytes), text1, text2, text3
//   event2:K=V,...      event telegram of layout 2; keys class, qualifier,
//                       group, address (six hex bytes), a, b1, b2, c (any
//                       value: section C present), d
//   wait:MS             a pause
// Text values run to the next comma.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/panel/panel_peer.h"

using qxpanel::Bytes;

namespace {

// "k=v,k2=v2" -> map; false on an item without "=".
bool ParseFields(const std::string& text, std::map<std::string, std::string>* out) {
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) return false;
    (*out)[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return true;
}

bool HexByte(const std::string& text, uint8_t* out) {
  std::optional<Bytes> bytes = qxpanel::ParseHex(text);
  if (!bytes || bytes->size() != 1) return false;
  *out = (*bytes)[0];
  return true;
}

// The bytes of one step; nullopt (with a reason) when it cannot be read.
std::optional<Bytes> StepBytes(const std::string& step, std::string* error) {
  size_t colon = step.find(':');
  std::string kind = step.substr(0, colon);
  std::string arg = colon == std::string::npos ? "" : step.substr(colon + 1);
  if (kind == "enq") return Bytes{qxpanel::kEnq};
  if (kind == "dle" && arg.empty()) return Bytes{qxpanel::kDle, '?'};
  if (kind == "dle") {
    uint8_t follower;
    if (!HexByte(arg, &follower)) return *error = "dle:XX takes one hex byte", std::nullopt;
    return Bytes{qxpanel::kDle, follower};
  }
  if (kind == "raw") return qxpanel::ParseHex(arg, error);
  if (kind == "frame") {
    std::optional<Bytes> body = qxpanel::ParseHex(arg, error);
    if (!body) return std::nullopt;
    Bytes frame = qxpanel::Frame(*body);
    if (frame.empty()) return *error = "a frame body holds at most 253 bytes", std::nullopt;
    return frame;
  }
  if (kind != "event1" && kind != "event2")
    return *error = "unknown step \"" + step + "\"", std::nullopt;
  std::map<std::string, std::string> fields;
  if (!ParseFields(arg, &fields)) return *error = "fields are key=value,...", std::nullopt;
  uint8_t eventClass = 0x01, qualifier = 0, group = 0;
  for (auto [key, target] : {std::pair<const char*, uint8_t*>{"class", &eventClass},
                             {"qualifier", &qualifier},
                             {"group", &group}}) {
    auto it = fields.find(key);
    if (it == fields.end()) continue;
    if (!HexByte(it->second, target))
      return *error = std::string(key) + " is one hex byte", std::nullopt;
    fields.erase(it);
  }
  auto take = [&](const char* key) -> std::optional<std::string> {
    auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    std::string value = it->second;
    fields.erase(it);
    return value;
  };
  Bytes telegram;
  if (kind == "event1") {
    qxpanel::Type1Event e;
    e.eventClass = eventClass;
    e.qualifier = qualifier;
    e.group = group;
    e.text1 = take("text1").value_or("");
    e.text2 = take("text2").value_or("");
    e.text3 = take("text3").value_or("");
    telegram = qxpanel::EventTelegram(e);
  } else {
    qxpanel::Type2Event e;
    e.eventClass = eventClass;
    e.qualifier = qualifier;
    e.group = group;
    if (auto address = take("address")) {
      std::optional<Bytes> bytes = qxpanel::ParseHex(*address, error);
      if (!bytes || bytes->size() != 6) return *error = "address is six hex bytes", std::nullopt;
      std::copy(bytes->begin(), bytes->end(), e.address.begin());
    }
    e.sectionA = take("a");
    e.sectionB1 = take("b1");
    e.sectionB2 = take("b2");
    e.sectionC = take("c").has_value();
    e.sectionD = take("d");
    telegram = qxpanel::EventTelegram(e);
  }
  if (!fields.empty())
    return *error = "unknown field \"" + fields.begin()->first + "\"", std::nullopt;
  return telegram;
}

// What a run of bytes is, as far as the plug-in's side goes.
std::string Describe(const Bytes& bytes) {
  if (bytes == qxpanel::kInitFrame) return "InitFrame";
  if (bytes == Bytes{qxpanel::kEnq}) return "ENQ";
  if (bytes == Bytes{qxpanel::kAck}) return "ACK";
  return "";
}

// Prints the record in runs: a new run starts after a gap of 5 ms or more,
// and ENQ, ACK and InitFrame are runs of their own.
void PrintRecord(const std::vector<qxpanel::ReceivedByte>& record,
                 qxpanel::Clock::time_point start) {
  size_t i = 0;
  while (i < record.size()) {
    size_t end = i + 1;
    if (record[i].byte == qxpanel::kStx && i + qxpanel::kInitFrame.size() <= record.size() &&
        std::equal(qxpanel::kInitFrame.begin(), qxpanel::kInitFrame.end(), record.begin() + i,
                   [](uint8_t b, const qxpanel::ReceivedByte& r) { return b == r.byte; })) {
      end = i + qxpanel::kInitFrame.size();
    } else if (record[i].byte != qxpanel::kEnq && record[i].byte != qxpanel::kAck) {
      while (end < record.size() && record[end].byte != qxpanel::kEnq &&
             record[end].byte != qxpanel::kAck && record[end].byte != qxpanel::kStx &&
             record[end].at - record[end - 1].at < std::chrono::milliseconds(5))
        ++end;
    }
    Bytes run;
    for (size_t k = i; k < end; ++k) run.push_back(record[k].byte);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(record[i].at - start).count();
    std::string what = Describe(run);
    std::printf("%8lld ms  %s%s%s\n", static_cast<long long>(ms), qxpanel::ToHex(run).c_str(),
                what.empty() ? "" : "  ", what.c_str());
    i = end;
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Plays the alarm panel on the plug-in's serial line."};
  bool pty = false;
  std::string device;
  std::string mode = "96,N,8,1";
  int waitHostMs = 0;
  int listenMs = 2000;
  std::vector<std::string> steps;
  auto* ptyOption = app.add_flag("--pty", pty, "open a pty and print its slave's path");
  app.add_option("--device", device, "a serial device to open instead")->excludes(ptyOption);
  app.add_option("--mode", mode, "line settings of --device: baud/100,parity,data,stop")
      ->capture_default_str();
  app.add_option("--wait-host", waitHostMs,
                 "before the steps, wait up to MS for the host's first byte");
  app.add_option("--listen", listenMs, "after the steps, listen for MS")->capture_default_str();
  app.add_option("steps", steps, "what to send, in order (see the source's header)");
  CLI11_PARSE(app, argc, argv);
  if (!pty && device.empty()) {
    std::cerr << "qxpanel: give --pty or --device PATH\n";
    return 2;
  }

  std::vector<Bytes> prepared;  // every step checked before anything is opened
  for (const std::string& step : steps) {
    if (step.rfind("wait:", 0) == 0) {
      prepared.push_back({});
      continue;
    }
    std::string error;
    std::optional<Bytes> bytes = StepBytes(step, &error);
    if (!bytes) {
      std::cerr << "qxpanel: " << error << "\n";
      return 2;
    }
    prepared.push_back(*bytes);
  }

  std::string error;
  std::unique_ptr<qxpanel::PanelPeer> peer =
      pty ? qxpanel::PanelPeer::OpenPty(&error)
          : qxpanel::PanelPeer::OpenDevice(device, mode, &error);
  if (!peer) {
    std::cerr << "qxpanel: " << error << "\n";
    return 1;
  }
  auto start = qxpanel::Clock::now();
  std::printf("%s %s\n", pty ? "pty" : "device", peer->DevicePath().c_str());
  std::fflush(stdout);
  if (waitHostMs > 0 && !peer->WaitForBytes(1, waitHostMs))
    std::fprintf(stderr, "qxpanel: nothing from the host within %d ms\n", waitHostMs);

  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].rfind("wait:", 0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(steps[i].c_str() + 5)));
      continue;
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(qxpanel::Clock::now() - start);
    std::printf("%8lld ms  sent %s\n", static_cast<long long>(ms.count()),
                qxpanel::ToHex(prepared[i]).c_str());
    if (!peer->Send(prepared[i])) std::fprintf(stderr, "qxpanel: writing failed\n");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(listenMs));
  std::printf("received:\n");
  PrintRecord(peer->Record(), start);
  return 0;
}
