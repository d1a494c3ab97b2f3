// Pieces shared by the stand-in's pipe service and its clients (qxpipe).
//
// Win32: the named pipe \\.\pipe\NAME. POSIX: a Unix-domain socket NAME in a
// directory only the user can enter: $XDG_RUNTIME_DIR/qxpipe when that is
// set, else /tmp/qxpipe-<uid> (created with mode 0700, refused when it is a
// link, belongs to another user or is open to others).
#pragma once

#include <cstddef>
#include <string>

namespace qxhost {

constexpr const char* kDefaultPipeName = "QXPANELLINK";

// How much of one request the service stores, terminator included.
constexpr size_t kRequestCapacity = 1024;
// A client that sends nothing for this long has ended its request.
constexpr int kRequestIdleMs = 1000;
// The whole request is over after this long, however slowly it trickles.
constexpr int kRequestTotalMs = 5000;
// Bound for sending an answer to a client that does not read.
constexpr int kAnswerSendMs = 2000;
// Instances of the pipe at most, each served by a host thread of its own: a
// client that sends nothing holds its instance some 6 s (the idle end of its
// request, then the wait for its disconnect), the others are served meanwhile.
constexpr int kPipeInstances = 16;

// The longest pipe name.
constexpr size_t kMaxPipeName = 80;

// A host started again right after its predecessor was killed can find the
// pipe's name still held until the OS has noticed that end (Win32: the name's
// claim and first instance; under Wine some 5-10 ms on an idle machine, and
// found held 100 ms after a kill under load): the claim is tried again for
// this long before the name counts as served by another host. (POSIX: the
// kernel closes a killed host's socket at once, so one that still listens
// belongs to a live host; that is no hold, and refused at once.)
constexpr int kClaimRetryMs = 5000;
constexpr int kClaimRetryStepMs = 50;

// How one try to claim a pipe's name went: Held while another host may
// still hold it.
enum class Claim { Taken, Held, Failed };

// Calls claim(context) until it no longer finds the name held, for
// kClaimRetryMs at most; returns its last answer.
Claim ClaimPipeName(Claim (*claim)(void* context), void* context);

// A pipe name: non-empty, at most kMaxPipeName characters, no path
// separators, not "." or "..".
bool ValidPipeName(const char* name);
bool ValidPipeName(const std::string& name);

// The platform's address of pipe `name`. POSIX: creates the private directory
// when `create` is set. Returns "" and sets `error` on failure.
std::string PipeAddress(const std::string& name, bool create, std::string* error);

// Collects one request line from the received bytes: up to the first CR or
// LF, at most kRequestCapacity - 1 characters; the rest of an over-long line
// is discarded. `out` must hold kRequestCapacity bytes.
class RequestLine {
 public:
  explicit RequestLine(char* out) : out_(out) { out_[0] = '\0'; }
  // Returns true once the line has ended.
  bool Feed(const char* data, size_t size);
  bool Complete() const { return complete_; }
  size_t Length() const { return stored_; }

 private:
  char* out_;
  size_t stored_ = 0;
  bool complete_ = false;
};

}  // namespace qxhost
