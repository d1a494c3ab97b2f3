// Fuzz target: the POSIX private-profile engine reading and rewriting
// arbitrary files. The input is a file's content followed by up to four
// operations (write a key, delete a key, delete a section, read and list).
//
// Checked after every change: the file consists of CRLF-ended lines only
// (after the byte-order mark, which a rewrite keeps; a UTF-16 file's text
// is checked in the UTF-8 the engine holds it in),
// each one a section header, a key=value line or another line that the input
// justifies (its parts occur in the original file or in what was written);
// and, in files without zero bytes (a zero byte in a name hides what follows
// it until a rewrite drops it), a written key reads back as written and keys
// the operation did not touch read as before. A file whose text holds a
// zero is never rewritten.
//
// Input: an operation-count byte, a two-byte content length, the content,
// then per operation: kind, section, key, value, buffer size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/ini_engine.h"

namespace {

using qxfuzz::Input;

const char* const kFile = "fuzz.ini";

bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x1A; }

std::string Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && IsBlank(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return text;
}

bool SameName(const std::string& a, const std::string& b) {
  return Upper(Trim(a)) == Upper(Trim(b));
}

// What a written value reads back as: blanks trimmed, one pair of quotes off.
std::string ReadBackOf(const std::string& value) {
  std::string v = Trim(value);
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
    v = v.substr(1, v.size() - 2);
  return v;
}

std::string Read(const std::string& section, const std::string& key) {
  char out[1024];
  qx::ini::GetString(kFile, section.c_str(), key.c_str(), "\x01missing", out, sizeof out);
  return out;
}

// A UTF-8 byte-order mark at the start is no part of the first line; a
// rewrite keeps it, and the names and values written into such a file are
// stored as UTF-8.
constexpr char kBom[] = "\xEF\xBB\xBF";

bool StartsWithBom(const std::string& text) { return text.compare(0, 3, kBom) == 0; }

// The file's text as the engine parses it: without its mark, a UTF-16
// file's in UTF-8.
std::string TextOf(const std::string& file) {
  size_t size = 0;
  if (char* text = qx::ini::Utf8TextOfUtf16File(file.data(), file.size(), &size)) {
    std::string decoded(text, size);
    std::free(text);
    return decoded;
  }
  return StartsWithBom(file) ? file.substr(3) : file;
}

// A file whose names and values the engine converts from and to UTF-8.
bool IsUnicode(const std::string& file) {
  return qx::ini::CodingOf(file.data(), file.size()) != qx::ini::Coding::Ansi;
}

bool HoldsZero(const std::string& file) { return TextOf(file).find('\0') != std::string::npos; }

// A caller's text as a file with the mark holds it: each byte of
// Windows-1252 as the UTF-8 of its character.
std::string Utf8Of(const std::string& text) {
  static const uint16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  for (unsigned char c : text) {
    const unsigned point = c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c;
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x800) {
      out += static_cast<char>(0xC0 | point >> 6);
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | point >> 12);
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  return out;
}

// Section and key names of the file, roughly as a reader sees them: enough
// to pick keys whose values must survive an operation on another key.
//
// A "[]" header is not written back, as Windows does not write it back
// either: a rewrite moves the lines under it into the section before it (the
// last header with a name, or the lines before the first header). So keys
// under "[]" are left out, and so is each key of that section's name which
// a moved line of the same name may come to answer.
std::vector<std::pair<std::string, std::string>> KeysOf(const std::string& file) {
  const std::string content = TextOf(file);
  std::vector<std::pair<std::string, std::string>> keys, moved;
  std::string section, named;  // the current header's name; the last one with a name
  bool unnamedHeader = false;
  size_t p = 0;
  while (p < content.size()) {
    size_t e = content.find_first_of("\r\n", p);
    if (e == std::string::npos) e = content.size();
    const std::string line = Trim(content.substr(p, e - p));
    p = e + 1;
    if (line.empty()) continue;
    const size_t close = line.rfind(']');
    if (line[0] == '[' && close != std::string::npos && close >= 1) {
      section = line.substr(1, close - 1);
      section = section.substr(0, section.find('\0'));  // the name as written back
      unnamedHeader = Trim(section).empty();
      if (!unnamedHeader) named = section;
    } else if (unnamedHeader) {
      moved.emplace_back(named, line.substr(0, line.find('=')));
    } else if (line.find('=') != std::string::npos && line.find('\0') == std::string::npos &&
               keys.size() < 16) {
      keys.emplace_back(section, line.substr(0, line.find('=')));
    }
  }
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& key : keys) {
    bool mayMove = false;
    for (const auto& m : moved)
      mayMove = mayMove || (SameName(key.first, m.first) && SameName(key.second, m.second));
    if (!mayMove) kept.push_back(key);
  }
  return kept;
}

