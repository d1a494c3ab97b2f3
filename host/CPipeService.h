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
  // Another instance of `first`'s pipe, so that several clients are served
  // at once (at most qxhost::kPipeInstances in all). POSIX: it shares
  // first's socket, which must outlive it.
  explicit CPipeService(CPipeService* first);
  ~CPipeService();
  int IsListening();  // non-zero when clients can connect
  // Waits, without a time limit, until a client is connected to this
  // instance; 0 when it is not listening.
  int AwaitClient();
  // At the host's end: no client can connect any more. POSIX: removes the
  // socket file, when it is still this service's.
  void EndService();
};
