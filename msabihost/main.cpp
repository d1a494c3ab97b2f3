// qxhost-msabi: the stand-in host's core, built in the Microsoft C++ ABI
// like the product module, so that the module binds a host whose classes a
// Microsoft-ABI compiler laid out. Loads the plug-in, calls DllInit, serves
// the pipe through DllLoop on a thread of its own, prints every status line,
// and runs until Ctrl+C, the main window's close box or --seconds N.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/CPipeService.h"
#include "host/CWindow.h"
#include "host/StatusSink.h"
#include "platform/platform.h"
#include "standin/pipe/overlapped_win32.h"
#include "standin/program/console.h"
#include "standin/program/message_loop_win32.h"
#include "standin/program/module_abi.h"
#include "standin/program/status_output.h"

namespace {

constexpr const char* kProgram = "qxhost-msabi";
// The main window is titled as the module this program is to the plug-in.
constexpr const char* kMainWindowTitle = "Viroror";
constexpr unsigned kRecordASize = 2760;
constexpr unsigned kRecordBSize = 120;
constexpr unsigned kPipeThreadStack = 256 * 1024;

using DllInitFn = void (*)(StatusSink*, const void*, const void*);
using DllLoopFn = int (*)(CPipeService*);
using DllConfigFn = void (*)(CWindow*);

struct Options {
  const char* plugin = nullptr;
  const char* pipe = "QXPANELLINK";
  double seconds = 0;  // 0: no limit
  bool config = false;
};

// The two host records handed to DllInit; this host has nothing in them.
unsigned char g_recordA[kRecordASize];
unsigned char g_recordB[kRecordBSize];
HANDLE g_endEvent = nullptr;
DllLoopFn g_loop = nullptr;

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "Usage: %s [--pipe NAME] [--seconds N] [--config] PLUGIN\n"
               "Loads the plug-in PLUGIN in the Microsoft C++ ABI, works in the current "
               "directory, calls DllInit, serves the pipe through DllLoop, and runs until "
               "Ctrl+C (exit 0).\n"
               "  --pipe NAME    name of the pipe served (default QXPANELLINK)\n"
               "  --seconds N    end after N seconds (exit 0)\n"
               "  --config       open the settings dialog (DllConfig) at start\n",
               kProgram);
}

int UsageError(const char* what, const char* arg) {
  std::fprintf(stderr, "%s: %s%s\nUsage: %s [options] PLUGIN (--help lists the options)\n",
               kProgram, what, arg, kProgram);
  return 2;
}

// "--name VALUE" or "--name=VALUE": the value, advancing *i; nullptr if not this option.
const char* OptionValue(int argc, char** argv, int* i, const char* name, bool* missing) {
  size_t size = std::strlen(name);
  const char* arg = argv[*i];
  if (std::strncmp(arg, name, size) != 0) return nullptr;
  if (arg[size] == '=') return arg + size + 1;
  if (arg[size] != '\0') return nullptr;
  if (*i + 1 >= argc) {
    *missing = true;
    return nullptr;
  }
  return argv[++*i];
}

// Returns -1 when the options are good, else the exit code.
int ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    bool missing = false;
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      PrintUsage(stdout);
      return 0;
    }
    if (std::strcmp(arg, "--config") == 0) {
      options->config = true;
    } else if (const char* pipe = OptionValue(argc, argv, &i, "--pipe", &missing)) {
      if (!*pipe) return UsageError("--pipe needs a name", "");
      options->pipe = pipe;
    } else if (const char* seconds = OptionValue(argc, argv, &i, "--seconds", &missing)) {
      char* end = nullptr;
      double value = std::strtod(seconds, &end);
      if (end == seconds || *end || !(value > 0)) {
        return UsageError("--seconds: not a positive number: ", seconds);
      }
      options->seconds = value;
    } else if (missing) {
      return UsageError("option needs a value: ", arg);
    } else if (arg[0] == '-' && arg[1]) {
      return UsageError("unknown option ", arg);
    } else if (options->plugin) {
      return UsageError("more than one PLUGIN: ", arg);
    } else {
      options->plugin = arg;
    }
  }
  if (!options->plugin) return UsageError("PLUGIN is required", "");
  return -1;
}

BOOL WINAPI OnConsoleControl(DWORD) {
  SetEvent(g_endEvent);
  return TRUE;
}

// Serves the pipe: DllLoop is called when a client has connected (the
// plug-in's DllLoop then finds it at once), one call per client.
void ServePipe(void* raw) {
  auto* service = static_cast<CPipeService*>(raw);
  while (service->AwaitClient()) g_loop(service);
}

[[noreturn]] void EndProcess(int code) {
  qxhost::FlushOutputForEnd();
  ExitProcess(static_cast<UINT>(code));
}

void RunUntilEnd(const Options& options, DllConfigFn config) {
  qxhost::RunMainWindowUntilEnd({kProgram, kMainWindowTitle, options.plugin, config, options.config,
                                 g_endEvent, options.seconds});
}

void PrintLoadError(const char* plugin, DWORD code) {
  char text[512];
  qxhost::FormatErrorText(code, text, sizeof text);
  std::fprintf(stderr, "%s: cannot load the plug-in %s: %s\n", kProgram, plugin, text);
}

// The full path of the file the system took.
const char* LoadedFile(HMODULE module, const char* plugin) {
  static char file[1024];
  DWORD size = GetModuleFileNameA(module, file, sizeof file);
  return size > 0 && size < sizeof file ? file : plugin;
}

template <typename Fn>
Fn Entry(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int code = ParseOptions(argc, argv, &options);
  if (code >= 0) return code;

  // Lines end in LF exactly as the plug-in's texts do, as in the stand-in.
  qxhost::UseBinaryOutput();
  // msvcrt buffers stderr when it is no console; the host's reasons belong
  // beside the status lines they explain, so they go out at once.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  g_endEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);

  HMODULE module = LoadLibraryA(options.plugin);
  if (!module) {
    PrintLoadError(options.plugin, GetLastError());
    EndProcess(1);
  }
  auto init = Entry<DllInitFn>(module, "DllInit");
  g_loop = Entry<DllLoopFn>(module, "DllLoop");
  auto config = Entry<DllConfigFn>(module, "DllConfig");
  if (!init) {
    std::fprintf(stderr, "%s: cannot load the plug-in %s: it exports no DllInit\n", kProgram,
                 options.plugin);
    EndProcess(1);
  }
  qxhost::PrintLoadedPlugin(kProgram, LoadedFile(module, options.plugin));

  static CPipeService* service = new CPipeService(options.pipe);
  if (!service->IsListening()) EndProcess(1);
  static StatusSink sink;
  init(&sink, g_recordA, g_recordB);
  if (g_loop) {
    qx::StartThread(ServePipe, service, kPipeThreadStack);
  } else {
    std::fprintf(stderr, "%s: the plug-in has no DllLoop; the pipe is not served\n", kProgram);
  }
  RunUntilEnd(options, config);
  EndProcess(0);
}
