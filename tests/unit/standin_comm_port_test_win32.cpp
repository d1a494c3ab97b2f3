// The stand-in's CCommPort on Win32: a port that cannot be opened says why,
// in the system's words, on the host's standard error.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "host/CCommPort.h"
#include "standin/serial/comm_port.h"
#include "tests/support/test_support.h"

namespace {

// The system's text for `code`, without its line end.
std::string SystemText(DWORD code) {
  char text[512] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, sizeof text, nullptr);
  while (length > 0 &&
         (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
    --length;
  return std::string(text, length);
}

// What the system says when `path` is opened as the port opens it.
std::string WhyNotOpened(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return "(it opened)";
  }
  return SystemText(GetLastError());
}

std::string OpenErrors(const char* name) {
  char mode[] = "96,N,8,1";
  CCommPort port(name, mode);
  ::testing::internal::CaptureStderr();
  const int opened = port.Open(0);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(opened) << name;
  return said;
}

TEST(CommPortWin32Test, APortThatCannotBeOpenedSaysWhyOnStandardError) {
  qxtest::ScratchDir dir;
  const std::string busy = "\\\\?\\" + dir.File("busy-port");
  const std::string plain = "\\\\?\\" + dir.File("plain-file");
  qxtest::WriteFile(dir.File("busy-port"), "");
  qxtest::WriteFile(dir.File("plain-file"), "not a port");
  qxhost::MapPortDevice("COM91", busy);
  qxhost::MapPortDevice("COM92", plain);
  HANDLE holder = CreateFileA(busy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);

  const std::string missingReason = WhyNotOpened("\\\\.\\COM250");
  ASSERT_FALSE(missingReason.empty());
  EXPECT_EQ(OpenErrors("COM250"), "COM250: cannot open \\\\.\\COM250: " + missingReason + "\n");
  EXPECT_EQ(OpenErrors("COM91"),
            "COM91: cannot open " + busy + ": " + SystemText(ERROR_SHARING_VIOLATION) + "\n");
  CloseHandle(holder);

  // Opens as a file, but the system refuses it the port's settings.
  const std::string notAPort = OpenErrors("COM92");
  const std::string prefix = "COM92: cannot open " + plain + ": ";
  EXPECT_EQ(notAPort.substr(0, prefix.size()), prefix);
  EXPECT_GT(notAPort.size(), prefix.size() + 1) << "no reason given";

  char badMode[] = "96,X,8,1";
  CCommPort port("COM250", badMode);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(port.Open(0));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "COM250: cannot open: the mode \"96,X,8,1\" cannot be read\n");
  qxhost::ClearPortDevices();
}

}  // namespace
