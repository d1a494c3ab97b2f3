// The host's start-up sequence, the same for both flavours.
#include "standin/program/host_program.h"

#include <cstdio>

#include "host/CPipeService.h"
#include "host/StatusSink.h"
#include "standin/pipe/pipe_server.h"
#include "standin/program/module_abi.h"
#include "standin/program/status_output.h"
#include "standin/serial/comm_port.h"

namespace qxhost {

namespace {

// Brings the host up in a fixed order and then waits on the calling thread for the end. Port
// mappings and platform set-up precede loading the plug-in, the pipe must be listening before init
// receives the sink and the two zero-filled records, and the server starts only after init has
// returned.
constexpr unsigned kRecordASize = 2760;
constexpr unsigned kRecordBSize = 120;

// The two host records handed to DllInit; the stand-in has nothing in them.
unsigned char g_recordA[kRecordASize];
unsigned char g_recordB[kRecordBSize];

}  // namespace

void RunHost(const HostOptions& options) {
  SetStatusTimestamps(options.timestamps);
  for (const auto& port : options.ports) MapPortDevice(port.first, port.second);
  PreparePlatform(options);

  PluginEntries entries;
  std::string error;
  if (!LoadPlugin(options.plugin, &entries, &error)) {
    std::fprintf(stderr, "%s: cannot load the plug-in %s: %s\n", kHostProgramName,
                 options.plugin.c_str(), error.c_str());
    EndProcess(1);
  }
  PrintLoadedPlugin(kHostProgramName, entries.file.c_str());
  int exitCode = 0;
  if (options.config && RunConfigFirst(entries, &exitCode)) EndProcess(exitCode);

  static CPipeService* service = new CPipeService(options.pipe.c_str());
  if (!service->IsListening()) EndProcess(1);
  static StatusSink sink;
  entries.init(&sink, g_recordA, g_recordB);
  if (entries.loop) {
    static PipeServer* server = new PipeServer(entries.loop, service);
    server->Start();
  } else {
    std::fprintf(stderr, "%s: the plug-in has no DllLoop; the pipe is not served\n",
                 kHostProgramName);
  }
  RunUntilEnd(options, entries);
  service->EndService();  // the process ends without destructors
  EndProcess(0);
}

}  // namespace qxhost
