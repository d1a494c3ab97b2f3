// The scenario player: a monitor thread that reads what the plug-in sends, a
// keep-alive thread, and the steps run on the caller's thread.
#include "tools/panel/player.h"

#include <algorithm>
#include <cinttypes>

#include "tools/common/json_string.h"

namespace qxpanel {

using qxtools::JsonString;

namespace {

// An STX that does not complete an InitFrame within this long is a stray byte.
constexpr auto kInitFrameGap = std::chrono::milliseconds(200);
// An ENQ this soon after a DLE "?" counts as its answer.
constexpr auto kDleAnswerWindow = std::chrono::milliseconds(1000);

// The format must consume exactly one double; results longer than 63 characters are cut.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Ms(double ms) { return Format("%.1f", ms); }

}  // namespace

// Starts both threads, which share the Player's state with the caller's thread that runs the
// steps. mutex_ guards counters, frames and flags, and changed_ announces changes to them.
// lineMutex_ orders frames against keep-alives, and outMutex_ keeps output lines whole. Where
// lineMutex_ and mutex_ are both needed, lineMutex_ is taken first. start_ is the zero point of
// the printed times.
Player::Player(PanelPeer& peer, const PlayerOptions& options)
    : peer_(peer), options_(options), start_(Clock::now()) {
  monitor_ = std::thread([this] { MonitorLoop(); });
  keepAlive_ = std::thread([this] { KeepAliveLoop(); });
}

Player::~Player() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // After Finish the threads are already joined, so the joinable checks skip them; without Finish,
  // this is where they end.
  if (keepAlive_.joinable()) keepAlive_.join();
  if (monitor_.joinable()) monitor_.join();
}

// Bytes the peer recorded before this Player existed give negative seconds, since the monitor
// reads the record from its beginning.
double Player::Seconds(Clock::time_point at) const {
  return std::chrono::duration<double>(at - start_).count();
}

// Writes one event as one line. json holds the fields without braces: at 1.5 s, the field
// "type":"init" becomes {"t":1.500,"type":"init"}. An empty human text prints nothing outside JSON
// mode. The stamp is the event's time, not the printing time, so lines from different threads need
// not be in time order.
void Player::Emit(Clock::time_point at, const std::string& human, const std::string& json) {
  std::lock_guard<std::mutex> guard(outMutex_);
  if (options_.json) {
    std::fprintf(options_.out, "{\"t\":%.3f,%s}\n", Seconds(at), json.c_str());
  } else if (!human.empty()) {
    std::fprintf(options_.out, "%9.3f  %s\n", Seconds(at), human.c_str());
  }
  // Flushed per line, so a reader of a pipe or file sees events as they happen.
  std::fflush(options_.out);
}

void Player::ReportLine() {
  std::string kind = peer_.IsPty() ? "pty" : "device";
  Emit(Clock::now(), kind + " " + peer_.DevicePath(),
       "\"type\":\"line\",\"kind\":\"" + kind + "\",\"path\":" + JsonString(peer_.DevicePath()));
}

// --- What comes back ---------------------------------------------------------

void Player::MonitorLoop() {
  // An index into the peer's record; clearing that record while the monitor runs would put the two
  // out of step.
  size_t seen = 0;
  std::vector<ReceivedByte> pending;
  for (;;) {
    bool stopping;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stopping = stopping_;
    }
    // Waits for one byte more than already taken. The 50 ms limit also brings the loop back
    // without new data, to notice stopping_ and to let an unfinished InitFrame in pending expire.
    peer_.WaitForBytes(seen + 1, stopping ? 0 : 50);
    std::vector<ReceivedByte> fresh = peer_.RecordFrom(seen);
    seen += fresh.size();
    pending.insert(pending.end(), fresh.begin(), fresh.end());
    Classify(pending, stopping && fresh.empty());
    // Ends only after a round that brought nothing new, so bytes recorded before the stop are
    // still classified; that last round flushes what was held back.
    if (stopping && fresh.empty()) return;
  }
}

