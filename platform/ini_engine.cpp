// The private-profile engine: parsing, look-up, editing and writing back.
//
// A profile is held as the list of its non-blank lines, each either a
// section header or an entry. Entries are "name=value" or a line without
// '=' (comment lines are such entries too, so they keep their place). The
// lines before the first header form an unnamed section. Writing back
// produces "[name]" and "name=value" lines with CRLF ends and nothing else.
// A UTF-8 byte-order mark at the start of the file is no part of its first
// line and is written back in front, as Windows does. Such a file holds
// UTF-8, and the callers' 8-bit texts are Windows-1252 (the ANSI code page
// of the systems the plug-in runs on): names and values are converted on the
// way in and out, the file's lines are kept as they are. A file behind a
// UTF-16 mark (little- or big-endian, as a Windows editor saves "Unicode")
// is handled the same way: its text is held in UTF-8 and written back as
// UTF-16 behind its mark, each line's code units as they were (a lone
// surrogate too), as Windows' service does.
//
// A file whose text holds a zero character is no text the engine can read
// (an 8-bit file with zero bytes is most likely UTF-16 without its mark): it
// is read as far as it goes, but never rewritten, since a rewrite would
// lose whatever follows a zero and garble the rest. Windows' service
// rewrites such files; here the change fails instead.
#include "platform/ini_engine.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qx {
namespace ini {
namespace {

// Files larger than this are refused rather than read into memory.
constexpr size_t kMaxFileBytes = 64u * 1024u * 1024u;

// The byte-order marks.
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr size_t kUtf8BomSize = 3;
constexpr char kUtf16LeBom[] = "\xFF\xFE";
constexpr char kUtf16BeBom[] = "\xFE\xFF";
constexpr size_t kUtf16BomSize = 2;

// Win32 reads an integer value through a 30-character buffer.
constexpr unsigned kIntBufferSize = 30;

bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x1A; }

// Look-ups ignore the case of ASCII letters only, as Win32 does here.
unsigned char Fold(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 0x20) : c;
}

// Case-insensitive equality of a zero-terminated name and a counted text.
bool SameName(const char* name, const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (name[i] == '\0') return false;
    if (Fold(static_cast<unsigned char>(name[i])) != Fold(static_cast<unsigned char>(text[i])))
      return false;
  }
  return name[length] == '\0';
}

// A counted piece of text.
struct Span {
  const char* text;
  size_t length;
};

Span WithoutLeadingBlanks(const char* text) {
  while (IsBlank(static_cast<unsigned char>(*text))) ++text;
  return Span{text, std::strlen(text)};
}

Span Trimmed(const char* text) {
  Span span{text, std::strlen(text)};
  while (span.length && IsBlank(static_cast<unsigned char>(span.text[0]))) {
    ++span.text;
    --span.length;
  }
  while (span.length && IsBlank(static_cast<unsigned char>(span.text[span.length - 1])))
    --span.length;
  return span;
}

char* CopyOf(const char* text, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// --- Windows-1252 and UTF-8 ------------------------------------------------

// The code points of Windows-1252's bytes 0x80-0x9F (the others are Latin-1).
// The five bytes the code page leaves undefined stand for the C1 controls of
// the same value, as Windows maps them.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint32_t CodePointOfByte(unsigned char c) {
  return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c;
}

// The Windows-1252 byte of a code point; '?' when the code page has none.
char ByteOfCodePoint(uint32_t point) {
  if (point < 0x80 || (point >= 0xA0 && point <= 0xFF)) return static_cast<char>(point);
  for (unsigned i = 0; i < 32; ++i)
    if (kCp1252High[i] == point) return static_cast<char>(0x80 + i);
  return '?';
}

