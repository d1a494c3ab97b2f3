// The host's pipe service: the plug-in's DllLoop on a host thread per pipe
// instance, called once its instance has a client. One instance always waits
// for the next client; when it takes one, another instance is opened (up to
// kPipeInstances), so clients that hold an instance, such as ones that send
// nothing, do not keep the others waiting.
#pragma once

#include <mutex>

class CPipeService;

namespace qxhost {

using PipeLoopFn = int (*)(CPipeService*);

class PipeServer {
 public:
  // `first` is the pipe's first instance, listening; it is never destroyed.
  PipeServer(PipeLoopFn loop, CPipeService* first) : loop_(loop), first_(first) {}
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // Starts serving on a thread of the first instance. The server must live
  // until the process ends.
  void Start();
  // Instances opened so far. Thread-safe.
  int Instances();

 private:
  void Serve(CPipeService* instance);
  // An instance took a client: opens another one when none waits. The lock is held.
  void KeepOneWaiting();
  void StartInstance(CPipeService* instance);  // the lock is held

  PipeLoopFn loop_;
  CPipeService* first_;
  std::mutex lock_;
  int instances_ = 0;
  int waiting_ = 0;                  // instances without a client
  CPipeService* refused_ = nullptr;  // an instance the OS did not open: no more tries
};

}  // namespace qxhost
