// The stamp search of the event files: events within one second, a fresh
// clock reading for each try, whatever entry holds a name, a long run of
// taken stamps; and over many events where it starts (the remembered end of
// the last search while the clock is behind it, the clock otherwise), that a
// burst does not list LOG per event, that files others put into LOG are
// stepped over, and that at the last candidate an existing file is left as
// it is.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "tests/unit/events_test_fixture.h"

namespace qxevents {
namespace {

class StampSearch : public EventsTest {
 protected:
  void SetUp() override {
    EventsTest::SetUp();
    listings() = 0;
    creations() = 0;
    qx::g_osCalls.createNewFile = [](const char* path, bool* nameTaken) {
      ++creations();
      return qx::CreateNewFile(path, nameTaken);
    };
    qx::g_osCalls.forEachDirectoryEntry = [](const char* directory, qx::DirectoryVisitor visit,
                                             void* context) {
      ++listings();
      return qx::ForEachDirectoryEntry(directory, visit, context);
    };
  }
  static int& listings() {
    static int count;
    return count;
  }
  static int& creations() {
    static int count;
    return count;
  }

  void Put(int plus, const char* extension, const std::string& content) {
    qxtest::WriteFile(dir_.File("LOG/" + Stamp(plus) + "." + extension), content);
  }
  // Delivers one type-1 event and returns the stamp offset its batch got.
  int Deliver(const std::string& text = "EVENT") {
    commands().clear();
    HandleEventTelegram(Type1Example().Text(58, text).bytes, &sink_);
    EXPECT_EQ(commands().size(), 1u);
    if (commands().empty()) return -1;
    const std::string& command = commands()[0];
    const std::string stamp = command.substr(command.size() - 8);
    return static_cast<int>(std::stoul(stamp, nullptr, 16) -
                            static_cast<unsigned long>(qx::FromLocalTime(EventTime())));
  }
};

TEST_F(StampSearch, EventsWithinOneSecondEachKeepTheirRecordFile) {
  const char* texts[] = {"FIRST....", "SECOND...", "THIRD...."};
  for (const char* text : texts) HandleEventTelegram(Type1Example().Text(58, text).bytes, &sink_);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string message = std::string(texts[i]) + "JKLMNOPQRSTUVWXYZ0";
    EXPECT_EQ(Log(i, "ALR"), "8000\n" + message + "\n0\n0\n0\n0\n");
    EXPECT_EQ(Log(i, "MSG"), message + "\n[Messages]\nMsg1=" + message + "\n");
  }
  EXPECT_EQ(LogFiles().size(), 6u);
  EXPECT_EQ(commands(), (std::vector<std::string>{MsgCommand(8000, 0), MsgCommand(8000, 1),
                                                  MsgCommand(8000, 2)}));
}

std::atomic<int64_t> g_tickingNow{0};
int64_t TickingClock() { return g_tickingNow++; }  // one second later at every reading

TEST_F(StampSearch, EachStampTryRereadsTheClock) {
  qxtest::WriteFile(dir_.File("LOG/" + Stamp() + ".ALR"), "older record\n");
  g_tickingNow = qx::FromLocalTime(EventTime());
  qx::g_osCalls.epochSeconds = &TickingClock;
  EventRecord r{};
  r.AlarmNumber = 8000;
  DeliverEvent(r, &sink_);
  qx::g_osCalls.epochSeconds = &qxtest::FakeClock::Now;
  // Record file: T is taken; the second try reads T+1 and adds 1. The
  // message file's first try then reads T+2, which is free.
  EXPECT_EQ(Log(0, "ALR"), "older record\n");
  EXPECT_EQ(Log(1, "ALR"), "");
  EXPECT_EQ(Log(2, "ALR"), "8000\n\n0\n0\n0\n0\n");
  EXPECT_EQ(commands(), std::vector<std::string>{MsgCommand(8000, 2)});
}

// Whatever holds a name takes it, whether it can be opened or not: the
// search goes on to the next stamp, and the holder stays as it was.
TEST_F(StampSearch, AnyEntryHoldingANameIsSkippedAndLeftAlone) {
  const struct {
    const char* what;
    EntryKind kind;
  } cases[] = {
      {"a file", EntryKind::File},
      {"a directory", EntryKind::Directory},
      {"a link that leads nowhere", EntryKind::DanglingLink},
      {"a FIFO", EntryKind::Fifo},
      {"a file this process may not read", EntryKind::UnreadableFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_.File("LOG"));
    dir_.MakeDir("LOG");
    ResetStampSearch();
    commands().clear();
    const size_t shown = sink_.Lines().size();
    if (!MakeEntry(c.kind, dir_.File("LOG/" + Stamp(0) + ".ALR")) ||
        !MakeEntry(c.kind, dir_.File("LOG/" + Stamp(0) + ".MSG")))
      continue;  // not on this platform
    const std::filesystem::file_status holder =
        std::filesystem::symlink_status(dir_.File("LOG/" + Stamp(0) + ".ALR"));
    EXPECT_EQ(HandleEventTelegram(Type1Example().bytes, &sink_), 1);
    EXPECT_EQ(Log(1, "ALR"), "8000\n" + std::string(kExampleText) + "\n0\n0\n0\n0\n");
    EXPECT_EQ(Log(1, "MSG").rfind(kExampleText, 0), 0u);
    EXPECT_EQ(commands(), std::vector<std::string>{MsgCommand(8000, 1)});
    EXPECT_EQ(sink_.Lines().size(), shown + 1) << "a file was reported unwritten";
    const std::filesystem::file_status after =
        std::filesystem::symlink_status(dir_.File("LOG/" + Stamp(0) + ".ALR"));
    EXPECT_EQ(holder.type(), after.type());
    EXPECT_EQ(holder.permissions(), after.permissions());
  }
}

// Stamps taken in a long run, as an alarm burst leaves them: the search reads
// LOG once it has met a few taken names, and still finds the same name as
// asking for each one would: the first hole, or the end of the run. Names of
// another form or extension in LOG take no stamp.
TEST_F(StampSearch, ALongRunOfTakenStampsYieldsItsFirstHoleOrItsEnd) {
  struct Case {
    const char* what;
    int run;   // stamps T .. T+run-1 are taken (ALR and MSG)
    int hole;  // -1: none; else this one of them is free again
    int expected;
  } cases[] = {
      {"a hole before the search reads LOG", 40, 3, 3},
      {"a hole found through the listing", 40, 27, 27},
      {"no hole: the end of the run", 40, -1, 40},
      {"a long run", 400, -1, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_.File("LOG"));
    dir_.MakeDir("LOG");
    ResetStampSearch();  // each case is the first event after a pause
    for (int i = 0; i < c.run; ++i) {
      if (i == c.hole) continue;
      qxtest::WriteFile(dir_.File("LOG/" + Stamp(i) + ".ALR"), "older\n");
      qxtest::WriteFile(dir_.File("LOG/" + Stamp(i) + ".MSG"), "older\n");
    }
    // Look-alikes that must not count as taken stamps of the search.
    qxtest::WriteFile(dir_.File("LOG/" + Stamp(c.expected) + ".TXT"), "");
    qxtest::WriteFile(dir_.File("LOG/" + Stamp(c.expected) + ".ALR.bak"), "");
    commands().clear();
    HandleEventTelegram(Type1Example().bytes, &sink_);
    EXPECT_EQ(Log(c.expected, "ALR"), "8000\n" + std::string(kExampleText) + "\n0\n0\n0\n0\n");
    EXPECT_EQ(commands(), std::vector<std::string>{MsgCommand(8000, c.expected)});
  }
}

TEST_F(StampSearch, ABurstListsLogOnceAndThenTakesTheNextStampAtOnce) {
  constexpr int kTaken = 20;  // an earlier burst: T .. T+19 taken
  for (int i = 0; i < kTaken; ++i) {
    Put(i, "ALR", "older\n");
    Put(i, "MSG", "older\n");
  }
  EXPECT_EQ(Deliver(), kTaken);
  EXPECT_EQ(listings(), 1);
  const int creationsOfTheFirst = creations();
  for (int k = 1; k < 50; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(Deliver(), kTaken + k);  // the clock stands still: a burst
  }
  EXPECT_EQ(listings(), 1);
  EXPECT_EQ(creations() - creationsOfTheFirst, 2 * 49);  // one try per file
  EXPECT_EQ(LogFiles().size(), 2u * (kTaken + 50));
  EXPECT_EQ(Log(0, "ALR"), "older\n");
  EXPECT_EQ(Log(kTaken + 49, "ALR").rfind("8000\nEVENT", 0), 0u);
}

TEST_F(StampSearch, StartsAtTheRememberedStampWhileTheClockIsBehindIt) {
  EXPECT_EQ(Deliver("FIRST"), 0);

  // Another program takes the next stamp: stepped over and left alone.
  Put(1, "ALR", "external\n");
  Put(1, "MSG", "external\n");
  EXPECT_EQ(Deliver("SECOND"), 2);
  EXPECT_EQ(Log(1, "ALR"), "external\n");
  EXPECT_EQ(Log(1, "MSG"), "external\n");
  EXPECT_EQ(Log(2, "MSG").rfind("SECOND", 0), 0u);

  // Files below the remembered stamp freed in between (a batch that removes
  // its files) are not reused while the clock is behind it.
  std::filesystem::remove(dir_.File("LOG/" + Stamp(0) + ".ALR"));
  std::filesystem::remove(dir_.File("LOG/" + Stamp(0) + ".MSG"));
  EXPECT_EQ(Deliver("THIRD"), 3);

  // Once the clock has passed the remembered stamp, the search starts at
  // the clock again; one that only reaches it starts there as well.
  clock_.Advance(10);
  EXPECT_EQ(Deliver("FOURTH"), 10);
  EXPECT_EQ(Deliver("FIFTH"), 11);
  clock_.Advance(1);  // now T+11, taken; the remembered T+12 is next
  EXPECT_EQ(Deliver("SIXTH"), 12);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("LOG/" + Stamp(0) + ".ALR")));
}

