// Reading a log file on Windows: opened with every sharing right, so the
// plug-in's appends and a replacement of the file are never refused while
// it is open; the file index tells a replaced file.
#include <windows.h>

#include "tools/qxlog/log_tail.h"

namespace qxlog {

bool ReadFileFrom(const std::string& path, uint64_t offset, size_t maxBytes, std::string* bytes,
                  FileIdentity* identity, uint64_t* size) {
  bytes->clear();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) {
    CloseHandle(file);
    return false;
  }
  identity->volume = info.dwVolumeSerialNumber;
  identity->index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  *size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (*size > offset && SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
    bytes->resize(static_cast<size_t>(*size - offset < maxBytes ? *size - offset : maxBytes));
    DWORD n = 0;
    if (!ReadFile(file, &(*bytes)[0], static_cast<DWORD>(bytes->size()), &n, nullptr)) n = 0;
    bytes->resize(n);
  }
  CloseHandle(file);
  return true;
}

}  // namespace qxlog
