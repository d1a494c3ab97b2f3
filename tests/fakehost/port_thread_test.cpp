// PortThread on a fake host port: what it asks of the port before the
// receiver reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/thread.h"
#include "plugin/config.h"
#include "tests/fakehost/fake_host.h"
#include "tests/support/plugin_globals.h"
#include "tests/support/test_support.h"

namespace {

// The port's read time-out paces the receiver: a whole frame's ACK leaves
// one time-out after its last byte, so 100 ms instead of 10 would delay
// every ACK by 90 ms. The receiver thread stays in the fake's first Read.
TEST(PortThreadOnAFakePort, OpensThePortAndSetsItsReadTimeOutBeforeTheReceiverReads) {
  qxtest::SavedPluginGlobals saved;
  qxfake::ClearHostCalls();
  std::snprintf(g_config.Port, sizeof g_config.Port, "COM5");
  std::snprintf(g_config.Mode, sizeof g_config.Mode, "96,E,8,1");
  g_config.SendInit = 0;
  g_config.EnqIntervalSec = 1 << 30;
  g_config.WriteToLog = 0;
  static qxtest::RecordingSink sink;  // the parked thread keeps it
  qx::StartThread([](void*) { PortThread(&sink); }, nullptr, 0x20000);

  ASSERT_TRUE(qxfake::WaitForHostCall("Read 1 1", 20000));
  EXPECT_EQ(qxfake::HostCalls(),
            (std::vector<std::string>{"CCommPort COM5 96,E,8,1", "Open 0", "SetTimeOut 10",
                                      "Write 05 1 0", "Read 1 1"}));
  EXPECT_TRUE(sink.WaitForLine("Waiting for incoming data..."));
}

}  // namespace
