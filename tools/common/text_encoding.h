// The panel's letters: panel texts, and every text of the profile and the
// traffic log, are 8-bit Windows-1252. The tools turn them into what a
// console takes (UTF-8 on a Linux terminal, UTF-16 for the Windows console).
#pragma once

#include <string>

namespace qxtools {

// The Unicode code point of one Windows-1252 byte; the five bytes the code
// page leaves unassigned (81, 8D, 8F, 90, 9D) give U+FFFD, the replacement
// character, so they show as unknown instead of as an invisible control.
char32_t CodePointOf1252(unsigned char byte);

// `text` as UTF-8. ASCII stays; a well-formed UTF-8 sequence stays too (a
// folder name of a Linux machine beside the panel's texts); every other byte
// from 0x80 up is a Windows-1252 character.
std::string Utf8FromPanelText(const std::string& text);

// The same code points as UTF-16, for the Windows console's wide output.
std::u16string Utf16FromPanelText(const std::string& text);

}  // namespace qxtools