// A text of Windows-1252 as UTF-8; malloc'ed, nullptr when out of memory.
char* Utf8Of(const char* text) {
  size_t length = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    uint32_t point = CodePointOfByte(*p);
    length += point < 0x80 ? 1 : point < 0x800 ? 2 : 3;
  }
  char* out = static_cast<char*>(std::malloc(length + 1));
  if (!out) return nullptr;
  unsigned char* q = reinterpret_cast<unsigned char*>(out);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    uint32_t point = CodePointOfByte(*p);
    if (point < 0x80) {
      *q++ = static_cast<unsigned char>(point);
    } else if (point < 0x800) {
      *q++ = static_cast<unsigned char>(0xC0 | point >> 6);
      *q++ = static_cast<unsigned char>(0x80 | (point & 0x3F));
    } else {
      *q++ = static_cast<unsigned char>(0xE0 | point >> 12);
      *q++ = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
      *q++ = static_cast<unsigned char>(0x80 | (point & 0x3F));
    }
  }
  *q = '\0';
  return out;
}

// Length of the well-formed UTF-8 sequence at p (at most `left` bytes) and
// its code point; 0 when the bytes there form none. With `surrogates`, a
// surrogate's three bytes count as one (the UTF-8 form of a UTF-16 file's
// lone surrogate).
size_t DecodeUtf8(const unsigned char* p, size_t left, uint32_t* point, bool surrogates = false) {
  const unsigned char c = p[0];
  size_t length;
  uint32_t value, lowest;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, value = c & 0x1F, lowest = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, value = c & 0x0F, lowest = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, value = c & 0x07, lowest = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = value << 6 | (p[i] & 0x3F);
  }
  if (value < lowest || value > 0x10FFFF) return 0;
  if (!surrogates && value >= 0xD800 && value <= 0xDFFF) return 0;
  *point = value;
  return length;
}

// `length` bytes of UTF-8 as Windows-1252; malloc'ed, never longer. A
// character beyond the 16-bit range gives "??" (its two UTF-16 halves), as
// Windows converts it; a byte that starts no well-formed sequence gives '?'
// (with `surrogates`, a surrogate's three bytes give one, as a UTF-16 file's
// lone surrogate reads).
// Two things Wine's service does otherwise are not copied: its best-fit
// mappings (it reads U+0100 as 'A') and its decoding of malformed UTF-8 (it
// rewrites such bytes as U+FFFD and at times drops the byte after them; a
// line that is not rewritten keeps them here).
char* AnsiOf(const char* text, size_t length, bool surrogates) {
  char* out = static_cast<char*>(std::malloc(length + 1));
  if (!out) return nullptr;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + length;
  char* q = out;
  while (p < end) {
    uint32_t point = *p;
    size_t used =
        point < 0x80 ? 1 : DecodeUtf8(p, static_cast<size_t>(end - p), &point, surrogates);
    if (used == 0) {
      *q++ = '?';
      ++p;
      continue;
    }
    if (point > 0xFFFF) *q++ = '?';
    *q++ = point > 0xFFFF ? '?' : ByteOfCodePoint(point);
    p += used;
  }
  *q = '\0';
  return out;
}

// --- UTF-16 ---------------------------------------------------------------

// Appends the UTF-8 of a code point (a lone surrogate too) at q.
unsigned char* PutUtf8(unsigned char* q, uint32_t point) {
  if (point < 0x80) {
    *q++ = static_cast<unsigned char>(point);
  } else if (point < 0x800) {
    *q++ = static_cast<unsigned char>(0xC0 | point >> 6);
    *q++ = static_cast<unsigned char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    *q++ = static_cast<unsigned char>(0xE0 | point >> 12);
    *q++ = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
    *q++ = static_cast<unsigned char>(0x80 | (point & 0x3F));
  } else {
    *q++ = static_cast<unsigned char>(0xF0 | point >> 18);
    *q++ = static_cast<unsigned char>(0x80 | ((point >> 12) & 0x3F));
    *q++ = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
    *q++ = static_cast<unsigned char>(0x80 | (point & 0x3F));
  }
  return q;
}