namespace {

enum class StxStart { Incomplete, Stray, InitFrame };

// What the STX at pending[i] starts: an InitFrame, a stray byte, or perhaps
// an InitFrame whose rest may still come (until kInitFrameGap has passed or
// `flush`).
StxStart ReadStx(const std::vector<ReceivedByte>& pending, size_t i, bool flush) {
  // Compares only the bytes that are there, so a partial match is recognised as such.
  size_t have = std::min(pending.size() - i, kInitFrame.size());
  bool matches = true;
  for (size_t k = 0; k < have; ++k) matches = matches && pending[i + k].byte == kInitFrame[k];
  // A differing byte settles it at once, without waiting for the gap.
  if (!matches) return StxStart::Stray;
  if (have == kInitFrame.size()) return StxStart::InitFrame;
  // The age counts from the STX itself, not from the latest byte, so bytes that trickle in do not
  // extend the wait.
  if (!flush && Clock::now() - pending[i].at < kInitFrameGap) return StxStart::Incomplete;
  return StxStart::Stray;
}

}  // namespace

// Consumes pending from the front and hands each recognised item to its handler. Other bytes
// gather in stray and are reported before the next recognised item, which keeps the output in
// arrival order: two unknown bytes and then an ACK give one "unexpected" line with both bytes,
// followed by the ACK.
void Player::Classify(std::vector<ReceivedByte>& pending, bool flush) {
  size_t i = 0;
  StrayBytes stray;
  while (i < pending.size()) {
    const ReceivedByte& r = pending[i];
    if (r.byte == kStx) {
      StxStart start = ReadStx(pending, i, flush);
      if (start == StxStart::Incomplete) break;  // the rest may still come
      if (start == StxStart::Stray) {
        stray.Add(r);
        // Only the STX is given up. The bytes after it are examined afresh, so an ACK right behind
        // a stray STX still counts.
        ++i;
        continue;
      }
      ReportStray(stray);
      OnInitFrame(r.at);
      i += kInitFrame.size();
    } else if (r.byte == kEnq) {
      ReportStray(stray);
      OnEnq(r.at);
      ++i;
    } else if (r.byte == kAck) {
      ReportStray(stray);
      OnAck(r.at);
      ++i;
    } else {
      stray.Add(r);
      ++i;
    }
    // The handler has released mutex_ by now; this wakes Expect and WaitAcked to check the new
    // counts.
    changed_.notify_all();
  }
  // Stray bytes in front of an unfinished InitFrame are reported now rather than held with it.
  ReportStray(stray);
  changed_.notify_all();
  // What follows index i, at most the start of an InitFrame, stays for the next call.
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(i));
}

void Player::StrayBytes::Add(const ReceivedByte& r) {
  // A run carries the time of its first byte.
  if (bytes.empty()) at = r.at;
  bytes.push_back(r.byte);
}

void Player::ReportStray(StrayBytes& stray) {
  if (stray.bytes.empty()) return;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    totals_.unexpectedBytes += static_cast<int>(stray.bytes.size());
  }
  Emit(stray.at, "<- unexpected " + ToHex(stray.bytes),
       "\"type\":\"unexpected\",\"bytes\":\"" + ToHex(stray.bytes) + "\"");
  // Emptied so that the caller can collect the next run in the same object.
  stray.bytes.clear();
}

void Player::OnInitFrame(Clock::time_point at) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++totals_.initFrames;
  }
  Emit(at, "<- InitFrame", "\"type\":\"init\"");
}

void Player::OnEnq(Clock::time_point at) {
  bool answer;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The first ENQ after a DLE "?" closes the question, whether in time or not. With the question
    // at 0 ms, an ENQ at 400 ms is the answer and one at 600 ms a poll; if the first comes at 1200
    // ms, it is a poll as well.
    answer = dleOpen_ && at - dleAskedAt_ < kDleAnswerWindow;
    dleOpen_ = false;
    ++totals_.enqReceived;
    if (answer) ++totals_.enqAnswers;
  }
  Emit(at, answer ? "<- ENQ (answers DLE ?)" : "<- ENQ poll",
       std::string("\"type\":\"enq\",\"answers_dle\":") + (answer ? "true" : "false"));
}

