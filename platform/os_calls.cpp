// The table of replaceable OS calls with the platform layer's functions.
#include "platform/os_calls.h"

#include "platform/clock.h"
#include "platform/private_profile.h"

namespace qx {

OsCalls g_osCalls = {
    {StartThread},
    {StartProcess},
    {CreateNewFile},
    {ForEachDirectoryEntry},
    {WritePrivateProfileString},
    {SystemEpochSeconds},
};

// The same functions as above, entry by entry.
void RestoreOsCalls() {
  g_osCalls.startThread = StartThread;
  g_osCalls.startProcess = StartProcess;
  g_osCalls.createNewFile = CreateNewFile;
  g_osCalls.forEachDirectoryEntry = ForEachDirectoryEntry;
  g_osCalls.writePrivateProfileString = WritePrivateProfileString;
  g_osCalls.epochSeconds = SystemEpochSeconds;
}

}  // namespace qx
