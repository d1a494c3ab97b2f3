// Our own private-profile (INI file) engine: the semantics of the Win32
// private-profile functions, for platforms without them. The POSIX backend
// of platform.h uses it; under Win32 it is built too, so its behaviour can be
// compared with the OS's in the same test run.
//
// A file that starts with a UTF-8 or UTF-16 byte-order mark keeps it and
// its coding; the callers' texts are Windows-1252 and are converted (see
// ini_engine.cpp). A file whose text holds a zero character is read but
// never rewritten: a change to it fails.
//
// Every call reads the file afresh, and every change rewrites the whole file
// through a temporary file beside it that is then renamed over the original:
// a failed or interrupted write leaves the old content intact. Not locked:
// callers serialise calls that touch the same file.
#pragma once

#include <cstddef>

namespace qx {
namespace ini {

// Sets, replaces or deletes: value nullptr deletes the key, key nullptr the
// whole section. Returns 1 on success (also when nothing had to change), 0
// when the file could not be read or written.
int WriteString(const char* path, const char* section, const char* key, const char* value);

// Copies the value (one pair of surrounding quotes stripped) or the default,
// cut to outSize including the terminator. Returns the length copied
// (without the terminator). Lists of key or section names (a section or key
// of nullptr, as the Win32 call offers them) are not served: an empty text
// and 0; nothing of the system asks for them.
unsigned GetString(const char* path, const char* section, const char* key, const char* defaultValue,
                   char* out, unsigned outSize);

// The value parsed as an integer as Win32 does (optional sign, 0x/0o/0b
// prefixes, digits up to the first other character, wrapping modulo 2^32);
// the default when the key is missing or its value empty.
int GetInt(const char* path, const char* section, const char* key, int defaultValue);

// Parses text as GetInt parses a value.
int ParseInt(const char* text);

// How a profile file stores its text: 8-bit in the callers' code page, or
// behind a byte-order mark UTF-8 or UTF-16 (little- or big-endian).
enum class Coding { Ansi, Utf8, Utf16Le, Utf16Be };

// The coding of a file whose content begins with `data`.
Coding CodingOf(const char* data, size_t size);

// The text of a UTF-16 file (its whole content, mark included) in UTF-8, as
// the engine parses it: without the mark, a lone surrogate as its three
// bytes. Malloc'ed and zero-terminated, *textSize without the terminator;
// null for a file of another coding, or when out of memory.
char* Utf8TextOfUtf16File(const char* data, size_t size, size_t* textSize);

// --- File access -----------------------------------------------------------

// Reads the whole file into a malloc'ed, zero-terminated buffer (*data,
// *size). A missing file gives 1 with *data nullptr; other errors 0.
// Portable (standard C I/O), in ini_engine.cpp.
int ReadWholeFile(const char* path, char** data, size_t* size);

// Replaces the file's content: writes a temporary file in the same directory
// and renames it over `path` (following a symbolic link to the real file).
// Returns 1 on success; on failure the old file is untouched. A read-only
// file is not replaced. Per platform, in ini_files_<platform>.cpp.
int ReplaceFileContent(const char* path, const char* data, size_t size);

}  // namespace ini
}  // namespace qx