void Player::OnAck(Clock::time_point at) {
  std::string human, json;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // An ACK carries no frame number, so it is credited to the oldest frame without one, even if
    // that frame was already reported missing; it is then marked late.
    if (firstUnacked_ < frames_.size()) {
      SentFrame& frame = frames_[firstUnacked_];
      // Moves on and yields the printed number, which counts from 1: index 0 is frame #1.
      size_t number = ++firstUnacked_;
      frame.acked = true;
      // Runs from just before the frame was written to when the ACK was read, so the time on the
      // line is included.
      double ms = std::chrono::duration<double, std::milli>(at - frame.at).count();
      // The first ACK sets the minimum whatever value it held before.
      if (totals_.framesAcked == 0 || ms < totals_.ackMinMs) totals_.ackMinMs = ms;
      if (ms > totals_.ackMaxMs) totals_.ackMaxMs = ms;
      totals_.ackSumMs += ms;
      ++totals_.framesAcked;
      human = "<- ACK frame #" + std::to_string(number) + "  " + Ms(ms) + " ms" +
              (frame.reportedMissing ? " (late)" : "");
      json = "\"type\":\"ack\",\"frame\":" + std::to_string(number) + ",\"latency_ms\":" + Ms(ms) +
             ",\"late\":" + (frame.reportedMissing ? "true" : "false");
    } else {
      ++totals_.unexpectedBytes;
      human = "<- ACK, but no frame waits for one";
      json = "\"type\":\"ack\",\"frame\":null";
    }
  }
  // Printed after mutex_ is released, so slow output does not hold up the other threads.
  Emit(at, human, json);
}

// --- What goes out -------------------------------------------------------------

void Player::KeepAliveLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  int64_t interval = 0;
  Clock::time_point next = Clock::now();
  while (!stopping_) {
    // A changed interval restarts the rhythm, with an ENQ due immediately if nothing blocks it.
    if (keepAliveMs_ != interval) {
      interval = keepAliveMs_;
      next = Clock::now();
    }
    if (interval <= 0 || silent_ || frameInFlight_) {
      // Sleeps without a time limit, so code that lifts one of these conditions must notify
      // changed_, as SetKeepAlive, Silence and SendFrame do.
      changed_.wait(lock);
      continue;
    }
    if (Clock::now() < next) {
      changed_.wait_until(lock, next);
      continue;
    }
    // mutex_ must be free before lineMutex_ is taken: SendFrame locks them in the opposite order,
    // and holding mutex_ here could deadlock.
    lock.unlock();
    {
      std::lock_guard<std::mutex> line(lineMutex_);
      bool go;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        // Checked again because a frame, a silence or a new interval may have come in while this
        // thread waited for the line.
        go = !stopping_ && !silent_ && !frameInFlight_ && keepAliveMs_ == interval;
        if (go) ++totals_.keepAlivesSent;
      }
      if (go) SendBytes({kEnq}, "ENQ (keep-alive)", true);
    }
    lock.lock();
    // Counted from now, not from the previous due time, so missed ENQs are not made up in a burst.
    // After a 3 s silence with a 500 ms interval, a single ENQ goes out at once and the rhythm
    // resumes.
    next = Clock::now() + std::chrono::milliseconds(interval);
  }
}

void Player::SendBytes(const Bytes& bytes, const std::string& text, bool keepAlive) {
  Clock::time_point at = Clock::now();
  // Keep-alives would flood the text output, so they show there only when verbose; JSON output has
  // them regardless. The line is printed before the write so that it precedes any reply.
  if (!keepAlive || options_.verbose || options_.json)
    Emit(at, "-> " + text,
         "\"type\":\"sent\",\"what\":" + JsonString(text) + ",\"bytes\":\"" + ToHex(bytes) +
             "\",\"keepalive\":" + (keepAlive ? "true" : "false"));
  if (!peer_.Send(bytes))
    Emit(Clock::now(), "!! writing to the line failed", "\"type\":\"write_failed\"");
}

