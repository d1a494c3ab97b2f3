// A host file object; the plug-in keeps one for the lifetime of the module.
#pragma once

#include "host/host_api.h"

class HOST_API CDosFile {
 public:
  explicit CDosFile(const char* path);
  ~CDosFile();

 private:
  char path_[260];
};
