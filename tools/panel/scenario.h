// Scenario files of the panel simulator: one step a line, "#" starts a
// comment (outside double quotes), blank lines are ignored. The steps are
// listed in kScenarioHelp (qxpanel --scenario-help prints it). Parsing
// expands everything ahead of time (storms and garbage are generated from
// their seeds), so a scenario that parses can be played without surprises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/panel/telegram.h"

namespace qxpanel {

enum class Expectation { Ack, Enq, Init };

struct Step {
  enum class Kind {
    Send,       // bytes that expect no answer (ENQ, DLE, raw, garbage)
    Frame,      // a frame: the plug-in answers it with ACK
    Wait,       // ms
    Silence,    // ms
    KeepAlive,  // ms; 0: off
    AckWait,    // ms
    Expect,     // expectation within ms
    Repeat,     // count times the body
    Say,        // text
  };
  Kind kind = Kind::Send;
  int line = 0;      // where it stands in the scenario
  Bytes bytes;       // Send, Frame
  std::string text;  // Send/Frame: what it is, for the report; Say: the text
  int64_t ms = 0;
  Expectation expectation = Expectation::Ack;
  int count = 0;
  std::vector<Step> body;
};

// Offsets used for the events built from fields (the profile's defaults).
struct Layout {
  int pos1 = 58, len1 = 9;
  int pos2 = 67, len2 = 9;
  int pos3 = 76, len3 = 9;
  int posM = 30;
};

// Reads scenario lines one at a time: complete top-level steps can be taken
// as soon as they are read (the interactive mode runs them at once).
class ScenarioParser {
 public:
  // Reads the next line. False, with the reason in *error, when it cannot
  // be read; the line is then skipped and the parser can go on.
  bool Feed(const std::string& line, std::string* error);
  // The end of input: false while a repeat block is still open.
  bool Finish(std::string* error);
  // The complete top-level steps read so far; they are handed over.
  std::vector<Step> TakeSteps();
  // True while inside a repeat block.
  bool InBlock() const { return !open_.empty(); }
  int LineNumber() const { return line_; }  // of the line fed last
  // Where the first error was found: 0 when there was none.
  int ErrorLine() const { return errorLine_; }

 private:
  bool ParseLine(const std::vector<std::string>& words, const std::string& rest, Step* step,
                 std::string* error);
  void Add(Step step);

  int line_ = 0;
  int errorLine_ = 0;
  Layout layout_;
  std::vector<Step> steps_;  // top level
  std::vector<Step> open_;   // repeat blocks being read, innermost last
};

// Parses a whole scenario. On failure *error is "FILE:LINE: what is wrong"
// for the first bad line.
std::optional<std::vector<Step>> ParseScenario(const std::string& text, const std::string& file,
                                               std::string* error);

// The scenario steps, as qxpanel --scenario-help prints them.
extern const char kScenarioHelp[];

}  // namespace qxpanel
