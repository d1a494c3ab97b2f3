// The stand-in's pipe service as DllLoop uses it, against real clients:
// silent, over-long and vanishing ones included.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/CPipeService.h"
#include "platform/files.h"
#include "standin/pipe/pipe_client.h"
#include "standin/pipe/pipe_support.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string UniquePipeName() {
  static std::atomic<int> counter{0};
  return "qxtest-" + std::to_string(Clock::now().time_since_epoch().count() % 1000000007) + "-" +
         std::to_string(counter++);
}

// A service that keeps its status lines to itself.
class QuietService final : public CPipeService {
 public:
  explicit QuietService(const std::string& name) : CPipeService(name.c_str()) {}
  explicit QuietService(CPipeService* first) : CPipeService(first) {}
  int Show(const char*) override { return 1; }
};

class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.IsListening()); }

  // Connects a client and lets the service take it.
  void Connect(qxhost::PipeClient& client) {
    ASSERT_TRUE(client.Connect(name_, 5000)) << client.error();
    ASSERT_TRUE(service_.WaitForConn());
    ASSERT_TRUE(service_.Pipe()->IsConnected());
  }

  std::string name_ = UniquePipeName();
  QuietService service_{name_};
  char answer_[32] = "ERROR: unknown request";
};

TEST_F(PipeTest, WaitForConnGivesUpWhenNoClientComes) {
  EXPECT_EQ(service_.WaitForConn(), 0);
  EXPECT_FALSE(service_.Pipe()->IsConnected());
}

TEST_F(PipeTest, AClientThatSendsNothingStillGetsTheAnswer) {
  qxhost::PipeClient client;
  Connect(client);
  char request[1024];
  EXPECT_EQ(service_.Pipe()->ReadString(request, 1), 0);  // after the idle time-out
  EXPECT_STREQ(request, "");
  EXPECT_TRUE(service_.Pipe()->WriteString(answer_));
  std::string line;
  ASSERT_TRUE(client.ReceiveLine(&line, 10000)) << client.error();
  EXPECT_EQ(line, "ERROR: unknown request");
  client.Close();
  EXPECT_TRUE(service_.WaitForDisconn(10000));
  EXPECT_TRUE(service_.Pipe()->Disconnect());
  EXPECT_FALSE(service_.Pipe()->IsConnected());
}

// One request is one line: up to the first CR or LF, or what came before
// the client went quiet.
struct RequestRow {
  const char* what;
  const char* sent;
  const char* stored;
};

const RequestRow kRequests[] = {
    {"a line ended by CR LF", "status\r\n", "status"},
    {"a line ended by LF", "status\n", "status"},
    {"the second line is not read", "first\r\nsecond\r\n", "first"},
    {"a line ended by CR alone", "one\rtwo", "one"},
    {"a line without its end", "unfinished", "unfinished"},
    {"an empty line", "\r\n", ""},
};

TEST_F(PipeTest, ARequestIsTheFirstLineTheClientSends) {
  for (const RequestRow& row : kRequests) {
    qxhost::PipeClient client;
    Connect(client);
    ASSERT_TRUE(client.Send(row.sent)) << row.what;
    char request[1024];
    service_.Pipe()->ReadString(request, 1);
    EXPECT_STREQ(request, row.stored) << row.what;
    EXPECT_TRUE(service_.Pipe()->WriteString(answer_)) << row.what;
    std::string line;
    EXPECT_TRUE(client.ReceiveLine(&line, 10000)) << row.what;
    EXPECT_EQ(line, "ERROR: unknown request") << row.what;
    client.Close();
    EXPECT_TRUE(service_.WaitForDisconn(10000)) << row.what;
    service_.Pipe()->Disconnect();
  }
}

