// The panel's end of the plug-in's serial line, for the end-to-end tests and
// the panel tool: a pty (or a real serial device), the bytes a panel sends,
// and a time-stamped record of what comes back.
//
// Bytes on the line (what the plug-in understands):
//   from the panel  ENQ (keep-alive), DLE "?" (asks for an ENQ),
//                   frames: STX, LEN, LEN further bytes ending in ETX and a
//                   check byte (XOR of LEN up to the ETX)
//   to the panel    InitFrame at start and from the watchdog, ENQ polls and
//                   answers, ACK per frame
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qxpanel {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kDle = 0x10;

// The 14 bytes the plug-in sends to set the panel up.
extern const Bytes kInitFrame;

// --- Building what the panel sends ---------------------------------------

// Hex bytes, separated by blanks, commas, colons or nothing ("02 0c", "020C").
// Returns nullopt (and a reason in *error) for anything else or an odd digit.
std::optional<Bytes> ParseHex(const std::string& text, std::string* error = nullptr);
// "02 0C 0A".
std::string ToHex(const Bytes& bytes);

// A whole frame around `body`: STX, LEN = body + 2, body, ETX, check byte.
// A body of more than 253 bytes does not fit LEN and gives an empty result.
Bytes Frame(const Bytes& body);

// Event telegram, layout 1. Offsets count from the STX.
struct Type1Event {
  uint8_t eventClass = 0x01;  // offset 10: low five bits the type, high three the service state
  uint8_t qualifier = 0x00;   // offset 11: the plug-in's drop rules apply only when 0
  uint8_t group = 0x00;       // offset 12
  std::string text1, text2, text3;  // cut to their lengths; zero bytes after a shorter text
  int pos1 = 58, len1 = 9;
  int pos2 = 67, len2 = 9;
  int pos3 = 76, len3 = 9;
};

// Event telegram, layout 2: flags at 56 name the sections that follow from 58.
struct Type2Event {
  uint8_t eventClass = 0x01;
  uint8_t qualifier = 0x00;
  uint8_t group = 0x00;              // offset 12, not part of the layout's own fields
  std::array<uint8_t, 6> address{};  // at posM: five bytes group, one byte detector
  int posM = 30;
  std::optional<std::string> sectionA;   // flag 0x01: 20 bytes, first part of text 4
  std::optional<std::string> sectionB1;  // flag 0x02: 27 bytes, text 1 (9) ...
  std::optional<std::string> sectionB2;  //   ... text 2 (9) and 9 unused bytes
  bool sectionC = false;                 // flag 0x04: 6 unused bytes
  std::optional<std::string> sectionD;   // flag 0x08: 38 bytes, second part of text 4
};

// The whole frame (STX ... check byte); empty when a field lies beyond what
// LEN can cover.
Bytes EventTelegram(const Type1Event& event);
Bytes EventTelegram(const Type2Event& event);

// --- The peer ------------------------------------------------------------

// One byte that came back, with the time it was read.
struct ReceivedByte {
  Clock::time_point at;
  uint8_t byte;
};

// Owns the line and a reader thread that records everything the plug-in
// sends. All members are thread-safe. Waits are bounded by their timeout.
class PanelPeer {
 public:
  // A new pty in raw mode. Its slave stays open here until the first byte
  // from the host arrives (reading a pty whose slave nobody holds fails), so
  // the host can open DevicePath() at any time.
  static std::unique_ptr<PanelPeer> OpenPty(std::string* error = nullptr);
  // A serial device in raw mode with the given line settings: baud rate / 100,
  // parity N/E/O/M/S, data bits 5-8, stop bits 1 or 2 ("96,N,8,1").
  static std::unique_ptr<PanelPeer> OpenDevice(const std::string& path, const std::string& mode,
                                               std::string* error = nullptr);
  ~PanelPeer();
  PanelPeer(const PanelPeer&) = delete;
  PanelPeer& operator=(const PanelPeer&) = delete;

  // The pty's slave (for the host) or the device opened.
  const std::string& DevicePath() const { return path_; }
  bool IsPty() const { return isPty_; }
  // Closes the pty's slave that is held for the host (no-op otherwise).
  void ReleaseSlave();

  // Writes all bytes; false on a write error.
  bool Send(const Bytes& bytes);
  bool SendEnq() { return Send({kEnq}); }
  bool SendDleQuery() { return Send({kDle, '?'}); }

  // Everything received so far (since the last Clear).
  std::vector<ReceivedByte> Record() const;
  Bytes Received() const;
  size_t ReceivedCount() const;
  void Clear();
  // The time of the first byte received, if any.
  std::optional<Clock::time_point> FirstByteAt() const;

  // Non-overlapping occurrences of `pattern` in the bytes from index `from`.
  size_t Count(const Bytes& pattern, size_t from = 0) const;
  size_t CountByte(uint8_t byte, size_t from = 0) const { return Count(Bytes{byte}, from); }
  // Index of the first occurrence at or after `from`, or nullopt.
  std::optional<size_t> Find(const Bytes& pattern, size_t from = 0) const;

  // Wait until at least `count` bytes have come in total.
  bool WaitForBytes(size_t count, int timeoutMs);
  // Wait until `pattern` occurs at least `times` times from index `from`.
  bool WaitFor(const Bytes& pattern, int timeoutMs, size_t from = 0, size_t times = 1);
  bool WaitForAck(int timeoutMs, size_t from = 0) { return WaitFor({kAck}, timeoutMs, from); }
  bool WaitForEnq(int timeoutMs, size_t from = 0) { return WaitFor({kEnq}, timeoutMs, from); }
  bool WaitForInitFrame(int timeoutMs, size_t from = 0) {
    return WaitFor(kInitFrame, timeoutMs, from);
  }

 private:
  PanelPeer(int fd, int heldSlave, std::string path, bool isPty);
  void ReadLoop();
  size_t CountLocked(const Bytes& pattern, size_t from) const;
  std::optional<size_t> FindLocked(const Bytes& pattern, size_t from) const;

  int fd_;
  int heldSlave_;  // guarded by mutex_
  const std::string path_;
  const bool isPty_;
  std::mutex writeMutex_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReceivedByte> record_;
  bool stop_ = false;
  std::thread reader_;
};

// Line settings from a mode text such as "96,N,8,1"; nullopt when malformed.
struct LineMode {
  int baud;
  char parity;  // 'N', 'E', 'O', 'M' or 'S'
  int dataBits;
  int stopBits;
};
std::optional<LineMode> ParseMode(const std::string& text);

}  // namespace qxpanel
