// Files and directories beyond what standard C offers. Backends:
// files_win32.cpp, files_posix.cpp.
#pragma once

#include <cstdio>

namespace qx {

bool FileExists(const char* path);

// Creates `path` for binary writing only if nothing of that name exists yet,
// in one step, so no other writer can take the name in between. Null when it
// exists or cannot be created; then *nameTaken (when given) tells the two
// apart: true when an entry of any kind holds the name (a file, a folder, a
// link that leads nowhere, a FIFO, a file this process may not open), false
// when the folder refuses the file (missing, read-only, full).
std::FILE* CreateNewFile(const char* path, bool* nameTaken = nullptr);

// Opens an existing `path` for binary appending: every write lands at the
// file's end as it is at that moment, whoever else writes to it. Never
// creates the file: null when it does not exist or cannot be opened.
std::FILE* OpenExistingForAppend(const char* path);

// Calls visit(name, context) with the name of every entry of `directory`
// except "." and "..", in the order the system lists them, until visit
// returns 0. Returns 0 when the directory cannot be read.
using DirectoryVisitor = int (*)(const char* name, void* context);
int ForEachDirectoryEntry(const char* directory, DirectoryVisitor visit, void* context);

// '\\' on Win32, '/' on POSIX.
extern const char kPathSeparator;

}  // namespace qx
