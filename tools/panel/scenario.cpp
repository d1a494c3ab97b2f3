// The scenario parser of the panel simulator (format in scenario.h).
#include "tools/panel/scenario.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include "tools/common/duration.h"

namespace qxpanel {

// Turns scenario text into Step objects whose bytes are already built, so a malformed line is
// reported while parsing and not when the step is played. ScenarioParser::Feed takes one line at a
// time: SplitWords cuts it into words, Feed itself handles "repeat" and "end", ParseLine builds
// the other steps, and Add files each one in the innermost open block or in the finished list. The
// parser carries the line number, the stack of open blocks and the current layout from line to
// line, so the order of lines matters. ParseScenario drives it over a whole text and ends with
// Finish, then TakeSteps; a caller that feeds lines itself can take steps whenever no block is
// open. A new step needs its branch in ParseLine and its entry in this help text.
const char kScenarioHelp[] = R"(Scenario steps, one a line; "#" starts a comment:
  enq                          one ENQ (the panel's keep-alive)
  dle [XX]                     DLE "?" (asks for an ENQ), or DLE and byte XX
  event1 FIELD=VALUE ...       event telegram, layout 1; fields class, qualifier,
                               group (hex bytes), text1, text2, text3
  event2 FIELD=VALUE ...       event telegram, layout 2; fields class, qualifier,
                               group, address (six hex bytes), text1, text2
                               (section B), text4a (section A), text4d
                               (section D), c=1 (section C), flags (hex)
  frame HEX                    a frame around the body HEX (STX LEN body ETX check)
  raw HEX                      bytes as given (STX and LEN first: a frame)
  garbage N [seed=S]           N bytes of line noise (never STX, ENQ or DLE)
  storm N [type=1|2] [seed=S] [gap=DURATION]
                               N random events, the same ones for the same seed
  layout FIELD=VALUE ...       offsets for later events: pos1 len1 pos2 len2
                               pos3 len3 posm (the profile's Pos/Len/PosM)
  wait DURATION                a pause; keep-alives go on
  silence DURATION             nothing on the line, no keep-alives either
  keepalive DURATION | off     an ENQ every DURATION in the background
  ack-wait DURATION            after each frame wait up to this for its ACK
                               (default 2s; 0: go on at once)
  expect ack|enq|init within DURATION
                               ack: every frame sent so far has its ACK;
                               enq/init: one more than at the previous expect
                               of that kind (enq: than when DLE "?" was sent)
  repeat N ... end             the steps in between, N times
  say TEXT                     print TEXT in the report
Texts bare or in double quotes; DURATION is a number with ms, s or min (or 0).
)";

namespace {

// Limits each repeat count on its own; nested blocks multiply, so two nested levels may still ask
// for far more rounds. It must stay within the nine digits ParseCount accepts.
constexpr int kMostRepeats = 1000000;

// Always returns false, so a parser can set the message and leave in one statement, or use it as
// the last operand of an || chain. A null `error` drops the message.
bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// Splits a line into words: blanks separate outside double quotes, the
// quotes themselves are dropped, "#" outside quotes ends the line. `rest`
// gets the text after the first word (comment cut, trimmed, quotes kept).
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* rest,
                std::string* error) {
  // `inWord` is kept apart from `word` because a pair of quotes with nothing between them is still
  // a word, an empty one. Quotes may open in mid-word: text1="HALL 2" becomes the single word
  // text1=HALL 2. There is no escape, so a word can't contain a double quote.
  std::string word;
  bool inWord = false, quoted = false;
  // `firstEnd` is the index just past the first word, `end` the index of the comment or the line's
  // length. In "say  hi # x" they are 3 and 8, and the text between them, trimmed, gives "hi" as
  // `rest`.
  size_t firstEnd = std::string::npos, end = line.size();
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
      continue;
    }
    if (!quoted && c == '#') {
      end = i;
      break;
    }
    // A carriage return counts as a blank, so lines with CRLF endings parse like the others.
    if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
      if (inWord) {
        words->push_back(word);
        if (words->size() == 1) firstEnd = i;
      }
      word.clear();
      inWord = false;
      continue;
    }
    word += c;
    inWord = true;
  }
  if (quoted) return Fail(error, "a double quote is not closed");
  // The last word has no blank after it to close it, so it is stored here. If it is also the first
  // word, `firstEnd` equals `end` and `rest` stays empty.
  if (inWord) {
    words->push_back(word);
    if (words->size() == 1) firstEnd = end;
  }
  rest->clear();
  if (firstEnd != std::string::npos && firstEnd < end) {
    *rest = line.substr(firstEnd, end - firstEnd);
    size_t a = rest->find_first_not_of(" \t\r");
    size_t b = rest->find_last_not_of(" \t\r");
    *rest = a == std::string::npos ? "" : rest->substr(a, b - a + 1);
  }
  return true;
}

