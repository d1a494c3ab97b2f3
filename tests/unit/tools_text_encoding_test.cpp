// The panel's letters: Windows-1252 bytes come out as the characters the
// panel means, in UTF-8 and in UTF-16; what is already UTF-8 stays.
#include <gtest/gtest.h>

#include <string>

#include "tools/common/text_encoding.h"

namespace {

TEST(PanelText, Windows1252BytesBecomeTheirLettersAndUtf8Stays) {
  struct Row {
    const char* what;
    std::string bytes;
    std::string utf8;
    std::u16string utf16;
  };
  const Row kRows[] = {
      {"ASCII and control bytes as they are", "FIRE\t1\n", "FIRE\t1\n", u"FIRE\t1\n"},
      {"a German letter of the panel", "ST\xD6RUNG", "ST\xC3\x96RUNG", u"ST\u00D6RUNG"},
      {"where 1252 differs from Latin-1", "\x80\x8A\x9F", "\xE2\x82\xAC\xC5\xA0\xC5\xB8",
       u"\u20AC\u0160\u0178"},
      {"a byte the code page leaves unassigned", "\x81", "\xEF\xBF\xBD", u"\uFFFD"},
      {"the last byte", "\xFF", "\xC3\xBF", u"\u00FF"},
      {"a UTF-8 folder name beside it", "J\xC3\xB6rg \xE4", "J\xC3\xB6rg \xC3\xA4",
       u"J\u00F6rg \u00E4"},
      {"beyond the basic plane: a surrogate pair", "\xF0\x9F\x94\xA5", "\xF0\x9F\x94\xA5",
       u"\U0001F525"},
      // No well-formed UTF-8, so each byte is a 1252 letter:
      {"an overlong form", "\xC0\xAF", "\xC3\x80\xC2\xAF", u"\u00C0\u00AF"},
      {"a sequence cut at the end", "\xE2\x82", "\xC3\xA2\xE2\x80\x9A", u"\u00E2\u201A"},
      {"a surrogate written as UTF-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC",
       u"\u00ED\u00A0\u20AC"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(qxtools::Utf8FromPanelText(row.bytes), row.utf8);
    EXPECT_EQ(qxtools::Utf16FromPanelText(row.bytes), row.utf16);
  }
}

}  // namespace
