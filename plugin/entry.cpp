// DllInit and DllLoop, and the module-level objects built at load.
#include "plugin/entry.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "host/CDosFile.h"
#include "host/CPipeService.h"
#include "host/CUserProfile.h"
#include "host/StatusSink.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/os_calls.h"
#include "plugin/config.h"
#include "plugin/paths.h"
#include "watchdog/watchdog.h"

// Connects the host to the plug-in's worker threads and pipe. OnProcessAttach fills g_paths at
// load, and DllInit depends on it for the profile's path. DllInit then copies the host's records
// and loads g_config before it starts the threads that use them. DllLoop handles one pipe
// connection per call.
unsigned char HostRecordA[kHostRecordASize];
unsigned char HostRecordB[kHostRecordBSize];
WorkerThreads g_workerThreads;

// The static buffer outlives the call, so the returned pointer stays valid.
static const char* DosFilePath() {
  static char path[16];
  std::snprintf(path, sizeof path, ".%cQXTINI.DBF", qx::kPathSeparator);
  return path;
}

// The host's file object, kept for the module's lifetime.
static CDosFile g_dosFile(DosFilePath());

void OnProcessAttach(void* module) {
  char fileName[300];
  if (!qx::ModuleFileName(module, fileName, sizeof fileName)) fileName[0] = '\0';
  BuildPluginPaths(fileName, qx::LocalNow(), g_paths);
}

void WatchdogThreadMain(void* sink) { WatchdogThread(static_cast<StatusSink*>(sink)); }
void PortThreadMain(void* sink) { PortThread(static_cast<StatusSink*>(sink)); }

// The host must supply at least 2760 and 120 readable bytes. The sink goes to the threads, so it
// must outlive them.
extern "C" void DllInit(StatusSink* sink, const void* recordA, const void* recordB) {
  CUserProfile profile(g_paths.IniPath, 0);
  std::memcpy(HostRecordA, recordA, sizeof HostRecordA);
  std::memcpy(HostRecordB, recordB, sizeof HostRecordB);
  // If the profile does not open, WatchDogActive keeps its initial 0 and just the port thread
  // starts.
  if (LoadPluginConfig(profile, g_config)) ReloadWatchdogCountdown();
  // Through the table, so that tests see the starts without running them.
  const auto startThread = qx::g_osCalls.startThread.load();
  if (g_config.WatchDogActive)
    g_workerThreads.watchdog = startThread(WatchdogThreadMain, sink, kWorkerStackBytes);
  g_workerThreads.port = startThread(PortThreadMain, sink, kWorkerStackBytes);
}

// Returns 0 when no client connects, otherwise the result of Disconnect.
extern "C" int DllLoop(CPipeService* service) {
  service->Show("Ready.");
  if (!service->WaitForConn()) return 0;
  CNamedPipe* pipe = service->Pipe();
  if (pipe->IsConnected()) {
    service->Show("Connect.");
    char request[1024];
    std::memset(request, 0, sizeof request);
    pipe->ReadString(request, 1);
    request[sizeof request - 1] = '\0';
    // Cuts the request at its first CR or LF.
    request[std::strcspn(request, "\r\n")] = '\0';
    service->Show("Bad request !");
    char answer[] = "ERROR: unknown request";
    pipe->WriteString(answer);
    service->WaitForDisconn(5000);
  } else {
    service->Show("Invalid pipe-connection !");
  }
  service->Show("Disconnecting pipe.");
  return pipe->Disconnect();
}
