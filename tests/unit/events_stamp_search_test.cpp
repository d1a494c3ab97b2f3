// The stamp search of the event files over many events: where it starts
// (the remembered end of the last search while the clock is behind it, the
// clock otherwise), that a burst does not list LOG per event, that files
// others put into LOG are stepped over, and that at the last candidate an
// existing file is left as it is.
#include <gtest/gtest.h>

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

  std::string Stamp(int plus = 0) const { return StampOf(EventTime(), plus); }
  void Put(int plus, const char* extension, const std::string& content) {
    qxtest::WriteFile(dir_.File("LOG/" + Stamp(plus) + "." + extension), content);
  }
  std::string Get(int plus, const char* extension) const {
    return Read("LOG/" + Stamp(plus) + "." + extension);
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
  EXPECT_EQ(Get(0, "ALR"), "older\n");
  EXPECT_EQ(Get(kTaken + 49, "ALR").rfind("8000\nEVENT", 0), 0u);
}

TEST_F(StampSearch, StartsAtTheRememberedStampWhileTheClockIsBehindIt) {
  EXPECT_EQ(Deliver("FIRST"), 0);

  // Another program takes the next stamp: stepped over and left alone.
  Put(1, "ALR", "external\n");
  Put(1, "MSG", "external\n");
  EXPECT_EQ(Deliver("SECOND"), 2);
  EXPECT_EQ(Get(1, "ALR"), "external\n");
  EXPECT_EQ(Get(1, "MSG"), "external\n");
  EXPECT_EQ(Get(2, "MSG").rfind("SECOND", 0), 0u);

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
  EXPECT_EQ(Get(1, "MSG").rfind("SET BACK", 0), 0u);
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
  EXPECT_EQ(Get(2, "ALR").rfind("8000\n", 0), 0u);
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
  EXPECT_EQ(Get(kMaxStampTries, "ALR"), "last record\n");
  EXPECT_EQ(Get(kMaxStampTries, "MSG"), "last message\n");
  EXPECT_EQ(LogFiles(), before);
  const std::vector<std::string> lines = sink_.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Cannot open " + LogName(Stamp(kMaxStampTries), "ALR") + ".");
  EXPECT_EQ(lines[2], "Cannot open " + LogName(Stamp(kMaxStampTries), "MSG") + ".");
}

}  // namespace
}  // namespace qxevents