// The clock set back an hour (a wrong time put right): the names stay ahead
// of the clock, one after the other in the order the events came, until the
// clock has caught up with them an hour later.
TEST_F(StampSearch, AfterTheClockIsSetBackTheNamesRunAheadOfItUntilItCatchesUp) {
  EXPECT_EQ(Deliver("BEFORE"), 0);
  clock_.Advance(-3600);
  EXPECT_EQ(Deliver("SET BACK"), 1);
  EXPECT_EQ(Deliver("NEXT"), 2);
  clock_.Advance(3600 - 1);  // an hour on, just before the clock reaches the names
  EXPECT_EQ(Deliver("AN HOUR ON"), 3);
  clock_.Advance(10);
  EXPECT_EQ(Deliver("CAUGHT UP"), 9);
  EXPECT_EQ(Log(1, "MSG").rfind("SET BACK", 0), 0u);
}

// Record and message file keep their own remembered stamps: profiles in
// between (no message file) do not move the message file's.
TEST_F(StampSearch, EachKindRemembersItsOwnStamp) {
  EXPECT_EQ(Deliver(), 0);
  SetConfigKey("WriteMsgToIni", 1);
  commands().clear();
  HandleEventTelegram(Type1Example().bytes, &sink_);
  EXPECT_EQ(commands(),
            std::vector<std::string>{"QXPANELLINK.BAT 8000 " + LogName(Stamp(1), "ALR") + " "});
  SetConfigKey("WriteMsgToIni", 0);
  EXPECT_EQ(Deliver(), 1);  // the message file's next stamp
  EXPECT_EQ(Log(2, "ALR").rfind("8000\n", 0), 0u);
}

