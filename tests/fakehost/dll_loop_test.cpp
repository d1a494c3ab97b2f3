// DllLoop on a fake pipe service: every call it makes on the service and its
// pipe, in order, on each of its three paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/CPipeService.h"
#include "plugin/entry.h"
#include "tests/fakehost/fake_host.h"

namespace {

TEST(DllLoopOnAFakePipeService, AnswersEveryRequestAndWaitsUpToFiveSecondsForTheClientToLeave) {
  struct Case {
    const char* what;
    qxfake::PipeAnswers answers;
    std::vector<std::string> calls;
    int result;
  } cases[] = {
      {"a client",
       {1, 1, "status\r\n", 7},
       {"Show Ready.", "WaitForConn", "IsConnected", "Show Connect.", "ReadString 1",
        "Show Bad request !", "WriteString ERROR: unknown request", "WaitForDisconn 5000",
        "Show Disconnecting pipe.", "Disconnect"},
       7},
      {"no client", {0, 0, "", 7}, {"Show Ready.", "WaitForConn"}, 0},
      {"a connection that is none",
       {1, 0, "", 7},
       {"Show Ready.", "WaitForConn", "IsConnected", "Show Invalid pipe-connection !",
        "Show Disconnecting pipe.", "Disconnect"},
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qxfake::SetPipeAnswers(c.answers);
    qxfake::ClearHostCalls();
    CPipeService service;
    EXPECT_EQ(DllLoop(&service), c.result);
    EXPECT_EQ(qxfake::HostCalls(), c.calls);
  }
}

}  // namespace