// "XX", "X" or "0xXX": one byte in hex.
bool ParseHexByte(std::string text, uint8_t* out) {
  // The prefix goes first, then a lone digit is padded, since the result must be one whole byte:
  // "0x5" becomes "5", then "05". The length test leaves a bare "0x" as it is.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text = text.substr(2);
  if (text.size() == 1) text = "0" + text;
  std::optional<Bytes> bytes = ParseHex(text);
  if (!bytes || bytes->size() != 1) return false;
  *out = (*bytes)[0];
  return true;
}

// Accepts 1 to `most` in plain decimal digits; a sign, a blank or zero is refused. The limit of
// nine digits comes before atoi because 999999999 still fits an int, while ten digits might not.
// `out` is written only on success.
bool ParseCount(const std::string& text, int most, int* out) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int value = std::atoi(text.c_str());
  if (value < 1 || value > most) return false;
  *out = value;
  return true;
}

// FIELD=VALUE words after the step's name; the fields must be among `known`.
bool ParseFields(const std::vector<std::string>& words, const std::vector<std::string>& known,
                 std::map<std::string, std::string>* out, std::string* error) {
  // Starts at 1 because words[0] is the step's name, used here only in messages; callers must pass
  // the words in that form.
  for (size_t i = 1; i < words.size(); ++i) {
    // Only the first "=" splits, so a value may contain more of them. The value may be empty, the
    // key may not.
    size_t eq = words[i].find('=');
    if (eq == std::string::npos || eq == 0)
      return Fail(error, words[0] + ": expected FIELD=VALUE, got \"" + words[i] + "\"");
    std::string key = words[i].substr(0, eq);
    bool found = false;
    for (const std::string& k : known) found = found || k == key;
    if (!found) {
      std::string list;
      for (const std::string& k : known) list += (list.empty() ? "" : ", ") + k;
      return Fail(error, words[0] + ": unknown field \"" + key + "\" (fields: " + list + ")");
    }
    if (out->count(key)) return Fail(error, words[0] + ": field \"" + key + "\" given twice");
    (*out)[key] = words[i].substr(eq + 1);
  }
  return true;
}

// The Take helpers share one contract: a field that wasn't given returns true and leaves `out`
// alone, so the caller's default stands; a malformed one returns false with the message set. That
// lets callers chain them with || and stop at the first bad field.
bool TakeByte(std::map<std::string, std::string>& fields, const char* key, uint8_t* out,
              std::string* error) {
  auto it = fields.find(key);
  if (it == fields.end()) return true;
  if (!ParseHexByte(it->second, out))
    return Fail(error, std::string(key) + " is one hex byte, not \"" + it->second + "\"");
  return true;
}

// `out` is optional so that the caller can tell a field that wasn't given from one given as empty
// text. A text longer than `length` is refused, not cut.
bool TakeText(std::map<std::string, std::string>& fields, const char* key, size_t length,
              std::optional<std::string>* out, std::string* error) {
  auto it = fields.find(key);
  if (it == fields.end()) return true;
  if (it->second.size() > length)
    return Fail(error, std::string(key) + ": " + std::to_string(it->second.size()) +
                           " characters, the field holds " + std::to_string(length));
  *out = it->second;
  return true;
}

