// The host's pipe service and its named pipe, served by DllLoop.
#pragma once

#include "host/host_api.h"

class HOST_API CNamedPipe {
 public:
  CNamedPipe();
  ~CNamedPipe();
  int IsConnected();
  // Reads one request line into `buffer`; the host never stores more than
  // 1,024 bytes including the terminator.
  int ReadString(char* buffer, int flags);
  int WriteString(char* text);
  int Disconnect();

 protected:
  void* impl_;
};

class HOST_API CPipeService {
 public:
  CPipeService();
  virtual int Show(const char* text);
  CNamedPipe* Pipe();
  int WaitForConn();  // non-zero once a client is connected
  int WaitForDisconn(int milliseconds);

 protected:
  void* impl_;

 public:
  // Host-only; the plug-in never uses these. The default constructor serves
  // the pipe "QXPANELLINK".
  explicit CPipeService(const char* name);
  ~CPipeService();
  int IsListening();  // non-zero when clients can connect
};