// `size` bytes of UTF-16 (no mark) as UTF-8 at out, which holds
// (size + 1) / 2 * 3 + 1 bytes (a pair's four bytes stand for two units);
// returns the bytes written, without the terminator. A last odd byte is a
// code unit of its own, its other half zero. (Wine's service takes the byte
// after the file's end for that half, whatever its memory holds there.)
size_t Utf8OfUtf16(const unsigned char* data, size_t size, bool bigEndian, char* out) {
  const size_t units = (size + 1) / 2;
  auto unit = [&](size_t i) -> uint32_t {
    const uint32_t first = data[2 * i];
    const uint32_t second = 2 * i + 1 < size ? data[2 * i + 1] : 0;
    return bigEndian ? first << 8 | second : second << 8 | first;
  };
  unsigned char* q = reinterpret_cast<unsigned char*>(out);
  for (size_t i = 0; i < units; ++i) {
    uint32_t point = unit(i);
    if (point >= 0xD800 && point < 0xDC00 && i + 1 < units) {
      const uint32_t low = unit(i + 1);
      if (low >= 0xDC00 && low < 0xE000) {
        point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    q = PutUtf8(q, point);
  }
  *q = '\0';
  return static_cast<size_t>(q - reinterpret_cast<unsigned char*>(out));
}

// `size` bytes of UTF-8 (as Utf8OfUtf16 makes them) as UTF-16 at out, which
// holds 2 * size bytes; returns the bytes written. A byte that starts no
// sequence stands for the code unit of its value.
size_t Utf16OfUtf8(const char* text, size_t size, bool bigEndian, char* out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + size;
  unsigned char* q = reinterpret_cast<unsigned char*>(out);
  auto put = [&](uint32_t unit) {
    *q++ = static_cast<unsigned char>(bigEndian ? unit >> 8 : unit & 0xFF);
    *q++ = static_cast<unsigned char>(bigEndian ? unit & 0xFF : unit >> 8);
  };
  while (p < end) {
    uint32_t point = *p;
    size_t used = point < 0x80 ? 1 : DecodeUtf8(p, static_cast<size_t>(end - p), &point, true);
    if (used == 0) used = 1;  // the point stays the byte
    p += used;
    if (point < 0x10000) {
      put(point);
    } else {
      put(0xD800 + ((point - 0x10000) >> 10));
      put(0xDC00 + ((point - 0x10000) & 0x3FF));
    }
  }
  return static_cast<size_t>(q - reinterpret_cast<unsigned char*>(out));
}

// A malloc'ed text, freed at the end of the scope.
struct OwnedText {
  char* text = nullptr;
  ~OwnedText() { std::free(text); }
};

struct Line {
  bool isSection;
  char* name;
  char* value;  // nullptr: a line without '=' (or a section header)
};

class Profile {
 public:
  Profile() = default;
  ~Profile() {
    for (size_t i = 0; i < count_; ++i) {
      std::free(lines_[i].name);
      std::free(lines_[i].value);
    }
    std::free(lines_);
  }
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

  bool Parse(const char* data, size_t size);
  // Index of the first line of the section's body; the unnamed section
  // starts at 0. `found` false when the section does not exist.
  size_t SectionBody(Span name, bool* found) const;
  // Like SectionBody, for the next section of that name from line `from` on.
  size_t NextSection(size_t from, Span name, bool* found) const;
  size_t SectionEnd(size_t body) const;
  // Index of the section's first entry named `key`, or `end` when absent.
  size_t FindEntry(size_t body, size_t end, Span key) const;

  bool Insert(size_t at, bool isSection, Span name, const char* value);
  void Remove(size_t from, size_t to);
  bool SetValue(size_t at, const char* value);
  const Line& At(size_t i) const { return lines_[i]; }
  // The file holds Unicode (UTF-8 or UTF-16 behind its mark): its lines are
  // held in UTF-8, the callers' texts are converted.
  bool Unicode() const { return coding_ != Coding::Ansi; }
  bool Utf16() const { return coding_ == Coding::Utf16Le || coding_ == Coding::Utf16Be; }
  // Its text holds a zero character: no text to rewrite.
  bool HoldsZero() const { return holdsZero_; }
  size_t Count() const { return count_; }

  // The text as written back, in the file's coding behind its mark;
  // malloc'ed, *size without terminator.
  char* Serialise(size_t* size) const;

 private:
  bool Reserve(size_t wanted);
  bool ParseLine(const char* begin, const char* end);

  Line* lines_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
  Coding coding_ = Coding::Ansi;
  bool holdsZero_ = false;
};

// For a profile of Unicode, the UTF-8 form of a caller's text in `holder`;
// otherwise the text itself. False when out of memory.
bool InProfileCoding(const Profile& profile, const char*& text, OwnedText& holder) {
  if (!profile.Unicode() || !text) return true;
  holder.text = Utf8Of(text);
  if (!holder.text) return false;
  text = holder.text;
  return true;
}

bool Profile::Reserve(size_t wanted) {
  if (wanted <= capacity_) return true;
  size_t capacity = capacity_ ? capacity_ * 2 : 16;
  while (capacity < wanted) capacity *= 2;
  Line* lines = static_cast<Line*>(std::realloc(lines_, capacity * sizeof(Line)));
  if (!lines) return false;
  lines_ = lines;
  capacity_ = capacity;
  return true;
}

bool Profile::Insert(size_t at, bool isSection, Span name, const char* value) {
  if (!Reserve(count_ + 1)) return false;
  Line line{isSection, CopyOf(name.text, name.length), nullptr};
  if (value) line.value = CopyOf(value, std::strlen(value));
  if (!line.name || (value && !line.value)) {
    std::free(line.name);
    std::free(line.value);
    return false;
  }
  std::memmove(lines_ + at + 1, lines_ + at, (count_ - at) * sizeof(Line));
  lines_[at] = line;
  ++count_;
  return true;
}

void Profile::Remove(size_t from, size_t to) {
  if (from == to) return;  // also keeps an empty profile's null list out of memmove
  for (size_t i = from; i < to; ++i) {
    std::free(lines_[i].name);
    std::free(lines_[i].value);
  }
  std::memmove(lines_ + from, lines_ + to, (count_ - to) * sizeof(Line));
  count_ -= to - from;
}

bool Profile::SetValue(size_t at, const char* value) {
  char* copy = CopyOf(value, std::strlen(value));
  if (!copy) return false;
  std::free(lines_[at].value);
  lines_[at].value = copy;
  return true;
}

bool Profile::ParseLine(const char* begin, const char* end) {
  while (begin < end && IsBlank(static_cast<unsigned char>(*begin))) ++begin;
  while (end > begin && IsBlank(static_cast<unsigned char>(end[-1]))) --end;
  if (begin == end) return true;  // blank lines are dropped
  if (*begin == '[') {
    const char* close = end;
    while (close > begin && close[-1] != ']') --close;
    if (close > begin + 1) {  // the name runs up to the last ']', without surrounding blanks
      const char* nameBegin = begin + 1;
      const char* nameEnd = close - 1;
      while (nameBegin < nameEnd && IsBlank(static_cast<unsigned char>(*nameBegin))) ++nameBegin;
      while (nameEnd > nameBegin && IsBlank(static_cast<unsigned char>(nameEnd[-1]))) --nameEnd;
      return Insert(count_, true, Span{nameBegin, static_cast<size_t>(nameEnd - nameBegin)},
                    nullptr);
    }
  }
  const char* equals = static_cast<const char*>(std::memchr(begin, '=', end - begin));
  if (!equals) return Insert(count_, false, Span{begin, static_cast<size_t>(end - begin)}, nullptr);
  const char* nameEnd = equals;
  while (nameEnd > begin && IsBlank(static_cast<unsigned char>(nameEnd[-1]))) --nameEnd;
  const char* valueBegin = equals + 1;
  while (valueBegin < end && IsBlank(static_cast<unsigned char>(*valueBegin))) ++valueBegin;
  char* value = CopyOf(valueBegin, end - valueBegin);
  if (!value) return false;
  bool ok = Insert(count_, false, Span{begin, static_cast<size_t>(nameEnd - begin)}, value);
  std::free(value);
  return ok;
}

bool Profile::Parse(const char* data, size_t size) {
  coding_ = CodingOf(data, size);
  OwnedText decoded;
  if (Utf16()) {
    decoded.text = Utf8TextOfUtf16File(data, size, &size);
    if (!decoded.text) return false;
    data = decoded.text;
  } else if (coding_ == Coding::Utf8) {
    data += kUtf8BomSize;
    size -= kUtf8BomSize;
  }
  holdsZero_ = std::memchr(data, '\0', size) != nullptr;
  const char* end = data + size;
  const char* p = data;
  while (p < end) {
    const char* lineEnd = p;
    while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r') ++lineEnd;
    if (!ParseLine(p, lineEnd)) return false;
    p = lineEnd;
    while (p < end && (*p == '\n' || *p == '\r')) ++p;
  }
  return true;
}

size_t Profile::SectionBody(Span name, bool* found) const {
  *found = true;
  if (name.length == 0) return 0;  // the unnamed section before the first header
  return NextSection(0, name, found);
}

size_t Profile::NextSection(size_t from, Span name, bool* found) const {
  for (size_t i = from; i < count_; ++i)
    if (lines_[i].isSection && SameName(lines_[i].name, name.text, name.length)) {
      *found = true;
      return i + 1;
    }
  *found = false;
  return count_;
}

size_t Profile::SectionEnd(size_t body) const {
  size_t i = body;
  while (i < count_ && !lines_[i].isSection) ++i;
  return i;
}

size_t Profile::FindEntry(size_t body, size_t end, Span key) const {
  for (size_t i = body; i < end; ++i)
    if (SameName(lines_[i].name, key.text, key.length)) return i;
  return end;
}

char* Profile::Serialise(size_t* size) const {
  size_t total = coding_ == Coding::Utf8 ? kUtf8BomSize : 0;
  for (size_t i = 0; i < count_; ++i) {
    const Line& line = lines_[i];
    if (line.isSection && line.name[0] == '\0') continue;  // "[]" is not written back
    total += std::strlen(line.name) + 2 + (line.isSection ? 2 : 0);
    if (line.value) total += 1 + std::strlen(line.value);
  }
  char* text = static_cast<char*>(std::malloc(total + 1));
  if (!text) return nullptr;
  char* p = text;
  auto put = [&p](const char* s) {
    size_t n = std::strlen(s);
    std::memcpy(p, s, n);
    p += n;
  };
  if (coding_ == Coding::Utf8) put(kUtf8Bom);
  for (size_t i = 0; i < count_; ++i) {
    const Line& line = lines_[i];
    if (line.isSection) {
      if (line.name[0] == '\0') continue;
      put("[");
      put(line.name);
      put("]");
    } else {
      put(line.name);
      if (line.value) {
        put("=");
        put(line.value);
      }
    }
    put("\r\n");
  }
  *p = '\0';
  *size = total;
  if (!Utf16()) return text;
  char* wide = static_cast<char*>(std::malloc(kUtf16BomSize + 2 * total + 1));
  if (wide) {
    const bool bigEndian = coding_ == Coding::Utf16Be;
    std::memcpy(wide, bigEndian ? kUtf16BeBom : kUtf16LeBom, kUtf16BomSize);
    *size = kUtf16BomSize + Utf16OfUtf8(text, total, bigEndian, wide + kUtf16BomSize);
    wide[*size] = '\0';
  }
  std::free(text);
  return wide;
}

// Loads the profile at path; a missing file is an empty profile.
bool Load(const char* path, Profile& profile) {
  char* data = nullptr;
  size_t size = 0;
  if (!ReadWholeFile(path, &data, &size)) return false;
  bool ok = !data || profile.Parse(data, size);
  std::free(data);
  return ok;
}

bool Save(const char* path, const Profile& profile) {
  if (profile.HoldsZero()) return false;  // no text: never rewritten
  size_t size = 0;
  char* text = profile.Serialise(&size);
  if (!text) return false;
  bool ok = ReplaceFileContent(path, text, size) != 0;
  std::free(text);
  return ok;
}

// Copies `length` characters of value to out (outSize > 0), stripping one
// pair of surrounding quotes (double or single); returns the length copied.
unsigned CopyValue(const char* value, size_t length, char* out, unsigned outSize) {
  if (length >= 2 && (value[0] == '"' || value[0] == '\'') && value[length - 1] == value[0]) {
    ++value;
    length -= 2;
  }
  if (length > outSize - 1) length = outSize - 1;
  std::memcpy(out, value, length);
  out[length] = '\0';
  return static_cast<unsigned>(length);
}

unsigned CopyValue(const char* value, char* out, unsigned outSize) {
  return CopyValue(value, std::strlen(value), out, outSize);
}

}  // namespace

int ReadWholeFile(const char* path, char** data, size_t* size) {
  *data = nullptr;
  *size = 0;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return errno == ENOENT || errno == ENOTDIR ? 1 : 0;
  size_t capacity = 4096;
  char* buffer = static_cast<char*>(std::malloc(capacity + 1));
  size_t used = 0;
  bool ok = buffer != nullptr;
  while (ok) {
    if (used == capacity) {
      if (capacity >= kMaxFileBytes) {
        ok = false;
        break;
      }
      capacity *= 2;
      char* bigger = static_cast<char*>(std::realloc(buffer, capacity + 1));
      if (!bigger) {
        ok = false;
        break;
      }
      buffer = bigger;
    }
    size_t got = std::fread(buffer + used, 1, capacity - used, file);
    used += got;
    if (got == 0) {
      ok = !std::ferror(file);
      break;
    }
  }
  std::fclose(file);
  if (!ok) {
    std::free(buffer);
    return 0;
  }
  buffer[used] = '\0';
  *data = buffer;
  *size = used;
  return 1;
}

Coding CodingOf(const char* data, size_t size) {
  if (size >= kUtf8BomSize && std::memcmp(data, kUtf8Bom, kUtf8BomSize) == 0) return Coding::Utf8;
  if (size >= kUtf16BomSize && std::memcmp(data, kUtf16LeBom, kUtf16BomSize) == 0)
    return Coding::Utf16Le;
  if (size >= kUtf16BomSize && std::memcmp(data, kUtf16BeBom, kUtf16BomSize) == 0)
    return Coding::Utf16Be;
  return Coding::Ansi;
}

char* Utf8TextOfUtf16File(const char* data, size_t size, size_t* textSize) {
  const Coding coding = CodingOf(data, size);
  if (coding != Coding::Utf16Le && coding != Coding::Utf16Be) return nullptr;
  const size_t wideSize = size - kUtf16BomSize;
  char* text = static_cast<char*>(std::malloc((wideSize + 1) / 2 * 3 + 1));
  if (!text) return nullptr;
  *textSize = Utf8OfUtf16(reinterpret_cast<const unsigned char*>(data) + kUtf16BomSize, wideSize,
                          coding == Coding::Utf16Be, text);
  return text;
}

int WriteString(const char* path, const char* section, const char* key, const char* value) {
  if (!path || !section) return 0;
  Profile profile;
  if (!Load(path, profile)) return 0;
  OwnedText sectionText, keyText, valueText;
  if (!InProfileCoding(profile, section, sectionText) || !InProfileCoding(profile, key, keyText) ||
      !InProfileCoding(profile, value, valueText))
    return 0;
  bool found = false;
  size_t body = profile.SectionBody(Trimmed(section), &found);
  if (!key) {  // delete the whole section
    if (!found) return 1;
    size_t end = profile.SectionEnd(body);
    profile.Remove(body == 0 ? 0 : body - 1, end);
    return Save(path, profile) ? 1 : 0;
  }
  Span keyName = Trimmed(key);
  size_t end = found ? profile.SectionEnd(body) : body;
  size_t at = found ? profile.FindEntry(body, end, keyName) : end;
  if (!value) {  // delete the key: the first one, in whichever section of that name
    while (found && at == end) {
      body = profile.NextSection(end, Trimmed(section), &found);
      end = profile.SectionEnd(body);
      at = profile.FindEntry(body, end, keyName);
    }
    if (!found) return 1;
    profile.Remove(at, at + 1);
    return Save(path, profile) ? 1 : 0;
  }
  while (IsBlank(static_cast<unsigned char>(*value))) ++value;
  if (at < end) {
    const char* old = profile.At(at).value;
    if (old && std::strcmp(old, value) == 0) return 1;  // unchanged: the file stays as it is
    if (!profile.SetValue(at, value)) return 0;
  } else if (found) {
    if (!profile.Insert(end, false, keyName, value)) return 0;
  } else {
    // A new section is written with its names' trailing blanks, as Win32 does
    // (they are dropped again when the file is read).
    if (!profile.Insert(end, true, WithoutLeadingBlanks(section), nullptr) ||
        !profile.Insert(end + 1, false, WithoutLeadingBlanks(key), value))
      return 0;
  }
  return Save(path, profile) ? 1 : 0;
}

unsigned GetString(const char* path, const char* section, const char* key, const char* defaultValue,
                   char* out, unsigned outSize) {
  if (!out || outSize == 0) return 0;
  out[0] = '\0';
  if (!section || !key) return 0;
  // The default loses its trailing blanks.
  const char* fallback = defaultValue ? defaultValue : "";
  size_t fallbackLength = std::strlen(fallback);
  while (fallbackLength && fallback[fallbackLength - 1] == ' ') --fallbackLength;

  Profile profile;
  if (!path || !Load(path, profile)) return CopyValue(fallback, fallbackLength, out, outSize);
  OwnedText sectionText, keyText;
  if (!InProfileCoding(profile, section, sectionText) || !InProfileCoding(profile, key, keyText))
    return CopyValue(fallback, fallbackLength, out, outSize);
  Span keyName = Trimmed(key);
  bool found = false;
  size_t body = profile.SectionBody(Trimmed(section), &found);
  if (!found) return CopyValue(fallback, fallbackLength, out, outSize);
  size_t end = profile.SectionEnd(body);
  size_t at = profile.FindEntry(body, end, keyName);
  const char* value = at < end ? profile.At(at).value : nullptr;
  if (!value) return CopyValue(fallback, fallbackLength, out, outSize);
  if (!profile.Unicode()) return CopyValue(value, out, outSize);
  OwnedText ansi;
  ansi.text = AnsiOf(value, std::strlen(value), profile.Utf16());
  return ansi.text ? CopyValue(ansi.text, out, outSize) : 0;
}

int ParseInt(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p && *p <= ' ') ++p;
  bool negative = false;
  if (*p == '+') {
    ++p;
  } else if (*p == '-') {
    negative = true;
    ++p;
  }
  unsigned base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'o' || p[1] == 'b')) {
    base = p[1] == 'x' ? 16 : p[1] == 'o' ? 8 : 2;
    p += 2;
  }
  uint32_t total = 0;  // wraps modulo 2^32, as Win32 does
  for (;; ++p) {
    unsigned digit;
    if (*p >= '0' && *p <= '9')
      digit = *p - '0';
    else if (*p >= 'a' && *p <= 'z')
      digit = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'Z')
      digit = *p - 'A' + 10;
    else
      break;
    if (digit >= base) break;
    total = total * base + digit;
  }
  if (negative) total = 0u - total;
  return static_cast<int>(total);
}

int GetInt(const char* path, const char* section, const char* key, int defaultValue) {
  char buffer[kIntBufferSize];
  if (GetString(path, section, key, "", buffer, sizeof buffer) == 0) return defaultValue;
  return ParseInt(buffer);
}

}  // namespace ini
}  // namespace qx