// Zero is tested by itself because ParseCount starts at 1. Together they cover 0-1023.
bool TakeInt(std::map<std::string, std::string>& fields, const char* key, int* out,
             std::string* error) {
  auto it = fields.find(key);
  if (it == fields.end()) return true;
  int value = 0;
  if (it->second == "0") {
    *out = 0;
    return true;
  }
  if (!ParseCount(it->second, 1023, &value))
    return Fail(error, std::string(key) + " is a number 0-1023, not \"" + it->second + "\"");
  *out = value;
  return true;
}

std::string HexByteText(uint8_t byte) { return ToHex(Bytes{byte}); }

// Adds quotes where SplitWords would otherwise split the text, cut it at "#" or lose it for being
// empty: FIRE stays bare, HALL 2 is quoted. Texts that came through SplitWords hold no quote
// characters, so none need escaping.
std::string Quoted(const std::string& text) {
  if (!text.empty() && text.find_first_of(" \t#") == std::string::npos) return text;
  return "\"" + text + "\"";
}

// The step line that sends the same telegram, for the report.
std::string Describe(const Type1Event& e) {
  // Leaving out empty texts loses nothing, since ParseEvent1 turns a missing text into an empty
  // one.
  std::string text = "event1 class=" + HexByteText(e.eventClass) +
                     " qualifier=" + HexByteText(e.qualifier) + " group=" + HexByteText(e.group);
  if (!e.text1.empty()) text += " text1=" + Quoted(e.text1);
  if (!e.text2.empty()) text += " text2=" + Quoted(e.text2);
  if (!e.text3.empty()) text += " text3=" + Quoted(e.text3);
  return text;
}

std::string Describe(const Type2Event& e) {
  std::string text =
      "event2 class=" + HexByteText(e.eventClass) + " qualifier=" + HexByteText(e.qualifier);
  if (e.group) text += " group=" + HexByteText(e.group);
  // The bytes are joined without blanks, so the address stays one FIELD=VALUE word.
  std::string address;
  for (uint8_t b : e.address) address += HexByteText(b);
  text += " address=" + address;
  if (e.sectionB1 && !e.sectionB1->empty()) text += " text1=" + Quoted(*e.sectionB1);
  if (e.sectionB2 && !e.sectionB2->empty()) text += " text2=" + Quoted(*e.sectionB2);
  if (e.sectionA) text += " text4a=" + Quoted(*e.sectionA);
  if (e.sectionD) text += " text4d=" + Quoted(*e.sectionD);
  if (e.flags) text += " flags=" + HexByteText(*e.flags);
  return text;
}

// One step line as its verb's parser sees it.
struct StepLine {
  const std::vector<std::string>& words;  // the verb first
  const std::string& rest;                // the text after the verb, quotes kept
  int number;                             // where it stands in the scenario
  Layout& layout;                         // offsets for the events built from fields
};

bool NoArguments(const StepLine& in, std::string* error) {
  return in.words.size() == 1 || Fail(error, in.words[0] + " takes no arguments");
}

// A type-1 event at the layout's offsets.
Type1Event Type1AtLayout(const Layout& layout) {
  Type1Event e;
  e.pos1 = layout.pos1, e.len1 = layout.len1;
  e.pos2 = layout.pos2, e.len2 = layout.len2;
  e.pos3 = layout.pos3, e.len3 = layout.len3;
  return e;
}

bool ParseEnq(StepLine& in, Step* step, std::string* error) {
  step->bytes = {kEnq};
  step->text = "ENQ";
  return NoArguments(in, error);
}

bool ParseDle(StepLine& in, Step* step, std::string* error) {
  uint8_t follower = '?';
  if (in.words.size() > 2) return Fail(error, "dle takes at most one hex byte");
  if (in.words.size() == 2 && !ParseHexByte(in.words[1], &follower))
    return Fail(error, "dle: not one hex byte: \"" + in.words[1] + "\"");
  step->bytes = {kDle, follower};
  step->text = follower == '?' ? "DLE ?" : "DLE " + HexByteText(follower);
  return true;
}