// Waits until the first frameCount frames are acknowledged, which one index can tell because ACKs
// are credited in order. A count of 0 succeeds at once. The caller must not hold mutex_.
bool Player::WaitAcked(size_t frameCount, int64_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                           [&] { return firstUnacked_ >= frameCount; });
}

void Player::SendFrame(const Step& step) {
  size_t number;
  int64_t ackWait;
  {
    std::lock_guard<std::mutex> line(lineMutex_);
    Clock::time_point at = Clock::now();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // Recorded before the write, so that an ACK arriving immediately finds its frame.
      frames_.push_back({step.text, at});
      number = frames_.size();
      // Set while lineMutex_ is held: a keep-alive waiting for the line sees it in its second
      // check and stays off until the ACK wait is over.
      frameInFlight_ = true;
      ackWait = ackWaitMs_;
      ++totals_.framesSent;
    }
    Emit(at,
         "-> frame #" + std::to_string(number) + " " + step.text + " (" +
             std::to_string(step.bytes.size()) + " bytes)",
         "\"type\":\"sent\",\"frame\":" + std::to_string(number) +
             ",\"what\":" + JsonString(step.text) + ",\"bytes\":\"" + ToHex(step.bytes) + "\"");
    if (!peer_.Send(step.bytes))
      Emit(Clock::now(), "!! writing to the line failed", "\"type\":\"write_failed\"");
  }
  // lineMutex_ is released before this wait. With an ACK wait of 0 the step goes on directly, and
  // the frame is left to a later expect or to Finish.
  if (ackWait > 0 && !WaitAcked(number, ackWait)) {
    bool report;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // The ACK may have come between the time-out and this lock, so the frame itself decides.
      report = !frames_[number - 1].acked;
      if (report) frames_[number - 1].reportedMissing = true;
    }
    if (report)
      Emit(Clock::now(),
           "!! no ACK for frame #" + std::to_string(number) + " within " + std::to_string(ackWait) +
               " ms",
           "\"type\":\"ack_missing\",\"frame\":" + std::to_string(number) +
               ",\"within_ms\":" + std::to_string(ackWait));
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    frameInFlight_ = false;
  }
  changed_.notify_all();
}

void Player::Expect(const Step& step) {
  // Indexed by the enumerator's value, so the order here must match Expectation.
  const char* names[] = {"ack", "enq", "init"};
  const char* name = names[static_cast<int>(step.expectation)];
  Clock::time_point began = Clock::now();
  bool met = false;
  std::vector<size_t> missing;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    auto deadline = began + std::chrono::milliseconds(step.ms);
    switch (step.expectation) {
      case Expectation::Ack:
        // Asks for an ACK for every frame sent so far; with none outstanding it is met at once.
        met = changed_.wait_until(lock, deadline, [&] { return firstUnacked_ >= frames_.size(); });
        for (size_t k = firstUnacked_; !met && k < frames_.size(); ++k)
          if (!frames_[k].reportedMissing) {
            // Marks the frame so that Finish does not report it a second time.
            frames_[k].reportedMissing = true;
            missing.push_back(k + 1);
          }
        break;
      case Expectation::Enq:
        // Compares with the count left by the previous expect, so an ENQ that came between two
        // expects satisfies the later one. With 3 seen then and 5 now it is met immediately; the
        // baseline becomes 5 and the next expect needs a sixth.
        met = changed_.wait_until(lock, deadline,
                                  [&] { return totals_.enqReceived > enqSeenAtExpect_; });
        enqSeenAtExpect_ = totals_.enqReceived;
        break;
      case Expectation::Init:
        met = changed_.wait_until(lock, deadline,
                                  [&] { return totals_.initFrames > initSeenAtExpect_; });
        initSeenAtExpect_ = totals_.initFrames;
        break;
    }
    if (met) {
      ++totals_.expectationsMet;
    } else {
      ++totals_.expectationsFailed;
    }
  }
  // Collected under the lock but printed after it is released.
  for (size_t number : missing)
    Emit(Clock::now(), "!! no ACK for frame #" + std::to_string(number),
         "\"type\":\"ack_missing\",\"frame\":" + std::to_string(number) +
             ",\"within_ms\":" + std::to_string(step.ms));
  double waited = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
  std::string where = " (line " + std::to_string(step.line) + ")";
  Emit(Clock::now(),
       met ? std::string("ok expect ") + name + " after " + Ms(waited) + " ms"
           : std::string("!! expected ") + name + " within " + std::to_string(step.ms) +
                 " ms: none" + where,
       std::string("\"type\":\"expect\",\"what\":\"") + name +
           "\",\"met\":" + (met ? "true" : "false") + ",\"within_ms\":" + std::to_string(step.ms) +
           ",\"line\":" + std::to_string(step.line));
}

