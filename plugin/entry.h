// The module's entry points as the host calls them.
#pragma once

#include "plugin/plugin_api.h"

class StatusSink;
class CPipeService;
class CWindow;

extern "C" {
PLUGIN_API void DllInit(StatusSink* sink, const void* recordA, const void* recordB);
PLUGIN_API int DllLoop(CPipeService* service);
PLUGIN_API void DllConfig(CWindow* hostWindow);
}

constexpr unsigned kHostRecordASize = 2760;
constexpr unsigned kHostRecordBSize = 120;
constexpr unsigned kWorkerStackBytes = 0x20000;

// Plug-in-owned copies of the two records the host hands to DllInit.
extern unsigned char HostRecordA[kHostRecordASize];
extern unsigned char HostRecordB[kHostRecordBSize];

// What the module entry handler does on process attach: fills g_paths.
void OnProcessAttach(void* module);

// Handles of the worker threads DllInit started (nullptr: not started).
struct WorkerThreads {
  void* watchdog;
  void* port;
};
extern WorkerThreads g_workerThreads;

// What DllInit starts its threads with: WatchdogThread and PortThread, each
// with the sink as argument.
void WatchdogThreadMain(void* sink);
void PortThreadMain(void* sink);