bool ParseEvent1(StepLine& in, Step* step, std::string* error) {
  std::map<std::string, std::string> fields;
  if (!ParseFields(in.words, {"class", "qualifier", "group", "text1", "text2", "text3"}, &fields,
                   error))
    return false;
  Type1Event e = Type1AtLayout(in.layout);
  std::optional<std::string> t1, t2, t3;
  if (!TakeByte(fields, "class", &e.eventClass, error) ||
      !TakeByte(fields, "qualifier", &e.qualifier, error) ||
      !TakeByte(fields, "group", &e.group, error) ||
      !TakeText(fields, "text1", static_cast<size_t>(e.len1), &t1, error) ||
      !TakeText(fields, "text2", static_cast<size_t>(e.len2), &t2, error) ||
      !TakeText(fields, "text3", static_cast<size_t>(e.len3), &t3, error))
    return false;
  e.text1 = t1.value_or(""), e.text2 = t2.value_or(""), e.text3 = t3.value_or("");
  step->kind = Step::Kind::Frame;
  step->bytes = EventTelegram(e);
  step->text = Describe(e);
  if (step->bytes.empty())
    return Fail(error, "event1: the text fields of the layout reach beyond one frame");
  return true;
}

// A type-2 event's flags: each section given must be among those they name.
bool TakeFlags(std::map<std::string, std::string>& fields, Type2Event* e, std::string* error) {
  if (!fields.count("flags")) return true;
  uint8_t flags = 0;
  if (!TakeByte(fields, "flags", &flags, error)) return false;
  const struct {
    bool given;
    uint8_t bit;
    const char* what;
  } kSections[] = {{e->sectionA.has_value(), 0x01, "text4a (section A)"},
                   {e->sectionB1 || e->sectionB2, 0x02, "text1/text2 (section B)"},
                   {e->sectionC, 0x04, "c (section C)"},
                   {e->sectionD.has_value(), 0x08, "text4d (section D)"}};
  for (const auto& s : kSections)
    if (s.given && !(flags & s.bit))
      return Fail(error, std::string(s.what) + " given, but flags " + HexByteText(flags) +
                             " leave that section out");
  e->flags = flags;
  return true;
}

bool ParseEvent2(StepLine& in, Step* step, std::string* error) {
  std::map<std::string, std::string> fields;
  if (!ParseFields(in.words,
                   {"class", "qualifier", "group", "address", "text1", "text2", "text4a", "text4d",
                    "c", "flags"},
                   &fields, error))
    return false;
  Type2Event e;
  e.posM = in.layout.posM;
  if (!TakeByte(fields, "class", &e.eventClass, error) ||
      !TakeByte(fields, "qualifier", &e.qualifier, error) ||
      !TakeByte(fields, "group", &e.group, error) ||
      !TakeText(fields, "text1", 9, &e.sectionB1, error) ||
      !TakeText(fields, "text2", 9, &e.sectionB2, error) ||
      !TakeText(fields, "text4a", 20, &e.sectionA, error) ||
      !TakeText(fields, "text4d", 38, &e.sectionD, error))
    return false;
  if (fields.count("address")) {
    std::optional<Bytes> address = ParseHex(fields["address"]);
    if (!address || address->size() != 6)
      return Fail(error,
                  "address is six hex bytes (five of the group, one of the detector), not \"" +
                      fields["address"] + "\"");
    std::copy(address->begin(), address->end(), e.address.begin());
  }
  if (fields.count("c")) {
    if (fields["c"] != "0" && fields["c"] != "1") return Fail(error, "c is 0 or 1");
    e.sectionC = fields["c"] == "1";
  }
  if (!TakeFlags(fields, &e, error)) return false;
  step->kind = Step::Kind::Frame;
  step->bytes = EventTelegram(e);
  step->text = Describe(e);
  if (step->bytes.empty()) return Fail(error, "event2: the address (posm) lies beyond one frame");
  return true;
}

