// Private profiles (INI files). Win32: the OS's private-profile API
// (platform_win32.cpp). POSIX: the same semantics in our own engine
// (platform_posix.cpp over ini_engine.h). A bare file name (no directory
// part) resolves to the profile system directory, as Windows puts it into its
// Windows directory.
#pragma once

namespace qx {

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
