// Private profiles: one table of cases for every backend. On Win32 the OS's
// own functions answer it (the reference behaviour) and our engine must give
// the same bytes and values; natively the engine is what the platform uses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/files.h"
#include "platform/ini_engine.h"
#include "platform/private_profile.h"
#include "platform/thread.h"
#include "tests/support/test_support.h"

namespace {

// A write: value nullptr deletes the key, key nullptr the section.
struct Write {
  const char* section;
  const char* key;
  const char* value;
  // The return value expected of the write. No row of the table overrides it: deleting what is not
  // there and writing an unchanged value must return 1 as well.
  int result = 1;
};

struct Read {
  const char* section;
  const char* key;
  // May be nullptr, which reads as an empty string.
  const char* defaultValue;
  // Checked twice: as the text in the buffer, and by its length against the returned count.
  const char* expected;
  // The size told to the backend, terminator included: with 4, abcdef reads as abc. It must not
  // exceed the 256 bytes of the buffer the test really passes.
  unsigned outSize = 64;
  bool notOnWin32 = false;  // where Wine's own answer is faulty
};

struct ReadInt {
  const char* section;
  const char* key;
  // The value wanted when the call's default is -99, so -99 here means that nothing was found.
  int expected;
};

// A file's bytes, or no file (nullptr).
struct FileBytes {
  // Not explicit, so that a table row can simply write nullptr or a literal. The null test comes
  // before bytes is built, because a std::string must not be made from a null pointer. A literal
  // taken this way ends at its first zero byte.
  FileBytes(const char* text) : exists(text != nullptr), bytes(text ? text : "") {}  // NOLINT
  // Takes contents with zero bytes inside, as UTF-16 text has them; the pointer constructor would
  // cut those short.
  FileBytes(std::string text) : exists(true), bytes(std::move(text)) {}              // NOLINT
  // Keeps an empty file apart from no file at all: both have empty bytes, but only the first is
  // created before the writes or expected after them.
  bool exists;
  std::string bytes;
};

// One row is one file's life: before is stored, the writes run in order on the same path, the
// bytes are compared with after, and only then do reads and ints look at the result. Reads
// therefore see what the writes left, not the content of before.
struct ProfileCase {
  const char* what;
  FileBytes before;  // nullptr: no file
  // Later writes see the earlier ones. In the UTF-16 deletion row, key a goes first, then section
  // B, then section A, until only the mark is left.
  std::vector<Write> writes;
  FileBytes after;  // the exact bytes afterwards; nullptr: still no file
  std::vector<Read> reads;
  std::vector<ReadInt> ints;
};

// The starting content of the rows that replace or delete a single key; its three keys show that
// the neighbours and their order stay.
const char kCrlf[] = "[A]\r\na=1\r\nb=2\r\nc=3\r\n";

// UTF-16 text as a file holds it: behind the little-endian mark (Le), the
// big-endian one (Be), or without a mark.
std::string Utf16Bytes(const std::u16string& text, bool bigEndian) {
  // Works on 16-bit units, not on characters, so a surrogate pair comes out as two units and a
  // lone surrogate passes unchanged. The unit 0x20AC becomes the bytes AC 20 in little-endian
  // order and 20 AC in big-endian order.
  std::string bytes;
  for (char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}
// The mark is added here and not in Utf16Bytes, so that rows can also build text without one or
// append further units to marked text.
std::string Le(const std::u16string& text) { return "\xFF\xFE" + Utf16Bytes(text, false); }
std::string Be(const std::u16string& text) { return "\xFE\xFF" + Utf16Bytes(text, true); }

const std::vector<ProfileCase>& Cases() {
  // Quotes go before the cut: "abcdef" read with size 4 gives abc, not a quote and two letters.
  // Sizes count Windows-1252 characters: three umlauts take six bytes in UTF-8, yet size 3 returns
  // two of them and the terminator. A character beyond 16 bits reads as two question marks, one
  // for each surrogate. The 10 bytes of 8-bit text behind a UTF-16 mark make five units, none of
  // them a line break, so section A is not found; the write first ends that line and then appends
  // a new section.
  static const std::vector<ProfileCase> cases = {
      {"a write creates the file, CRLF and nothing else",
       nullptr,
       {{"Messages", "8000", "\"ABC\""}},
       "[Messages]\r\n8000=\"ABC\"\r\n",
       {{"Messages", "8000", "", "ABC"}},
       {}},
      {"a missing file reads as the default",
       nullptr,
       {},
       nullptr,
       {{"A", "k", "dflt", "dflt"}},
       {{"A", "k", -99}}},
      {"look-ups ignore the case of section and key; the name keeps its case",
       "[Config]\r\nPort=COM2\r\n",
       {{"CONFIG", "port", "COM3"}},
       "[Config]\r\nPort=COM3\r\n",
       {{"config", "PORT", "", "COM3"}},
       {}},
      {"a replaced key stays in place",
       kCrlf,
       {{"A", "b", "9"}},
       "[A]\r\na=1\r\nb=9\r\nc=3\r\n",
       {},
       {}},
      {"comment lines and order stay; a new key follows the last line of its section",
       "; head\r\n[A]\r\n# hash\r\nx=1\r\n; tail of A\r\n[B]\r\ny=2\r\n; end\r\n",
       {{"A", "z", "3"}},
       "; head\r\n[A]\r\n# hash\r\nx=1\r\n; tail of A\r\nz=3\r\n[B]\r\ny=2\r\n; end\r\n",
       {},
       {}},
      {"a new section goes at the end, with no blank line",
       "[A]\r\na=1\r\n",
       {{"B", "k", "v"}},
       "[A]\r\na=1\r\n[B]\r\nk=v\r\n",
       {},
       {}},
      {"a rewrite drops blank lines and blanks around '=', and makes LF lines CRLF",
       "[A]\n\n  a = 1  \n\n[B]\nb  =  2\n; x = y\n",
       {{"A", "c", "3"}},
       "[A]\r\na=1\r\nc=3\r\n[B]\r\nb=2\r\n; x=y\r\n",
       {{"A", "a", "", "1"}, {"B", "b", "", "2"}},
       {}},
      {"an unchanged value (also with leading blanks) leaves the file as it was",
       "[A]\na = 1\n",
       {{"A", "a", "1"}, {"a", "A", "  1"}},
       "[A]\na = 1\n",
       {},
       {}},
      {"a written value loses its leading blanks",
       nullptr,
       {{"A", "k", "   v w"}},
       "[A]\r\nk=v w\r\n",
       {},
       {}},
      {"a null value deletes the key",
       kCrlf,
       {{"A", "a", nullptr}},
       "[A]\r\nb=2\r\nc=3\r\n",
       {{"A", "a", "gone", "gone"}},
       {}},
      {"a null key deletes the section with its comments",
       "[A]\r\na=1\r\n; about A\r\n[B]\r\nb=2\r\n",
       {{"a", nullptr, nullptr}},
       "[B]\r\nb=2\r\n",
       {{"A", "a", "gone", "gone"}},
       {}},
      {"deleting what is not there creates no file",
       nullptr,
       {{"A", "a", nullptr}, {"A", nullptr, nullptr}},
       nullptr,
       {},
       {}},
      {"of duplicate keys the first wins, also when written",
       "[A]\r\nk=first\r\nk=second\r\n",
       {{"A", "k", "new"}},
       "[A]\r\nk=new\r\nk=second\r\n",
       {{"A", "k", "", "new"}},
       {}},
      {"a repeated section is ignored by look-ups and writes",
       "[A]\r\nk=1\r\n[B]\r\nq=2\r\n[A]\r\nm=2\r\n",
       {{"A", "m", "3"}},
       "[A]\r\nk=1\r\nm=3\r\n[B]\r\nq=2\r\n[A]\r\nm=2\r\n",
       {{"A", "m", "", "3"}},
       {}},
      {"a semicolon after a value is part of the value",
       "[A]\r\nk=7 ; c\r\n",
       {},
       "[A]\r\nk=7 ; c\r\n",
       {{"A", "k", "", "7 ; c"}},
       {{"A", "k", 7}}},
      {"one pair of surrounding quotes is stripped on read",
       "[A]\r\nd=\"x y\"\r\ns='q'\r\nopen=\"x\r\none=\"\r\ntwo=\"\"\"\"\r\nmixed=\"x'\r\n",
       {},
       "[A]\r\nd=\"x y\"\r\ns='q'\r\nopen=\"x\r\none=\"\r\ntwo=\"\"\"\"\r\nmixed=\"x'\r\n",
       {{"A", "d", "", "x y"},
        {"A", "s", "", "q"},
        {"A", "open", "", "\"x"},
        {"A", "one", "", "\""},
        {"A", "two", "", "\"\""},
        {"A", "mixed", "", "\"x'"}},
       {}},
      {"a read is cut to the buffer, terminator included",
       "[A]\r\nk=abcdef\r\nq=\"abcdef\"\r\n",
       {},
       "[A]\r\nk=abcdef\r\nq=\"abcdef\"\r\n",
       {{"A", "k", "", "abc", 4},
        {"A", "k", "", "abcdef", 7},
        {"A", "q", "", "abc", 4},
        {"A", "q", "", "abcdef", 8},
        {"A", "q", "", "", 1},
        // Wine cuts one character too many when the quoted value is exactly
        // as long as the buffer; the whole text fits, so it is kept.
        {"A", "q", "", "abcdef", 7, true}},
       {}},
      {"the default loses its trailing blanks",
       nullptr,
       {},
       nullptr,
       {{"A", "k", "dflt  ", "dflt"},
        {"A", "k", nullptr, ""},
        {"A", "k", "\"quoted\"  ", "quoted"},
        {"A", "k", "abcdef  ", "abc", 4}},
       {}},
      {"names are looked up without surrounding blanks; a new section keeps trailing ones",
       "[A]\r\nk=1\r\n",
       {{" A ", " n ", "2"}, {"  New ", " k ", "3"}},
       "[A]\r\nk=1\r\nn=2\r\n[New ]\r\nk =3\r\n",
       {{"A", " k ", "", "1"},
        {" a", "N ", "", "2"},
        {"New", "k", "d", "3"},
        {"New ", "k ", "d", "3"},
        {"New", "K", "d", "3"}},
       {}},
      {"a line without '=' is an entry without value, kept and replaceable",
       "[A]\r\nbare\r\nother\r\n",
       {{"A", "bare", "1"}},
       "[A]\r\nbare=1\r\nother\r\n",
       {{"A", "bare", "", "1"}, {"A", "other", "dflt", "dflt"}},
       {}},
      {"lines before the first section stay in front",
       "top=1\r\n[A]\r\na=1\r\n",
       {{"A", "b", "2"}},
       "top=1\r\n[A]\r\na=1\r\nb=2\r\n",
       {},
       {}},
      {"names in the file match without their surrounding blanks, and only whole",
       "[Newer]\r\nkey=1\r\n[B ]\r\nk =2\r\n[ C]\r\nk=3\r\n",
       {},
       "[Newer]\r\nkey=1\r\n[B ]\r\nk =2\r\n[ C]\r\nk=3\r\n",
       {{"New", "key", "d", "d"},
        {"Newer", "k", "d", "d"},
        {"B", "k", "d", "2"},
        {"C", "k", "d", "3"},
        {" C ", " k", "d", "3"}},
       {}},
      {"an entry with an empty name answers the empty key",
       "[A]\r\n=v\r\n",
       {},
       "[A]\r\n=v\r\n",
       {{"A", "", "d", "v"}, {"B", "", "d", "d"}},
       {}},
      {"Ctrl-Z counts as a blank",
       "[A]\r\nz=a\x1a\r\n\x1a y = 2\r\n",
       {{"A", "n", "1"}},
       "[A]\r\nz=a\r\ny=2\r\nn=1\r\n",
       {{"A", "z", "d", "a"}, {"A", "y", "d", "2"}},
       {}},
      {"only ASCII letters match in either case",
       "[\xC4rger]\r\nk=\xE4\r\n",
       {},
       "[\xC4rger]\r\nk=\xE4\r\n",
       {{"\xC4rger", "K", "d", "\xE4"}, {"\xE4rger", "k", "d", "d"}},
       {}},
      {"a written value keeps its trailing blanks in the file; a read drops them",
       "[A]\r\nx=1\r\n",
       {{"A", "t", "v  "}},
       "[A]\r\nx=1\r\nt=v  \r\n",
       {{"A", "t", "d", "v"}},
       {}},
      {"deleting a key also looks into repeated sections; deleting a section takes the first",
       "[A]\r\nx=1\r\n[B]\r\n[A]\r\nk=2\r\n[b]\r\nz=1\r\n",
       {{"A", "k", nullptr}, {"B", nullptr, nullptr}},
       "[A]\r\nx=1\r\n[A]\r\n[b]\r\nz=1\r\n",
       {{"B", "z", "d", "1"}},
       {}},
      {"the empty section name means the lines before the first header",
       "[A]\r\nx=1\r\n",
       {{"", "top", "1"}},
       "top=1\r\n[A]\r\nx=1\r\n",
       {{"", "top", "d", "1"}},
       {}},
      {"the default loses one pair of surrounding quotes too",
       nullptr,
       {},
       nullptr,
       {{"A", "k", "\"qd\"", "qd"}},
       {}},
      {"a \"[]\" header is not written back: its lines join the section before it",
       "[dup]\r\n[]\r\nk=1\r\n[dup]\r\nk=2\r\n",
       {{"x", "y", "1"}},
       "[dup]\r\nk=1\r\n[dup]\r\nk=2\r\n[x]\r\ny=1\r\n",
       {{"dup", "k", "d", "1"}},
       {}},
      {"a UTF-8 byte-order mark is no part of the first line, and a rewrite keeps it",
       "\xEF\xBB\xBF[Config]\r\nPort=COM3\r\n",
       {{"Config", "Mode", "96,N,8,1"}},
       "\xEF\xBB\xBF[Config]\r\nPort=COM3\r\nMode=96,N,8,1\r\n",
       {{"Config", "Port", "COM2", "COM3"}},
       {}},
      {"a byte-order mark before a line of the unnamed section",
       "\xEF\xBB\xBFtop=1\n[A]\na=2\n",
       {{"", "top", "3"}},
       "\xEF\xBB\xBFtop=3\r\n[A]\r\na=2\r\n",
       {{"", "top", "d", "3"}, {"A", "a", "d", "2"}},
       {}},
      {"a file holding only a byte-order mark",
       "\xEF\xBB\xBF",
       {{"A", "k", "v"}},
       "\xEF\xBB\xBF[A]\r\nk=v\r\n",
       {{"A", "k", "d", "v"}},
       {}},
      {"behind a byte-order mark the text is UTF-8: reads and writes convert from and to "
       "Windows-1252",
       "\xEF\xBB\xBF[\xC3\x84rger]\r\nk=\xC3\xA4\r\neuro=\xE2\x82\xAC\r\nc1=\xC2\x81\r\n"
       "far=\xE4\xB8\xAD\r\nsupp=\xF0\x9F\x98\x80\r\nu=\xC3\xA4\xC3\xB6\xC3\xBC\r\n",
       {{"\xC4rger", "w", "\x81\x8D\x9F\xFF\xE4"}, {"\xC4rger", "k", "\xE4"}},
       "\xEF\xBB\xBF[\xC3\x84rger]\r\nk=\xC3\xA4\r\neuro=\xE2\x82\xAC\r\nc1=\xC2\x81\r\n"
       "far=\xE4\xB8\xAD\r\nsupp=\xF0\x9F\x98\x80\r\nu=\xC3\xA4\xC3\xB6\xC3\xBC\r\n"
       "w=\xC2\x81\xC2\x8D\xC5\xB8\xC3\xBF\xC3\xA4\r\n",
       {{"\xC4rger", "k", "d", "\xE4"},
        {"\xC4rger", "euro", "d", "\x80"},
        {"\xC4rger", "c1", "d", "\x81"},
        {"\xC4rger", "far", "d", "?"},
        {"\xC4rger", "supp", "d", "??"},
        {"\xC4rger", "w", "d", "\x81\x8D\x9F\xFF\xE4"},
        {"\xC4rger", "u", "d", "\xE4\xF6", 3},
        {"\xE4rger", "k", "d", "d"}},
       {}},
      {"deleting the last section of a file with a byte-order mark",
       "\xEF\xBB\xBF[A]\r\nk=1\r\n",
       {{"A", nullptr, nullptr}},
       "\xEF\xBB\xBF",
       {{"A", "k", "d", "d"}},
       {}},
      {"only a whole byte-order mark counts, and only at the start",
       "\xEF\xBB[A]\r\nk=1\r\n[B]\r\n\xEF\xBB\xBF[C]\r\nk=3\r\n",
       {{"B", "n", "2"}},
       "\xEF\xBB[A]\r\nk=1\r\n[B]\r\n\xEF\xBB\xBF[C]\r\nk=3\r\nn=2\r\n",
       {{"A", "k", "d", "d"}, {"C", "k", "d", "d"}, {"B", "k", "d", "3"}},
       {}},
      {"a UTF-16 file is read, and rewritten as UTF-16 behind its mark",
       Le(u"[Config]\r\nPort=COM3\r\n"),
       {{"Config", "Mode", "96,N,8,1"}, {"config", "port", "COM3"}},
       Le(u"[Config]\r\nPort=COM3\r\nMode=96,N,8,1\r\n"),
       {{"Config", "Port", "COM2", "COM3"}},
       {{"Config", "Mode", 96}}},
      {"a big-endian UTF-16 file stays big-endian",
       Be(u"[Config]\r\nPort=COM3\r\n"),
       {{"Config", "Mode", "X"}},
       Be(u"[Config]\r\nPort=COM3\r\nMode=X\r\n"),
       {{"Config", "Port", "COM2", "COM3"}},
       {}},
      {"behind a UTF-16 mark texts convert from and to Windows-1252; what it lacks reads '?'",
       Le(u"[A]\r\nk=\u00E4\u20AC\u4E2D\u0081\r\ns=\xD83D\xDE00\r\nl=\xD83Dx\r\n"),
       {{"A", "w", "\xE4\x80"}},
       Le(u"[A]\r\nk=\u00E4\u20AC\u4E2D\u0081\r\ns=\xD83D\xDE00\r\nl=\xD83Dx\r\nw="
          u"\u00E4\u20AC\r\n"),
       {{"A", "k", "d", "\xE4\x80?\x81"},
        {"A", "s", "d", "??"},
        {"A", "l", "d", "?x"},
        {"A", "w", "d", "\xE4\x80"}},
       {}},
      {"a UTF-16 rewrite drops blank lines and blanks around '=' as any rewrite does",
       Le(u"[Config]\n\n Port = COM3 \n; c\n\u00A0k\u00A0=1\n"),
       {{"Config", "Mode", "X"}},
       Le(u"[Config]\r\nPort=COM3\r\n; c\r\n\u00A0k\u00A0=1\r\nMode=X\r\n"),
       {{"Config", "Port", "d", "COM3"}, {"Config", "k", "d", "d"}},
       {}},
      {"deleting keys and sections of a UTF-16 file keeps its mark",
       Le(u"[A]\r\na=1\r\nb=2\r\n[B]\r\nc=3\r\n"),
       {{"A", "a", nullptr}, {"B", nullptr, nullptr}, {"A", nullptr, nullptr}},
       "\xFF\xFE",
       {{"A", "b", "gone", "gone"}},
       {}},
      {"a file holding only a UTF-16 mark",
       "\xFF\xFE",
       {{"Config", "Mode", "X"}},
       Le(u"[Config]\r\nMode=X\r\n"),
       {{"Config", "Mode", "d", "X"}},
       {}},
      {"8-bit text behind a UTF-16 mark is read as UTF-16 and kept as it is",
       "\xFF\xFE[A]\r\nk=1\r\n",
       {{"A", "m", "2"}},
       "\xFF\xFE[A]\r\nk=1\r\n" + Utf16Bytes(u"\r\n[A]\r\nm=2\r\n", false),
       {{"A", "k", "d", "d"}, {"A", "m", "d", "2"}},
       {}},
      {"a section name runs to the last ']' of its line",
       "[A] x]\r\nk=1\r\n",
       {},
       "[A] x]\r\nk=1\r\n",
       {{"A] x", "k", "", "1"}},
       {}},
  };
  return cases;
}

// The integer values as Win32 parses them (default -99).
struct IntCase {
  // Stands in the file right after the equals sign, so surrounding quotes and blanks go through
  // the backend's normal reading first.
  const char* value;
  int expected;
  const char* what;
};

// The arithmetic is modulo 2^32, read back as a signed int: 99999999999 less 23 times 4294967296
// is 1215752191, and 4294967295 becomes -1. The sign is applied within the same arithmetic, so
// -2147483649 comes out as 2147483647. In the longest row the 1 and the 2 lie past the 29th
// character, which leaves only zeros. Text without digits gives 0, while an empty value gives the
// default; the two must not be mixed up.
const IntCase kIntCases[] = {
    {"12abc", 12, "digits up to the first other character"},
    {"\" 7\"", 7, "quoted, leading blank"},
    {"-3", -3, "negative"},
    {"abc", 0, "no digits"},
    {"0x10", 16, "hexadecimal"},
    {"-0x10", -16, "negative hexadecimal"},
    {"0X1f", 0, "an upper-case X is no prefix"},
    {"0b101", 5, "binary"},
    {"0o17", 15, "octal"},
    {"010", 10, "a leading zero is still decimal"},
    {"+5", 5, "plus sign"},
    {"1e3", 1, "no exponent"},
    {"-  4", 0, "no blank after the sign"},
    {"7 ; trailing comment", 7, "trailing text"},
    {"4294967295", -1, "wraps modulo 2^32"},
    {"99999999999", 1215752191, "wraps modulo 2^32"},
    {"2147483648", -2147483648, "wraps past the largest int"},
    {"-2147483649", 2147483647, "wraps past the smallest int"},
    {"000000000000000000000000000000012", 0, "only the first 29 characters count"},
    {"00000000000000000000000000012", 12, "29 characters"},
    {"", -99, "empty value: the default"},
    {"\"\"", -99, "empty quoted value: the default"},
};

// The functions a backend offers.
struct Backend {
  // Also becomes the suffix of the test names, so it must be unique among the backends and hold
  // only letters, digits and underscores.
  const char* name;
  // Returns 1 on success and 0 on failure; a null key or value deletes, as in Write.
  int (*write)(const char* path, const char* section, const char* key, const char* value);
  // Returns the length of the text put into out, without the terminator.
  unsigned (*read)(const char* path, const char* section, const char* key, const char* def,
                   char* out, unsigned outSize);
  int (*readInt)(const char* path, const char* section, const char* key, int def);
  // True only when the calls end in the OS's own functions. It stays false for the engine even on
  // Windows, so the engine must also pass the rows that are skipped for the OS.
  bool isWin32Os;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Backend.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

// The platform functions take the path last, the table takes it first, so these lambdas reorder
// the arguments. They must capture nothing, or they would not convert to the plain function
// pointers of Backend.
const Backend kPlatform = {
    "Platform",
    [](const char* path, const char* s, const char* k, const char* v) {
      return qx::WritePrivateProfileString(s, k, v, path);
    },
    [](const char* path, const char* s, const char* k, const char* d, char* out, unsigned size) {
      return qx::GetPrivateProfileString(s, k, d, out, size, path);
    },
    [](const char* path, const char* s, const char* k, int d) {
      return qx::GetPrivateProfileInt(s, k, d, path);
    },
    qx::kPathSeparator == '\\',
};

// The engine's functions already take the path first and fit the pointers as they are.
const Backend kEngine = {"Engine", qx::ini::WriteString, qx::ini::GetString, qx::ini::GetInt,
                         false};

class ProfileBackendTest : public ::testing::TestWithParam<Backend> {
 protected:
  // GoogleTest builds a new fixture for each test and each backend, so the two never see each
  // other's files.
  qxtest::ScratchDir dir_;
};

TEST_P(ProfileBackendTest, GivesTheBytesAndValuesOfEveryCase) {
  const Backend& backend = GetParam();
  int index = 0;
  for (const ProfileCase& row : Cases()) {
    SCOPED_TRACE(row.what);
    // Each row gets a file name of its own. Rows that start without a file depend on this: a file
    // left by an earlier row would break them.
    std::string path = dir_.File("case" + std::to_string(index++) + ".ini");
    if (row.before.exists) qxtest::WriteFile(path, row.before.bytes);
    // The key may be null and must not be streamed as a char pointer, so the message puts a text
    // in its place.
    for (const Write& write : row.writes)
      EXPECT_EQ(write.result, backend.write(path.c_str(), write.section, write.key, write.value))
          << "writing " << write.section << "/" << (write.key ? write.key : "(null)");
    if (row.after.exists) {
      // Compares raw bytes, so line ends, marks and dropped blanks count as much as the values.
      EXPECT_EQ(row.after.bytes, qxtest::ReadFile(path));
    } else {
      // Writes that had nothing to delete must not leave even an empty file.
      EXPECT_FALSE(qx::FileExists(path.c_str()));
    }
    for (const Read& read : row.reads) {
      if (read.notOnWin32 && backend.isWin32Os) continue;
      char out[256];
      // The fill keeps a chance zero or the text of the previous read from passing for this
      // answer.
      std::memset(out, 'X', sizeof out);
      unsigned length =
          backend.read(path.c_str(), read.section, read.key, read.defaultValue, out, read.outSize);
      EXPECT_EQ(read.expected, std::string(out)) << "reading " << read.section << "/" << read.key;
      // For a cut read this is the length of what was stored, not of the whole value: 3 for abc
      // with size 4.
      EXPECT_EQ(std::strlen(read.expected), length);
    }
    for (const ReadInt& read : row.ints)
      EXPECT_EQ(read.expected, backend.readInt(path.c_str(), read.section, read.key, -99))
          << "reading " << read.section << "/" << read.key;
  }
}

TEST_P(ProfileBackendTest, ParsesIntegersAsWin32Does) {
  const Backend& backend = GetParam();
  // The integer rows share one file: row 0 becomes v0, row 1 becomes v1 and so on. Names must
  // match whole, or v1 could answer for v10.
  std::string content = "[I]\r\n";
  int index = 0;
  for (const IntCase& row : kIntCases)
    content += "v" + std::to_string(index++) + "=" + row.value + "\r\n";
  std::string path = dir_.File("ints.ini");
  qxtest::WriteFile(path, content);
  // Numbering starts again, so that the keys built below match the rows as they were written; both
  // loops must walk the table in the same order.
  index = 0;
  for (const IntCase& row : kIntCases) {
    std::string key = "v" + std::to_string(index++);
    EXPECT_EQ(row.expected, backend.readInt(path.c_str(), "I", key.c_str(), -99))
        << row.what << ": " << row.value;
  }
  // A missing key and a missing section both give the default, unlike a value without digits,
  // which gives 0.
  EXPECT_EQ(-99, backend.readInt(path.c_str(), "I", "missing", -99));
  EXPECT_EQ(-99, backend.readInt(path.c_str(), "Missing", "v0", -99));
}

TEST_P(ProfileBackendTest, FailsToWriteIntoAMissingDirectory) {
  const Backend& backend = GetParam();
  // The directory absent is never made; the write must report failure instead of creating it.
  std::string path = dir_.File("absent/x.ini");
  EXPECT_EQ(0, backend.write(path.c_str(), "A", "k", "v"));
  EXPECT_FALSE(qx::FileExists(path.c_str()));
}

TEST_P(ProfileBackendTest, ReadsAReadOnlyFileAndFailsToChangeIt) {
  const Backend& backend = GetParam();
  std::string path = dir_.File("ro.ini");
  const std::string before = "[Config]\r\nPort=COM7\r\n[WatchDog]\r\nTimeout=3\r\n";
  qxtest::WriteFile(path, before);
  qxtest::ReadOnlyFile readOnly(path);
  ASSERT_TRUE(readOnly.ok());
  char out[16];
  // Reading must need no write access; 4 is the length of COM7.
  EXPECT_EQ(4u, backend.read(path.c_str(), "Config", "Port", "COM2", out, sizeof out));
  EXPECT_STREQ("COM7", out);
  EXPECT_EQ(3, backend.readInt(path.c_str(), "WatchDog", "Timeout", 15));
  // Windows refuses such writes; root under Wine is let through (see
  // ReadOnlyFile), so there only the reads can be checked.
  if (qx::kPathSeparator == '\\' && !readOnly.OsRefusesWrites())
    GTEST_SKIP() << "this process may write read-only files (root under Wine)";
  // A new key, a changed value and a deleted section: three writes that would each alter the
  // bytes, so each must fail.
  EXPECT_EQ(0, backend.write(path.c_str(), "WatchDog", "StartAlarm", "5000"));
  EXPECT_EQ(0, backend.write(path.c_str(), "Config", "Port", "COM9"));
  EXPECT_EQ(0, backend.write(path.c_str(), "Config", nullptr, nullptr));
  // A write that changes nothing needs no rewrite, and so succeeds.
  EXPECT_EQ(1, backend.write(path.c_str(), "WatchDog", "Timeout", "3"));
  // The refused writes must leave the content whole, and the directory listing after it shows that
  // no half-made file stays beside it.
  EXPECT_EQ(before, qxtest::ReadFile(path));
  EXPECT_EQ(std::vector<std::string>{"ro.ini"}, qxtest::ListDir(dir_.path()));
}

TEST_P(ProfileBackendTest, LeavesNoTemporaryFileBehind) {
  const Backend& backend = GetParam();
  std::string path = dir_.File("p.ini");
  // The value goes from 0 to 4, so each round really changes the file; a repeated value would need
  // no rewrite and test nothing.
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(1, backend.write(path.c_str(), "A", "k", std::to_string(i).c_str()));
  ASSERT_EQ(1, backend.write(path.c_str(), "A", nullptr, nullptr));
  // Deleting the only section empties the file but does not remove it, so its name is still listed
  // and its content is the empty string.
  EXPECT_EQ(std::vector<std::string>{"p.ini"}, qxtest::ListDir(dir_.path()));
  EXPECT_EQ("", qxtest::ReadFile(path));
}

// A file whose text holds a zero is no text the engine can read whole: it is
// read as far as it goes, but a change to it fails and leaves it as it was.
// (Windows' service rewrites such a file, losing what follows each zero, and
// garbles UTF-16 saved without its mark.)
TEST(ProfileEngineTest, NeverRewritesAFileWhoseTextHoldsAZero) {
  qxtest::ScratchDir dir;
  const struct {
    const char* what;
    // A std::string, and built with an explicit length where a zero lies inside a literal, because
    // a char pointer would end the text there.
    std::string content;
    // The default d means that the key was not found. Unmarked UTF-16 is read as 8-bit text and
    // has a zero right after the first bracket, so no section is recognised. In the other two
    // cases the line with m lies behind the zero and is still found.
    const char* m;  // what key m of [A] reads
  } cases[] = {
      {"UTF-16 without its mark", Utf16Bytes(u"[A]\r\nm=2\r\n", false), "d"},
      {"a zero character in UTF-16",
       Le(u"[A]\r\nk=a") + std::string(2, '\0') + Utf16Bytes(u"b\r\nm=2\r\n", false), "2"},
      {"a zero byte in 8-bit text", std::string("[A]\r\nk=a\0b\r\nm=2\r\n", 16), "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("zero.ini");
    qxtest::WriteFile(path, c.content);
    char out[16];
    qx::ini::GetString(path.c_str(), "A", "m", "d", out, sizeof out);
    EXPECT_STREQ(c.m, out);
    // Key n is in none of the files, so this write would have to change the text and must return
    // 0.
    EXPECT_EQ(0, qx::ini::WriteString(path.c_str(), "A", "n", "1"));
    // Deleting what it does not find changes nothing, and so succeeds.
    const int found = std::strcmp(c.m, "d") != 0;
    EXPECT_EQ(!found, qx::ini::WriteString(path.c_str(), "A", "m", nullptr));
    EXPECT_EQ(!found, qx::ini::WriteString(path.c_str(), "A", nullptr, nullptr));
    EXPECT_EQ(c.content, qxtest::ReadFile(path));
  }
}

// A last odd byte of a UTF-16 file is a character of its own, its other half
// zero. (Wine's service takes the byte after the file's end for that half,
// whatever its memory holds there.)
TEST(ProfileEngineTest, AnOddLastByteOfAUtf16FileIsACharacterOfItsOwn) {
  qxtest::ScratchDir dir;
  const std::string path = dir.File("odd.ini");
  // The lone byte 5A follows complete 16-bit units and is taken as the unit 005A, a Z. It forms a
  // line without an equals sign, so the rewrite keeps it as an entry, ends its line and puts Mode
  // after it as the section's new last line.
  qxtest::WriteFile(path, Le(u"[Config]\r\nPort=COM3\r\n") + "Z");
  EXPECT_EQ(1, qx::ini::WriteString(path.c_str(), "Config", "Mode", "X"));
  EXPECT_EQ(Le(u"[Config]\r\nPort=COM3\r\nZ\r\nMode=X\r\n"), qxtest::ReadFile(path));
}

// Two threads rewriting one file through the platform: no change is lost.
struct WriterArgs {
  const char* path;
  // Keeps the keys of the two threads apart, so that a missing key can only mean a lost change.
  char prefix;
  // Written by the worker alone and read by the test only after done was waited for, so it needs
  // no lock.
  int failures = 0;
  qx::Event done;
};

// Adds 40 new keys one by one. None exists beforehand, so each call has to rewrite the shared
// file, and a rewrite based on content read before the other thread's change would drop that
// change.
void WriteManyKeys(void* raw) {
  WriterArgs* args = static_cast<WriterArgs*>(raw);
  for (int i = 0; i < 40; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "%c%d", args->prefix, i);
    if (!qx::WritePrivateProfileString("A", key, "1", args->path)) ++args->failures;
  }
  // Must come last: once done is set, the test goes on to read failures and may leave the scope
  // that holds args.
  args->done.Set();
}

TEST(ProfileThreadsTest, LosesNoChangeWhenTwoThreadsWriteOneFile) {
  qxtest::ScratchDir dir;
  std::string path = dir.File("shared.ini");
  WriterArgs first, second;
  first.path = second.path = path.c_str();
  first.prefix = 'a';
  second.prefix = 'b';
  ASSERT_NE(nullptr, qx::StartThread(WriteManyKeys, &first, 0x20000));
  ASSERT_NE(nullptr, qx::StartThread(WriteManyKeys, &second, 0x20000));
  // Both waits must end before the results are read, and the structs and the path the workers use
  // live on this stack. The limit of 60000 ms turns a hang into a failure.
  ASSERT_TRUE(first.done.WaitMs(60000));
  ASSERT_TRUE(second.done.WaitMs(60000));
  EXPECT_EQ(0, first.failures + second.failures);
  for (char prefix : {'a', 'b'})
    for (int i = 0; i < 40; ++i) {
      std::string key = prefix + std::to_string(i);
      // The default 0 differs from the written 1, so any of the 80 keys that got lost shows up by
      // name.
      EXPECT_EQ(1, qx::GetPrivateProfileInt("A", key.c_str(), 0, path.c_str())) << key;
    }
}

// Runs each TEST_P of the fixture once for the platform and once for the engine, with the
// backend's name at the end of the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, ProfileBackendTest, ::testing::Values(kPlatform, kEngine),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