// The hex bytes after the verb: at least one.
bool HexWords(const StepLine& in, Bytes* out, std::string* error) {
  std::string hex;
  for (size_t i = 1; i < in.words.size(); ++i) hex += (i > 1 ? " " : "") + in.words[i];
  std::string why;
  std::optional<Bytes> bytes = ParseHex(hex, &why);
  if (!bytes) return Fail(error, in.words[0] + ": " + why);
  if (bytes->empty()) return Fail(error, in.words[0] + " needs hex bytes");
  *out = *bytes;
  return true;
}

bool ParseFrame(StepLine& in, Step* step, std::string* error) {
  Bytes body;
  if (!HexWords(in, &body, error)) return false;
  step->bytes = Frame(body);
  if (step->bytes.empty()) return Fail(error, "frame: a body holds at most 253 bytes");
  step->kind = Step::Kind::Frame;
  step->text = "frame " + ToHex(body);
  return true;
}

bool ParseRaw(StepLine& in, Step* step, std::string* error) {
  Bytes bytes;
  if (!HexWords(in, &bytes, error)) return false;
  step->bytes = bytes;
  step->kind = bytes.size() >= 2 && bytes[0] == kStx ? Step::Kind::Frame : Step::Kind::Send;
  step->text = "raw " + ToHex(bytes);
  return true;
}

// A number 0-99 as two decimal digits in one byte (0x25 for 25).
uint8_t Bcd(unsigned value) { return static_cast<uint8_t>((value / 10 % 10) << 4 | value % 10); }

// The events of a storm, drawn from a seed: the same seed gives the same
// events, in the order they are drawn.
class RandomEvents {
 public:
  explicit RandomEvents(uint32_t seed) : random_(seed) {}

  // The next event of layout `type` (1 or 2), as a frame step.
  Step Next(int type, const Layout& layout, int line) {
    static const uint8_t kClasses[] = {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00, 0x21, 0x41, 0x81};
    Step frame;
    frame.kind = Step::Kind::Frame;
    frame.line = line;
    const uint8_t eventClass = kClasses[Pick(10)];
    const uint8_t qualifier = Pick(4) == 0 ? 1 : 0;
    if (type == 1) {
      Type1Event e = Type1(layout);
      e.eventClass = eventClass, e.qualifier = qualifier;
      frame.bytes = EventTelegram(e);
      frame.text = Describe(e);
    } else {
      Type2Event e = Type2(layout);
      e.eventClass = eventClass, e.qualifier = qualifier;
      frame.bytes = EventTelegram(e);
      frame.text = Describe(e);
    }
    return frame;
  }

 private:
  unsigned Pick(unsigned n) { return static_cast<unsigned>(random_() % n); }

  // A word of the panel's texts and a digit, cut to `length`.
  std::string Word(size_t length) {
    static const char* const kWords[] = {"FIRE",  "SMOKE", "HEAT",  "DOOR",   "HALL",
                                         "FLOOR", "STAIR", "STORE", "OFFICE", "PLANT",
                                         "ZONE",  "NORTH", "SOUTH", "LOOP",   "MCP"};
    // The digit is drawn first, so that a seed gives the storms it always gave.
    const unsigned digit = Pick(10);
    const unsigned word = Pick(15);
    return (std::string(kWords[word]) + std::to_string(digit)).substr(0, length);
  }

  Type1Event Type1(const Layout& layout) {
    Type1Event e = Type1AtLayout(layout);
    e.group = Bcd(1 + Pick(99));
    e.text1 = Word(static_cast<size_t>(e.len1));
    e.text2 = Word(static_cast<size_t>(e.len2));
    e.text3 = Word(static_cast<size_t>(e.len3));
    return e;
  }

