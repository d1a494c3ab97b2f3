// Following a growing file line by line.
#include "tools/qxlog/log_tail.h"

namespace qxlog {

namespace {

// Read in pieces of this: a log of a busy day holds a few megabytes.
constexpr size_t kPieceBytes = 1 << 20;

}  // namespace

void LogTail::TakeLines(const std::string& bytes, Look* look) {
  size_t start = 0;
  for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    partial_.append(bytes, start, end - start);
    look->lines.push_back({std::move(partial_), ++lineNumber_});
    partial_.clear();
  }
  partial_.append(bytes, start, std::string::npos);
}

LogTail::Look LogTail::Read() {
  Look look;
  const bool firstLook = !looked_;
  looked_ = true;
  std::string bytes;
  FileIdentity identity;
  uint64_t size = 0;
  if (!ReadFileFrom(path_, offset_, kPieceBytes, &bytes, &identity, &size)) return look;
  look.exists = true;
  if (seen_ && (identity != identity_ || size < offset_)) {
    look.replaced = true;
    offset_ = 0;
    partial_.clear();
    lineNumber_ = 0;
    if (!ReadFileFrom(path_, 0, kPieceBytes, &bytes, &identity, &size)) return look;
  }
  const bool skip = firstLook && fromEnd_;
  seen_ = true;
  identity_ = identity;
  for (;;) {
    offset_ += bytes.size();
    TakeLines(bytes, &look);
    if (bytes.empty() || offset_ >= size) break;
    if (!ReadFileFrom(path_, offset_, kPieceBytes, &bytes, &identity, &size) ||
        identity != identity_)
      break;  // replaced meanwhile: the next look starts it again
  }
  if (skip) {
    skipped_ = static_cast<int>(look.lines.size());
    look.lines.clear();
  }
  return look;
}

}  // namespace qxlog
