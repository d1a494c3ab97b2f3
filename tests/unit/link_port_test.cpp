// SendInitFrame and the port-write lock, and PortThread on a port that does
// not open (on one that opens: tests/fakehost/port_thread_test.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "link/link.h"
#include "link/receiver.h"
#include "platform/thread.h"
#include "plugin/config.h"
#include "tests/support/plugin_globals.h"
#include "tests/support/scripted_port.h"
#include "tests/support/test_support.h"

namespace {

// Held as a vector so that a slice of the written bytes can be compared with it by value.
const std::vector<unsigned char> kInitFrame(InitFrame, InitFrame + kInitFrameSize);

// Uninstalls whatever a test installed.
class SendInitFrameTest : public ::testing::Test {
 protected:
  // Runs after the test body's locals are gone, the ScriptedPort among them, so the link doesn't
  // carry a dead port into the next test.
  ~SendInitFrameTest() override { InstallLinkPort(nullptr); }
};

TEST_F(SendInitFrameTest, WritesTheFourteenBytesInOrderToTheInstalledPort) {
  qxtest::ScriptedPort port;
  InstallLinkPort(port.port());
  SendInitFrame();
  EXPECT_EQ(qxtest::HexText(port.Written().data(), port.Written().size()),
            "02 0C 0A BE 11 00 00 80 00 00 00 01 03 2B");
}

TEST_F(SendInitFrameTest, DoesNothingWhileNoPortIsInstalled) {
  qxtest::ScriptedPort port;
  InstallLinkPort(port.port());
  // Installing a port first and then removing it shows that the removal takes effect: the old port
  // must get nothing more.
  InstallLinkPort(nullptr);
  SendInitFrame();  // as the watchdog may, before the port exists
  EXPECT_TRUE(port.Written().empty());
}

// The watchdog's InitFrames and the receiver's ACKs share the port: no ACK
// may land inside a frame.
TEST_F(SendInitFrameTest, NeverInterleavesWithTheReceiversWrites) {
  constexpr int kRounds = 300;
  qxtest::SavedPluginGlobals saved;
  std::memset(&g_config, 0, sizeof g_config);
  // An interval of 0, as the memset leaves it, would poll on every pass, and the walk below
  // accepts only ACKs and InitFrames, no ENQ.
  g_config.EnqIntervalSec = 1 << 30;
  qxtest::ScriptedPort port;
  // LEN 0 still takes one further byte, so these three bytes are a complete frame and earn one
  // ACK.
  for (int i = 0; i < kRounds; ++i) port.Feed("02 00 00");
  InstallLinkPort(port.port());

  std::thread receiverThread([&] {
    Receiver receiver;
    InitReceiver(
        receiver, port.port(), [](const char*, StatusSink*) { return 1; }, nullptr);
    while (!port.Consumed()) ReceiverPass(receiver);
  });
  for (int i = 0; i < kRounds; ++i) SendInitFrame();
  receiverThread.join();

  std::vector<unsigned char> written = port.Written();
  int frames = 0, acks = 0;
  // No byte of InitFrame equals ACK, so at a boundary the first byte tells which of the two
  // follows. An ACK inside a frame would shift the slice and fail the comparison. A full run is
  // 300 * 14 + 300 = 4,500 bytes.
  for (size_t i = 0; i < written.size();) {
    if (written[i] == ACK) {
      ++acks;
      ++i;
      continue;
    }
    // Must come before the slice, which would otherwise run past the end of the vector.
    ASSERT_LE(i + kInitFrameSize, written.size()) << "a cut frame at " << i;
    ASSERT_EQ(std::vector<unsigned char>(written.begin() + i, written.begin() + i + kInitFrameSize),
              kInitFrame)
        << "at " << i;
    ++frames;
    i += kInitFrameSize;
  }
  EXPECT_EQ(frames, kRounds);
  EXPECT_EQ(acks, kRounds);
}

TEST(PortThreadTest, ReportsAPortThatCannotBeOpenedAndEnds) {
  qxtest::SavedPluginGlobals saved;
  std::strcpy(g_config.Port, "COM97");
  std::strcpy(g_config.Mode, "96,N,8,1");
  qxtest::RecordingSink sink;
  std::atomic<bool> ended{false};
  struct Args {
    qxtest::RecordingSink* sink;
    std::atomic<bool>* ended;
  } args{&sink, &ended};
  qx::StartThread(
      [](void* p) {
        auto* a = static_cast<Args*>(p);
        PortThread(a->sink);
        a->ended->store(true);
      },
      &args, 0x20000);
  // Up to 2,000 sleeps of 5 ms, so a PortThread that never returns fails the test instead of
  // hanging it.
  for (int waited = 0; !ended && waited < 10000; waited += 5) qx::SleepMs(5);
  ASSERT_TRUE(ended) << "PortThread went on after the failed Open";

  // The sink is read only once `ended` is set, which happens after PortThread has returned.
  EXPECT_EQ(sink.Lines(), std::vector<std::string>{"Cannot open COM97."});
  EXPECT_NE(CommPort, nullptr);
  SendInitFrame();  // the unopened port object is left alone
}

}  // namespace
