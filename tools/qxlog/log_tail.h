// Reading a traffic log while the plug-in appends to it: whole lines only
// (a last line still being written is held back until it is whole), and a
// file replaced under the same name, or cut shorter, read again from its
// start. Backends for opening and reading: log_tail_posix.cpp,
// log_tail_win32.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxlog {

// What tells one file from another of the same name.
struct FileIdentity {
  uint64_t volume = 0, index = 0;
  bool operator==(const FileIdentity& o) const { return volume == o.volume && index == o.index; }
  bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};

// Opens `path` so that the plug-in can go on appending to it and the file
// can still be renamed or deleted, reads at most `maxBytes` from `offset`
// on, gives the file's identity and size, and closes it again. False when
// it does not exist or cannot be opened.
bool ReadFileFrom(const std::string& path, uint64_t offset, size_t maxBytes, std::string* bytes,
                  FileIdentity* identity, uint64_t* size);

// One line read: its text (without the line feed) and its number in the file.
struct TailLine {
  std::string text;
  int number;
};

class LogTail {
 public:
  // `fromEnd`: a file that is there at the first look is taken from its
  // end (its last, unfinished line still comes); a file that appears only
  // later, or replaces it, is read from its start.
  LogTail(std::string path, bool fromEnd) : path_(std::move(path)), fromEnd_(fromEnd) {}

  struct Look {
    bool exists = false;    // the file is there
    bool replaced = false;  // another file than at the last look, or cut shorter
    std::vector<TailLine> lines;
  };
  // The whole lines that came since the last look.
  Look Read();

  const std::string& path() const { return path_; }
  // Lines that were there at the first look and were skipped (fromEnd).
  int skippedLines() const { return skipped_; }

 private:
  void TakeLines(const std::string& bytes, Look* look);

  std::string path_;
  bool fromEnd_;
  bool looked_ = false;  // Read has been called
  bool seen_ = false;    // the file has been opened once
  FileIdentity identity_;
  uint64_t offset_ = 0;  // bytes consumed
  std::string partial_;  // the last line so far, without its line feed
  int lineNumber_ = 0;   // whole lines so far
  int skipped_ = 0;
};

}  // namespace qxlog