void Player::RunStep(const Step& step) {
  switch (step.kind) {
    case Step::Kind::Send:
      if (step.bytes.size() == 2 && step.bytes[0] == kDle && step.bytes[1] == '?') {
        // The question is noted before it is sent, so even a very quick answer finds dleOpen_ set.
        std::lock_guard<std::mutex> guard(mutex_);
        dleOpen_ = true;
        dleAskedAt_ = Clock::now();
        enqSeenAtExpect_ = totals_.enqReceived;  // expect enq now waits for the answer
      }
      SendBytes(step.bytes, step.text, false);
      break;
    case Step::Kind::Frame:
      SendFrame(step);
      break;
    case Step::Kind::Wait:
      std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
      break;
    case Step::Kind::Silence:
      Silence(step.ms);
      break;
    case Step::Kind::KeepAlive:
      SetKeepAlive(step.ms);
      break;
    case Step::Kind::AckWait: {
      std::lock_guard<std::mutex> guard(mutex_);
      // Applies to frames sent from now on; 0 turns the wait off.
      ackWaitMs_ = step.ms;
      break;
    }
    case Step::Kind::Expect:
      Expect(step);
      break;
    case Step::Kind::Repeat:
      // Runs the body through Run, so repeats can nest; a count of 0 runs nothing.
      for (int n = 0; n < step.count; ++n) Run(step.body);
      break;
    case Step::Kind::Say:
      Emit(Clock::now(), "== " + step.text, "\"type\":\"say\",\"text\":" + JsonString(step.text));
      break;
  }
}

// Holds back keep-alives for the given time. It sleeps on the thread that runs the steps, so no
// step sends anything meanwhile, while the monitor goes on recording and reporting.
void Player::Silence(int64_t ms) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    silent_ = true;
  }
  Emit(Clock::now(), "-- silence for " + Format("%.1f", ms / 1000.0) + " s",
       "\"type\":\"silence\",\"ms\":" + std::to_string(ms));
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  {
    std::lock_guard<std::mutex> guard(mutex_);
    silent_ = false;
  }
  // The keep-alive thread sleeps without a limit while silent_ is set and needs this to resume.
  changed_.notify_all();
}

void Player::SetKeepAlive(int64_t ms) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Zero or less switches keep-alives off. Setting the interval already in use leaves the
    // running rhythm alone.
    keepAliveMs_ = ms;
  }
  changed_.notify_all();
  Emit(Clock::now(),
       ms > 0 ? "-- keep-alive ENQ every " + std::to_string(ms) + " ms" : "-- keep-alive off",
       "\"type\":\"keepalive\",\"ms\":" + std::to_string(ms));
}

void Player::Run(const std::vector<Step>& steps) {
  // A failed expectation or write is reported and counted or printed, but does not end the run.
  for (const Step& step : steps) RunStep(step);
}

