// What the delivery asks of the file system: the stamp search's calls and
// the message profile writes, in one table so that tests can put recorders
// (or refusals) in their place.
#pragma once

#include <cstdio>

#include "platform/files.h"

// Defaults: qx::CreateNewFile, qx::ForEachDirectoryEntry,
// qx::WritePrivateProfileString.
struct DeliveryFiles {
  std::FILE* (*createNew)(const char* path, bool* nameTaken);
  int (*forEachEntry)(const char* directory, qx::DirectoryVisitor visit, void* context);
  int (*writeProfile)(const char* section, const char* key, const char* value, const char* file);
};
extern DeliveryFiles g_deliveryFiles;