TEST_F(PipeTest, AnOverlongRequestIsCutAt1023BytesAndTheRestIsDiscarded) {
  qxhost::PipeClient client;
  Connect(client);
  std::string request(5000, 'a');
  request[1022] = 'b';  // the last byte kept
  request[1023] = 'c';  // the first byte dropped
  std::thread sender([&] { client.Send(request + "\r\n"); });
  char buffer[1024 + 64];
  std::memset(buffer, '#', sizeof buffer);
  int stored = service_.Pipe()->ReadString(buffer, 1);
  sender.join();
  EXPECT_EQ(stored, 1023);
  EXPECT_EQ(std::strlen(buffer), 1023u);
  EXPECT_EQ(buffer[1022], 'b');
  for (size_t i = 1024; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << "byte " << i;
  EXPECT_TRUE(service_.Pipe()->WriteString(answer_));
  std::string line;
  EXPECT_TRUE(client.ReceiveLine(&line, 10000));
  EXPECT_EQ(line, "ERROR: unknown request");
}

TEST_F(PipeTest, AClientThatVanishesAtOnceDoesNoHarmAndTheNextIsServed) {
  {
    qxhost::PipeClient vanishing;
    Connect(vanishing);
  }  // closed before the service reads or writes anything
  char request[1024];
  EXPECT_EQ(service_.Pipe()->ReadString(request, 1), 0);
  service_.Pipe()->WriteString(answer_);  // may fail; must not end the process
  EXPECT_TRUE(service_.WaitForDisconn(10000));
  EXPECT_TRUE(service_.Pipe()->Disconnect());

  std::string answer, error;
  std::thread next([&] { qxhost::PipeRequest(name_, "next", 10000, &answer, &error); });
  ASSERT_TRUE(service_.WaitForConn());
  service_.Pipe()->ReadString(request, 1);
  EXPECT_STREQ(request, "next");
  service_.Pipe()->WriteString(answer_);
  service_.WaitForDisconn(10000);
  service_.Pipe()->Disconnect();
  next.join();
  EXPECT_EQ(answer, "ERROR: unknown request") << error;
}

TEST_F(PipeTest, WaitForDisconnReturnsZeroWhileTheClientStays) {
  qxhost::PipeClient client;
  Connect(client);
  EXPECT_EQ(service_.WaitForDisconn(100), 0);
  EXPECT_TRUE(service_.Pipe()->IsConnected());
  EXPECT_TRUE(service_.Pipe()->Disconnect());
  EXPECT_TRUE(client.WaitClosed(10000));  // the client sees the service close
}

TEST_F(PipeTest, ANameIsServedByOneServiceAtATime) {
  {
    QuietService second(name_);
    EXPECT_FALSE(second.IsListening());
    EXPECT_FALSE(second.WaitForConn());
  }
  // The refused second service did not take the name from the first. (Its
  // check may have left a vanished client to serve first.)
  std::string answer, error;
  std::thread client([&] { qxhost::PipeRequest(name_, "x", 10000, &answer, &error); });
  char request[1024] = "";
  for (int cycle = 0; cycle < 3 && std::strcmp(request, "x") != 0; ++cycle) {
    if (!service_.WaitForConn()) continue;
    service_.Pipe()->ReadString(request, 1);
    service_.Pipe()->WriteString(answer_);
    service_.WaitForDisconn(10000);
    service_.Pipe()->Disconnect();
  }
  client.join();
  EXPECT_EQ(answer, "ERROR: unknown request") << error;
}

// A second instance of the pipe takes the next client while the first still
// holds its own, and each answers its own client.
TEST_F(PipeTest, ASecondInstanceServesTheNextClientWhileTheFirstHoldsOne) {
  QuietService second(&service_);
  ASSERT_TRUE(second.IsListening());
  qxhost::PipeClient held;
  ASSERT_TRUE(held.Connect(name_, 5000)) << held.error();
  ASSERT_TRUE(service_.AwaitClient());
  std::string answer, error;
  std::thread next([&] { qxhost::PipeRequest(name_, "next", 10000, &answer, &error); });
  ASSERT_TRUE(second.AwaitClient());
  char request[1024];
  second.Pipe()->ReadString(request, 1);
  EXPECT_STREQ(request, "next");
  EXPECT_TRUE(second.Pipe()->WriteString(answer_));
  second.WaitForDisconn(10000);
  second.Pipe()->Disconnect();
  next.join();
  EXPECT_EQ(answer, "ERROR: unknown request") << error;
  // The first instance's client was kept all along and is answered now.
  EXPECT_TRUE(service_.Pipe()->IsConnected());
  EXPECT_TRUE(service_.Pipe()->WriteString(answer_));
  std::string line;
  EXPECT_TRUE(held.ReceiveLine(&line, 10000)) << held.error();
  EXPECT_EQ(line, "ERROR: unknown request");
  service_.Pipe()->Disconnect();
}

// The claim of a pipe's name is tried again while another host may still
// hold it, and only then.
TEST(PipeClaimTest, AHeldNameIsTriedAgainUntilItIsTaken) {
  using qxhost::Claim;
  struct Script {
    std::vector<Claim> answers;
    size_t calls = 0;
  };
  const struct {
    const char* what;
    std::vector<Claim> answers;
    Claim result;
    size_t calls;
  } cases[] = {
      {"free at once", {Claim::Taken}, Claim::Taken, 1},
      {"held by a host whose end the OS has not noticed yet",
       {Claim::Held, Claim::Held, Claim::Taken},
       Claim::Taken,
       3},
      {"another failure is not tried again", {Claim::Failed, Claim::Taken}, Claim::Failed, 1},
  };
  for (const auto& c : cases) {
    Script script{c.answers};
    const Claim result = qxhost::ClaimPipeName(
        [](void* raw) {
          Script& s = *static_cast<Script*>(raw);
          return s.answers[s.calls++];
        },
        &script);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(script.calls, c.calls) << c.what;
  }
}

// Win32: a host started while its predecessor still holds the name (killed,
// and its end not yet noticed) takes the name once the predecessor is gone.
// Natively a socket that listens belongs to a live host and is refused.
TEST(PipeClaimTest, UnderWin32ANameIsTakenOnceItsPredecessorIsGone) {
  if (qx::kPathSeparator != '\\') GTEST_SKIP() << "natively a killed host holds no name";
  const std::string name = UniquePipeName();
  auto* predecessor = new QuietService(name);
  ASSERT_TRUE(predecessor->IsListening());
  // The next host lives on a thread of its own (its waits for a client end
  // with the thread that began them).
  std::atomic<bool> listening{false}, served{false};
  std::thread next([&] {
    QuietService service(name);
    listening = service.IsListening() != 0;
    for (int i = 0; listening && i < 20 && !served; ++i) served = service.WaitForConn() != 0;
  });
  // The predecessor's end comes while the next host tries to claim the name.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  delete predecessor;
  const auto bound = Clock::now() + std::chrono::seconds(20);
  while (!listening && Clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(listening) << "the name was not taken after the predecessor had gone";
  qxhost::PipeClient client;
  EXPECT_TRUE(listening && client.Connect(name, 10000)) << client.error();
  next.join();
  EXPECT_TRUE(served);
}

TEST(PipeNameTest, ANameWithAPathSeparatorIsNotServed) {
  QuietService slash("a/b");
  EXPECT_FALSE(slash.IsListening());
  QuietService backslash("a\\b");
  EXPECT_FALSE(backslash.IsListening());
}

TEST(PipeClientTest, ConnectingToANameNoServiceServesFails) {
  qxhost::PipeClient client;
  EXPECT_FALSE(client.Connect(UniquePipeName(), 200));
  std::string answer, error;
  EXPECT_EQ(qxhost::PipeRequest(UniquePipeName(), "x", 200, &answer, &error), 1);
  EXPECT_FALSE(error.empty());
}

}  // namespace