struct Op {
  int kind;  // 0 write, 1 delete key, 2 delete section, 3 read and list
  std::string section, key, value;
  unsigned bufferSize;
};

// Texts for the engine: no line breaks or zero bytes (a C string and one line).
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return text;
}

// A key that a reader sees as that key again: not empty, no '=', and not
// beginning like a section header.
bool IsUsableKey(const std::string& key) {
  const std::string t = Trim(key);
  return !t.empty() && t.find('=') == std::string::npos && t[0] != '[';
}

bool Justified(const std::string& part, const std::string& corpus) {
  return corpus.find(part) != std::string::npos;
}

// `before`: the file before the change, whose coding a rewrite keeps (an
// 8-bit file whose new first line begins with a mark's bytes stays 8-bit).
void CheckFile(const std::string& corpus, const std::string& before) {
  const std::string file = qxtest::ReadFile(kFile);
  const bool utf16 = IsUnicode(before) && !StartsWithBom(before);
  const std::string text = utf16 ? TextOf(file) : StartsWithBom(file) ? file.substr(3) : file;
  QXFUZZ_CHECK(text.find('\0') == std::string::npos, "the rewritten file holds a zero byte");
  size_t p = 0;
  while (p < text.size()) {
    const size_t end = text.find("\r\n", p);
    QXFUZZ_CHECK(end != std::string::npos, "the rewritten file ends without CRLF");
    const std::string line = text.substr(p, end - p);
    p = end + 2;
    QXFUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos,
                 "a lone line break in the rewritten file");
    const size_t equals = line.find('=');
    bool ok = Justified(line, corpus);
    if (!ok && line.size() >= 2 && line[0] == '[' && line.back() == ']')
      ok = Justified(line.substr(1, line.size() - 2), corpus);  // a section header
    if (!ok && equals != std::string::npos)                     // key=value
      ok = Justified(line.substr(0, equals), corpus) && Justified(line.substr(equals + 1), corpus);
    QXFUZZ_CHECK(ok, "the rewritten file has a line the input does not justify: " + line);
  }
}

void CheckList(const char* section, unsigned size) {
  char* out = static_cast<char*>(std::malloc(size));  // exact size: any overrun is reported
  const unsigned length = qx::ini::GetString(kFile, section, nullptr, "", out, size);
  QXFUZZ_CHECK(length < size && out[length] == '\0', "a list is not terminated within its buffer");
  std::free(out);
}

// QX_FUZZ_VERBOSE=1 shows each operation and the file after it.
const bool kVerbose = std::getenv("QX_FUZZ_VERBOSE") != nullptr;

std::string Shown(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    char hex[8];
    std::snprintf(hex, sizeof hex, c < 0x20 || c >= 0x7F ? "\\x%02X" : "%c", c);
    shown += hex;
  }
  return shown;
}

