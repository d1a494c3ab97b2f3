// The panel's end of the plug-in's serial line, for the end-to-end tests and
// the panel tool: a pty (or a real serial device), the bytes a panel sends,
// and a time-stamped record of what comes back.
//
// Bytes on the line (what the plug-in understands):
//   from the panel  ENQ (keep-alive), DLE "?" (asks for an ENQ), frames
//                   (tools/panel/telegram.h builds them)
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

#include "tools/panel/telegram.h"

namespace qxpanel {

using Clock = std::chrono::steady_clock;

// --- The peer ------------------------------------------------------------

// Makes `link` a symbolic link to `target`, replacing an older one in one
// step (for --link PATH of the tools). False with the reason where it cannot
// (Win32: no ptys, so nothing to link).
bool MakeDeviceLink(const std::string& target, const std::string& link, std::string* error);
void RemoveDeviceLink(const std::string& link);

// One byte that came back, with the time it was read.
struct ReceivedByte {
  Clock::time_point at;
  uint8_t byte;
};

// Owns the line and a reader thread that records everything the plug-in
// sends. All members are thread-safe. Waits are bounded by their timeout.
class PanelPeer {
 public:
  // A new pty in raw mode (POSIX only; Win32 has none and says so). Its slave stays open here until
  // the first byte from the host arrives (reading a pty whose slave nobody holds fails), so the
  // host can open DevicePath() at any time.
  static std::unique_ptr<PanelPeer> OpenPty(std::string* error = nullptr);
  // A serial device in raw mode with the given line settings: baud rate / 100,
  // parity N/E/O/M/S, data bits 5-8, stop bits 1 or 2 ("96,N,8,1"). Win32: a
  // port name such as COM2.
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
  // The record from index `from` on (empty when there is nothing past it).
  std::vector<ReceivedByte> RecordFrom(size_t from) const;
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
  // Wait until the host's end is gone (nobody holds the pty's slave any
  // more) and everything it wrote before has been read into the record.
  bool WaitForHangUp(int timeoutMs);

 private:
  PanelPeer(intptr_t fd, intptr_t heldSlave, std::string path, bool isPty);
  void ReadLoop();
  size_t CountLocked(const Bytes& pattern, size_t from) const;
  std::optional<size_t> FindLocked(const Bytes& pattern, size_t from) const;

  intptr_t fd_;         // POSIX: the descriptor; Win32: the port's HANDLE
  intptr_t heldSlave_;  // POSIX: the pty's slave while held, else -1; guarded by mutex_
  const std::string path_;
  const bool isPty_;
  std::mutex writeMutex_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReceivedByte> record_;
  bool hungUp_ = false;  // the last read found the slave closed and nothing left
  bool stop_ = false;
  std::thread reader_;
};

}  // namespace qxpanel