namespace {

// The summary line for a person.
std::string SummaryText(const PlayerTotals& t) {
  // Avoids dividing by zero without ACKs; three ACKs totalling 45 ms give a mean of 15.0.
  double mean = t.framesAcked ? t.ackSumMs / t.framesAcked : 0;
  char line[512];
  char latency[128];
  if (t.framesAcked)
    std::snprintf(latency, sizeof latency, "ACK latency ms min %.1f mean %.1f max %.1f", t.ackMinMs,
                  mean, t.ackMaxMs);
  else
    std::snprintf(latency, sizeof latency, "%s",
                  t.framesSent ? "no ACK received" : "no frame sent");
  std::snprintf(line, sizeof line, "summary: frames sent %d, acknowledged %d, missing %d; %s",
                t.framesSent, t.framesAcked, t.framesMissing, latency);
  // Copied out here because the buffer is reused for the second line.
  std::string human = line;
  std::snprintf(line, sizeof line,
                "\n           from the plug-in: %d InitFrames, %d ENQ (%d answering DLE ?), %d "
                "unexpected bytes; %d keep-alives sent; expectations met %d, failed %d",
                t.initFrames, t.enqReceived, t.enqAnswers, t.unexpectedBytes, t.keepAlivesSent,
                t.expectationsMet, t.expectationsFailed);
  return human + line;
}

// The summary record's fields.
std::string SummaryJson(const PlayerTotals& t) {
  double mean = t.framesAcked ? t.ackSumMs / t.framesAcked : 0;
  // Without an ACK there is no latency to give: null, not a made-up 0.
  char jsonLatency[128];
  if (t.framesAcked)
    std::snprintf(jsonLatency, sizeof jsonLatency,
                  "\"ack_ms_min\":%.1f,\"ack_ms_mean\":%.1f,\"ack_ms_max\":%.1f", t.ackMinMs, mean,
                  t.ackMaxMs);
  else
    std::snprintf(jsonLatency, sizeof jsonLatency,
                  "\"ack_ms_min\":null,\"ack_ms_mean\":null,\"ack_ms_max\":null");
  char line[512];
  std::snprintf(line, sizeof line,
                "\"type\":\"summary\",\"frames_sent\":%d,\"frames_acked\":%d,\"frames_missing\":%d,"
                "%s,\"init_frames\":%d,"
                "\"enq\":%d,\"enq_answers\":%d,\"unexpected_bytes\":%d,\"keepalives\":%d,"
                "\"expectations_met\":%d,\"expectations_failed\":%d",
                t.framesSent, t.framesAcked, t.framesMissing, jsonLatency, t.initFrames,
                t.enqReceived, t.enqAnswers, t.unexpectedBytes, t.keepAlivesSent, t.expectationsMet,
                t.expectationsFailed);
  return line;
}

}  // namespace

// Ends the run and returns its totals. Call it once: Stop joins the threads unconditionally, and
// joining a finished std::thread object again throws.
PlayerTotals Player::Finish(int64_t lingerMs) {
  Stop(lingerMs);
  PlayerTotals t;
  std::vector<size_t> missing;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (size_t k = 0; k < frames_.size(); ++k)
      if (!frames_[k].acked) {
        // Counts each frame still without an ACK, including those already reported. A frame
        // acknowledged late is not missing here.
        ++totals_.framesMissing;
        if (!frames_[k].reportedMissing) missing.push_back(k + 1);
      }
    t = totals_;
  }
  Clock::time_point now = Clock::now();
  for (size_t number : missing)
    Emit(now, "!! no ACK for frame #" + std::to_string(number),
         "\"type\":\"ack_missing\",\"frame\":" + std::to_string(number) + ",\"within_ms\":null");
  Emit(now, SummaryText(t), SummaryJson(t));
  return t;
}

void Player::Stop(int64_t lingerMs) {
  int64_t ackWait;
  size_t count;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Even when frames were sent without waiting, the last ACKs get up to 2000 ms to arrive.
    ackWait = ackWaitMs_ > 0 ? ackWaitMs_ : 2000;
    count = frames_.size();
  }
  WaitAcked(count, ackWait);
  // Both threads still run during the linger, so late bytes are recorded and keep-alives continue.
  if (lingerMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(lingerMs));
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  keepAlive_.join();
  // The monitor drains the remaining bytes before it ends, so the totals are final when Finish
  // reads them.
  monitor_.join();
}

}  // namespace qxpanel
