// The host's status output, handed to DllInit. Show may be called from any
// plug-in thread at any time; the host serialises the lines.
#pragma once

#include "host/host_api.h"

class HOST_API StatusSink {
 public:
  StatusSink();
  // Displays one 8-bit, zero-terminated text as a status or event line.
  virtual int Show(const char* text);

 protected:
  void* impl_;
};