void Run(const Op& op, std::string& corpus) {
  const std::string before = qxtest::ReadFile(kFile);
  if (kVerbose)
    std::fprintf(stderr, "file: %s\nop %d [%s] %s = %s\n", Shown(before).c_str(), op.kind,
                 Shown(op.section).c_str(), Shown(op.key).c_str(), Shown(op.value).c_str());
  std::vector<std::pair<std::string, std::string>> keys;
  const bool zero = HoldsZero(before);
  // An earlier change may have given an 8-bit file a mark's bytes in front:
  // its lines are then read in that coding.
  if (IsUnicode(before)) corpus += "\n" + TextOf(before);
  if (!zero) keys = KeysOf(before);
  std::vector<std::string> values;
  for (const auto& k : keys) values.push_back(Read(k.first, k.second));

  int result = 1;
  switch (op.kind) {
    case 0:
      result = qx::ini::WriteString(kFile, op.section.c_str(), op.key.c_str(), op.value.c_str());
      break;
    case 1:
      result = qx::ini::WriteString(kFile, op.section.c_str(), op.key.c_str(), nullptr);
      break;
    case 2:
      result = qx::ini::WriteString(kFile, op.section.c_str(), nullptr, nullptr);
      break;
    default: {
      char* out = static_cast<char*>(std::malloc(op.bufferSize));
      const unsigned length = qx::ini::GetString(kFile, op.section.c_str(), op.key.c_str(),
                                                 op.value.c_str(), out, op.bufferSize);
      QXFUZZ_CHECK(length < op.bufferSize && std::strlen(out) == length,
                   "a value is not terminated within its buffer");
      std::free(out);
      qx::ini::GetInt(kFile, op.section.c_str(), op.key.c_str(), 0);
      CheckList(op.section.c_str(), op.bufferSize);
      CheckList(nullptr, op.bufferSize);
      QXFUZZ_CHECK(qxtest::ReadFile(kFile) == before, "reading changed the file");
      return;
    }
  }
  const std::string after = qxtest::ReadFile(kFile);
  if (zero) {
    QXFUZZ_CHECK(after == before, "a file whose text holds a zero was rewritten");
    return;
  }
  QXFUZZ_CHECK(result == 1, "a change of a writable file failed");
  corpus += "\n" + op.section + "\n" + op.key + "\n" + op.value;
  if (IsUnicode(before))  // the texts went in as UTF-8
    corpus += "\n" + Utf8Of(op.section) + "\n" + Utf8Of(op.key) + "\n" + Utf8Of(op.value);
  if (after != before) CheckFile(corpus, before);
  const qx::ini::Coding coding = qx::ini::CodingOf(before.data(), before.size());
  if (coding != qx::ini::Coding::Ansi)
    QXFUZZ_CHECK(qx::ini::CodingOf(after.data(), after.size()) == coding,
                 "a rewrite dropped the byte-order mark");
  // A written first line that begins with a mark's bytes makes one, as it
  // would for Windows: it is no part of that line when the file is read again.
  if (!IsUnicode(before) && IsUnicode(after)) return;

  if (op.kind == 0)
    QXFUZZ_CHECK(Read(op.section, op.key) == ReadBackOf(op.value),
                 "the written key reads back as \"" + Read(op.section, op.key) + "\", not \"" +
                     ReadBackOf(op.value) + "\"");
  for (size_t i = 0; i < keys.size(); ++i) {
    const bool sameSection = SameName(keys[i].first, op.section);
    if (sameSection && (op.kind == 2 || SameName(keys[i].second, op.key))) continue;
    QXFUZZ_CHECK(
        Read(keys[i].first, keys[i].second) == values[i],
        "a key the operation did not touch changed: [" + keys[i].first + "] " + keys[i].second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qxfuzz::EnterScratchDir("qx-fuzz-ini");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const int ops = 1 + in.Byte() % 4;
  size_t length = in.Byte();
  length |= static_cast<size_t>(in.Byte()) << 8;
  if (length > in.RestSize()) length = in.RestSize();
  std::string content(reinterpret_cast<const char*>(in.Rest()), length);
  in.Skip(length);
  qxtest::WriteFile(kFile, content);

  std::string corpus = content;
  for (int i = 0; i < ops; ++i) {
    Op op;
    op.kind = in.Byte() % 4;
    op.section = OneLine(in.Text(24));
    op.key = OneLine(in.Text(24));
    op.value = OneLine(in.Text(64));
    op.bufferSize = 1 + in.Byte() % 64;
    if ((op.kind == 0 || op.kind == 1) && !IsUsableKey(op.key)) op.kind = 3;
    Run(op, corpus);
  }
  return 0;
}