  Type2Event Type2(const Layout& layout) {
    Type2Event e;
    e.posM = layout.posM;
    const unsigned group = 1 + Pick(999), detector = 1 + Pick(32);
    e.address = {0x00, 0x00, Bcd(group / 100), Bcd(group % 100), 0xBB, Bcd(detector)};
    e.sectionB1 = Word(9);
    e.sectionB2 = Word(9);
    if (Pick(2)) e.sectionA = Word(20);
    if (Pick(4) == 0) e.sectionD = Word(38);
    return e;
  }

  std::mt19937 random_;
};

// A storm: `count` random events of one layout, as a block of frames and
// gaps; the same seed gives the same events.
Step Storm(int count, int type, uint32_t seed, int64_t gapMs, const Layout& layout, int line) {
  RandomEvents events(seed);
  Step block;
  block.kind = Step::Kind::Repeat;
  block.count = 1;
  block.line = line;
  for (int i = 0; i < count; ++i) {
    block.body.push_back(events.Next(type, layout, line));
    if (gapMs > 0) {
      Step gap;
      gap.kind = Step::Kind::Wait;
      gap.ms = gapMs;
      gap.line = line;
      block.body.push_back(gap);
    }
  }
  return block;
}

// "garbage N ..." and "storm N ...": the count first, then FIELD=VALUE
// options among `known`; seed (default 1) is one of them.
bool CountAndOptions(const StepLine& in, const std::vector<std::string>& known, int* count,
                     uint32_t* seed, std::map<std::string, std::string>* fields,
                     std::string* error) {
  const std::string& name = in.words[0];
  if (in.words.size() < 2 || !ParseCount(in.words[1], 100000, count))
    return Fail(error, name + " needs a count 1-100000 first");
  std::vector<std::string> options(in.words.begin() + 1, in.words.end());
  options[0] = name;
  if (!ParseFields(options, known, fields, error)) return false;
  *seed = 1;
  if (fields->count("seed")) {
    const std::string& s = (*fields)["seed"];
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
      return Fail(error, name + ": seed is a number, not \"" + s + "\"");
    *seed = static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 10));
  }
  return true;
}

bool ParseGarbage(StepLine& in, Step* step, std::string* error) {
  int count = 0;
  uint32_t seed = 1;
  std::map<std::string, std::string> fields;
  if (!CountAndOptions(in, {"seed"}, &count, &seed, &fields, error)) return false;
  std::mt19937 random(seed);
  for (int i = 0; i < count; ++i) {
    uint8_t b;
    do b = static_cast<uint8_t>(random() & 0xFF);
    while (b == kStx || b == kEnq || b == kDle);
    step->bytes.push_back(b);
  }
  step->text = "garbage " + ToHex(step->bytes);
  return true;
}

bool ParseStorm(StepLine& in, Step* step, std::string* error) {
  int count = 0;
  uint32_t seed = 1;
  std::map<std::string, std::string> fields;
  if (!CountAndOptions(in, {"seed", "type", "gap"}, &count, &seed, &fields, error)) return false;
  int type = 1;
  if (fields.count("type")) {
    if (fields["type"] != "1" && fields["type"] != "2")
      return Fail(error, "storm: type is 1 or 2, not \"" + fields["type"] + "\"");
    type = fields["type"][0] - '0';
  }
  int64_t gapMs = 0;
  if (fields.count("gap")) {
    std::optional<int64_t> gap = qxtools::ParseDuration(fields["gap"]);
    if (!gap) return Fail(error, "storm: gap is a duration, not \"" + fields["gap"] + "\"");
    gapMs = *gap;
  }
  *step = Storm(count, type, seed, gapMs, in.layout, in.number);
  return true;
}

// The offsets of the events that follow; the step itself runs nothing.
bool ParseLayout(StepLine& in, Step* step, std::string* error) {
  std::map<std::string, std::string> fields;
  if (in.words.size() < 2) return Fail(error, "layout needs FIELD=VALUE");
  if (!ParseFields(in.words, {"pos1", "len1", "pos2", "len2", "pos3", "len3", "posm"}, &fields,
                   error))
    return false;
  Layout next = in.layout;
  if (!TakeInt(fields, "pos1", &next.pos1, error) || !TakeInt(fields, "len1", &next.len1, error) ||
      !TakeInt(fields, "pos2", &next.pos2, error) || !TakeInt(fields, "len2", &next.len2, error) ||
      !TakeInt(fields, "pos3", &next.pos3, error) || !TakeInt(fields, "len3", &next.len3, error) ||
      !TakeInt(fields, "posm", &next.posM, error))
    return false;
  in.layout = next;
  step->kind = Step::Kind::Repeat;  // nothing to run
  step->count = 0;
  return true;
}