// Every name from the clock up to the last candidate is taken (a listing
// stands in for the hundred thousand files): the event goes on without its
// files under the last candidate's name, and the file there stays as it was.
TEST_F(StampSearch, AtTheLastCandidateAnExistingFileIsNeitherOpenedNorChanged) {
  constexpr int kAskedBeforeListing = 8;
  for (int i = 0; i < kAskedBeforeListing; ++i) {
    Put(i, "ALR", "older\n");
    Put(i, "MSG", "older\n");
  }
  Put(kMaxStampTries, "ALR", "last record\n");
  Put(kMaxStampTries, "MSG", "last message\n");
  qx::g_osCalls.forEachDirectoryEntry = [](const char* directory, qx::DirectoryVisitor visit,
                                           void* context) {
    ++listings();
    const int listed = qx::ForEachDirectoryEntry(directory, visit, context);
    const unsigned first = static_cast<unsigned>(qx::FromLocalTime(EventTime()));
    char name[16];
    for (int i = kAskedBeforeListing; i < kMaxStampTries; ++i) {
      for (const char* extension : {"ALR", "MSG"}) {
        std::snprintf(name, sizeof name, "%08X.%s", first + i, extension);
        visit(name, context);
      }
    }
    return listed;
  };
  const auto before = LogFiles();
  EXPECT_EQ(Deliver(), kMaxStampTries);
  EXPECT_EQ(commands(), std::vector<std::string>{"QXPANELLINK.BAT 8000 " +
                                                 LogName(Stamp(kMaxStampTries), "MSG") + " " +
                                                 Stamp(kMaxStampTries)});
  EXPECT_EQ(Log(kMaxStampTries, "ALR"), "last record\n");
  EXPECT_EQ(Log(kMaxStampTries, "MSG"), "last message\n");
  EXPECT_EQ(LogFiles(), before);
  const std::vector<std::string> lines = sink_.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Cannot open " + LogName(Stamp(kMaxStampTries), "ALR") + ".");
  EXPECT_EQ(lines[2], "Cannot open " + LogName(Stamp(kMaxStampTries), "MSG") + ".");
}

}  // namespace
}  // namespace qxevents
