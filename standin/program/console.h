// Standard output written byte for byte: Win32 would turn LF into CR LF in
// text mode; the host and its tools print the same bytes in both flavours.
#pragma once

namespace qxhost {

void UseBinaryOutput();  // stdout and stderr

}  // namespace qxhost