bool OneDuration(const std::vector<std::string>& words, bool allowZero, int64_t* ms,
                 std::string* error) {
  if (words.size() != 2) return Fail(error, words[0] + " takes one duration, e.g. 2s or 500ms");
  std::optional<int64_t> value = qxtools::ParseDuration(words[1]);
  if (!value)
    return Fail(error, words[0] + ": not a duration: \"" + words[1] + "\" (" +
                           qxtools::kDurationExamples + ")");
  if (*value == 0 && !allowZero) return Fail(error, words[0] + ": the duration must be above 0");
  *ms = *value;
  return true;
}

bool ParseWait(StepLine& in, Step* step, std::string* error) {
  step->kind = Step::Kind::Wait;
  return OneDuration(in.words, false, &step->ms, error);
}

bool ParseSilence(StepLine& in, Step* step, std::string* error) {
  step->kind = Step::Kind::Silence;
  return OneDuration(in.words, false, &step->ms, error);
}

bool ParseKeepAlive(StepLine& in, Step* step, std::string* error) {
  step->kind = Step::Kind::KeepAlive;
  if (in.words.size() == 2 && in.words[1] == "off") return true;
  return OneDuration(in.words, false, &step->ms, error) ||
         Fail(error, "keepalive takes a duration (e.g. 1s) or off");
}

bool ParseAckWait(StepLine& in, Step* step, std::string* error) {
  step->kind = Step::Kind::AckWait;
  return OneDuration(in.words, true, &step->ms, error);
}

bool ParseExpect(StepLine& in, Step* step, std::string* error) {
  static const struct {
    const char* word;
    Expectation expectation;
  } kExpectations[] = {
      {"ack", Expectation::Ack}, {"enq", Expectation::Enq}, {"init", Expectation::Init}};
  const std::vector<std::string>& words = in.words;
  step->kind = Step::Kind::Expect;
  if (words.size() != 4 || words[2] != "within")
    return Fail(error, "expect ack|enq|init within DURATION");
  auto known = std::find_if(std::begin(kExpectations), std::end(kExpectations),
                            [&](const auto& e) { return words[1] == e.word; });
  if (known == std::end(kExpectations))
    return Fail(error, "expect: \"" + words[1] + "\" is none of ack, enq, init");
  step->expectation = known->expectation;
  std::optional<int64_t> ms = qxtools::ParseDuration(words[3]);
  if (!ms)
    return Fail(
        error, "expect: not a duration: \"" + words[3] + "\" (" + qxtools::kDurationExamples + ")");
  step->ms = *ms;
  return true;
}

bool ParseSay(StepLine& in, Step* step, std::string*) {
  step->kind = Step::Kind::Say;
  step->text = in.rest;
  return true;
}

// The steps by their first word, each with its parser (kScenarioHelp says
// what each takes). "repeat" and "end" open and close blocks: Feed's own.
const struct {
  const char* verb;
  bool (*parse)(StepLine& in, Step* step, std::string* error);
} kStepVerbs[] = {
    {"enq", ParseEnq},          {"dle", ParseDle},         {"event1", ParseEvent1},
    {"event2", ParseEvent2},    {"frame", ParseFrame},     {"raw", ParseRaw},
    {"garbage", ParseGarbage},  {"storm", ParseStorm},     {"layout", ParseLayout},
    {"wait", ParseWait},        {"silence", ParseSilence}, {"keepalive", ParseKeepAlive},
    {"ack-wait", ParseAckWait}, {"expect", ParseExpect},   {"say", ParseSay},
};

}  // namespace

