// The host's pipe service over several pipe instances.
#include "standin/pipe/pipe_server.h"

#include <chrono>
#include <thread>

#include "host/CPipeService.h"
#include "standin/pipe/pipe_support.h"

namespace qxhost {

void PipeServer::Start() {
  std::lock_guard<std::mutex> guard(lock_);
  StartInstance(first_);
}

int PipeServer::Instances() {
  std::lock_guard<std::mutex> guard(lock_);
  return instances_;
}

void PipeServer::StartInstance(CPipeService* instance) {
  ++instances_;
  ++waiting_;
  std::thread(&PipeServer::Serve, this, instance).detach();
}

void PipeServer::KeepOneWaiting() {
  if (waiting_ > 0 || instances_ >= kPipeInstances || refused_) return;
  CPipeService* next = new CPipeService(first_);
  if (!next->IsListening()) {
    refused_ = next;  // the reason is printed; serve on with the instances there are
    return;
  }
  StartInstance(next);
}

void PipeServer::Serve(CPipeService* instance) {
  for (;;) {
    if (!instance->AwaitClient()) {
      std::this_thread::sleep_for(std::chrono::seconds(1));  // cannot listen: do not spin
      continue;
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      --waiting_;
      KeepOneWaiting();
    }
    loop_(instance);
    std::lock_guard<std::mutex> guard(lock_);
    ++waiting_;
  }
}

}  // namespace qxhost
