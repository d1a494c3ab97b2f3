// The host's serial port. Read is called from one thread; Write from two,
// serialised by the caller.
#pragma once

#include "host/host_api.h"

class HOST_API CCommPort {
 public:
  // `port` is a name like "COM2"; `mode` the line settings, e.g. "96,N,8,1".
  CCommPort(const char* port, char* mode);
  ~CCommPort();

  int Open(int flags);                            // non-zero on success
  int SetTimeOut(int milliseconds);               // bounds how long one Read waits
  int Read(char* buffer, int count, int flags);   // bytes stored; <= 0: none in time
  int Write(char* buffer, int count, int flags);  // bytes sent; <= 0 on failure

 private:
  void* impl_;
};