bool ScenarioParser::ParseLine(const std::vector<std::string>& words, const std::string& rest,
                               Step* step, std::string* error) {
  StepLine in{words, rest, line_, layout_};
  for (const auto& verb : kStepVerbs)
    if (words[0] == verb.verb) return verb.parse(in, step, error);
  return Fail(error, "unknown step \"" + words[0] + "\"");
}

// `open_` is a stack with the innermost block last. A step goes into that block's body, or into
// the finished list when no block is open.
void ScenarioParser::Add(Step step) {
  if (step.kind == Step::Kind::Repeat && step.count == 0) return;  // layout: nothing to run
  if (!open_.empty()) {
    open_.back().body.push_back(std::move(step));
  } else {
    steps_.push_back(std::move(step));
  }
}

// Takes one line; an error adds no step but leaves the parser usable, so the terminal loop can
// report it and read on. "repeat" and "end" are handled here because they change the block stack.
bool ScenarioParser::Feed(const std::string& line, std::string* error) {
  // Counted before anything can return, so blank and comment lines keep the numbers in step with
  // the text.
  ++line_;
  std::string why;
  auto fail = [&](const std::string& message) {
    // Keeps the line of the first failure, while `line_` moves on with each call.
    if (!errorLine_) errorLine_ = line_;
    return Fail(error, message);
  };
  std::vector<std::string> words;
  std::string rest;
  if (!SplitWords(line, &words, &rest, &why)) return fail(why);
  if (words.empty()) return true;
  if (words[0] == "repeat") {
    Step block;
    block.kind = Step::Kind::Repeat;
    block.line = line_;
    if (words.size() != 2 || !ParseCount(words[1], kMostRepeats, &block.count))
      return fail("repeat needs a count 1-" + std::to_string(kMostRepeats));
    open_.push_back(std::move(block));
    return true;
  }
  if (words[0] == "end") {
    if (words.size() != 1) return fail("end takes no arguments");
    if (open_.empty()) return fail("end without repeat");
    // The block must leave the stack before Add runs, or Add would put it into itself. With two
    // nested blocks, the inner "end" files its block in the outer one, and the outer "end" files
    // that in the finished list.
    Step block = std::move(open_.back());
    open_.pop_back();
    Add(std::move(block));
    return true;
  }
  Step step;
  step.line = line_;
  if (!ParseLine(words, rest, &step, &why)) return fail(why);
  Add(std::move(step));
  return true;
}

// To be called after the last line. If blocks are still open it names the "repeat" of the
// innermost one, since the end of the text would tell the reader little.
bool ScenarioParser::Finish(std::string* error) {
  if (open_.empty()) return true;
  line_ = open_.back().line;
  if (!errorLine_) errorLine_ = line_;
  return Fail(error, "repeat without end");
}

// Hands over the finished steps and leaves the list empty, so repeated calls never return a step
// twice. Steps inside a block that is still open are not included.
std::vector<Step> ScenarioParser::TakeSteps() {
  std::vector<Step> steps;
  steps.swap(steps_);
  return steps;
}

std::optional<std::vector<Step>> ParseScenario(const std::string& text, const std::string& file,
                                               std::string* error) {
  // A fresh parser for each text, so layouts and open blocks don't carry over: a layout set in the
  // scenario file has no effect on steps parsed from -e.
  ScenarioParser parser;
  std::istringstream in(text);
  std::string line, why;
  while (std::getline(in, line)) {
    if (!parser.Feed(line, &why)) {
      // Stops at the first bad line. Since -e steps are passed as one line each, under the name
      // "-e", "-e:2: ..." points at the second of them.
      if (error) *error = file + ":" + std::to_string(parser.LineNumber()) + ": " + why;
      return std::nullopt;
    }
  }
  if (!parser.Finish(&why)) {
    if (error) *error = file + ":" + std::to_string(parser.ErrorLine()) + ": " + why;
    return std::nullopt;
  }
  return parser.TakeSteps();
}

}  // namespace qxpanel
