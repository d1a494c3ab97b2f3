// Private profiles (INI files). Win32: the OS's private-profile service
// (private_profile_win32.cpp). POSIX: the same semantics in our own engine
// (private_profile_posix.cpp over ini_engine.h). A bare file name (no directory
// part) resolves to the profile system directory, as Windows puts it into its
// Windows directory. A change to an existing file replaces it whole, so a
// process killed inside a write leaves the old file or the new one.
#pragma once

namespace qx {

// Sets, replaces or deletes (value nullptr: the key; key nullptr: the
// section). Returns 1 on success, 0 when the file could not be written.
// Thread-safe: changes are serialised.
int WritePrivateProfileString(const char* section, const char* key, const char* value,
                              const char* file);
// Copies the value (one pair of surrounding quotes stripped) or the default,
// cut to outSize including the terminator; returns the length copied.
unsigned GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* out, unsigned outSize, const char* file);
// The integer value as Windows parses it, or the default when the key is
// missing or empty.
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file);

// POSIX: where bare profile names go (default: the current directory).
// Win32: ignored; the OS decides.
void SetProfileSystemDirectory(const char* directory);

}  // namespace qx
