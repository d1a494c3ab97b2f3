// The processes that hold a device open, from /proc.
#include "standin/serial/port_holders_posix.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace qxhost {

// Finds a device's holders by matching its resolved path against the descriptor links of each
// other process under /proc; PortHoldersText joins them for a message.
std::vector<std::string> PortHolders(const std::string& device) {
  namespace fs = std::filesystem;
  std::vector<std::string> holders;
  std::error_code ec;
  // The fd links show resolved paths, so a symlink to the device has to be resolved first to
  // match.
  fs::path target = fs::canonical(device, ec);
  if (ec) return holders;
  const std::string self = std::to_string(::getpid());
  for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
    const std::string pid = proc->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    // Kept apart from ec, so a process that has ended or whose fd directory is unreadable is
    // skipped without ending the outer walk.
    std::error_code fdError;
    for (fs::directory_iterator fd(proc->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
         fd.increment(fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd->path(), linkError) != target || linkError) continue;
      std::ifstream comm(proc->path() / "comm");
      std::string name;
      std::getline(comm, name);
      holders.push_back(pid + " (" + name + ")");
      // One entry per process, however many descriptors it has on the device.
      break;
    }
  }
  return holders;
}

std::string PortHoldersText(const std::string& device) {
  std::string list;
  for (const std::string& holder : PortHolders(device)) list += (list.empty() ? "" : ", ") + holder;
  // HeldWhy tests for the empty text to leave out its "; ".
  return list.empty() ? "" : "process " + list;
}

}  // namespace qxhost
