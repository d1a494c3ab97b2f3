// Texts as JSON string literals, for the tools' JSON reports.
#pragma once

#include <string>

namespace qxtools {

// A JSON string literal of `text` (quotes included). Quote and backslash are
// escaped; control characters and every byte from 0x7F up become \u00XX, so
// the literal is plain ASCII whatever the text's encoding.
std::string JsonString(const std::string& text);

}  // namespace qxtools
