// Event delivery: the status line, the event record and message files, the
// message profiles and the batch command line, and what a missing LOG
// directory or odd panel texts do to them (the files' names:
// events_stamp_search_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/private_profile.h"
#include "tests/unit/events_test_fixture.h"

namespace qxevents {
namespace {

// Tests feed one telegram or EventRecord through the delivery and then compare what came out: the
// lines in sink_, the files in LOG, the message profiles and the command lines in commands().
class EventDelivery : public EventsTest {};

TEST_F(EventDelivery, Type1ExampleShowsWritesRecordAndMessageFileAndStartsTheBatch) {
  EXPECT_EQ(HandleEventTelegram(Type1Example().bytes, &sink_), 1);
  // Only the display line splits the 27 characters into three parts of nine with slashes; both
  // files hold them joined.
  EXPECT_EQ(sink_.Lines(), std::vector<std::string>{
                               "18.10 14:05  Mgrp:12 Alr:8000 Msg:ABCDEFGHI/JKLMNOPQR/STUVWXYZ0"});
  EXPECT_EQ(LogFiles(), (std::vector<std::string>{Stamp() + ".ALR", Stamp() + ".MSG"}));
  EXPECT_EQ(Log(0, "ALR"), std::string("8000\n") + kExampleText + "\n0\n0\n0\n0\n");
  EXPECT_EQ(Log(0, "MSG"), std::string(kExampleText) + "\n[Messages]\nMsg1=" + kExampleText + "\n");
  EXPECT_EQ(commands(), std::vector<std::string>{MsgCommand(8000)});
}

// The lines of a profile file; each must end in CR LF.
std::vector<std::string> ProfileLines(const std::string& path) {
  const std::string content = qxtest::ReadFile(path);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    // Only CR LF ends a line here, so a lone LF would stay inside the returned text and fail the
    // callers' comparisons.
    size_t end = content.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "unterminated line in " << path;
    // The EXPECT above does not stop the function. Without this fallback, npos + 2 would wrap
    // round to 1 and the loop would start over without end.
    if (end == std::string::npos) end = content.size();
    lines.push_back(content.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The line of `key` in a message profile, checked to be the file's only one
// for that key ("" when missing).
std::string KeyLine(const std::string& path, const std::string& key) {
  std::string found;
  int count = 0;
  for (const std::string& line : ProfileLines(path)) {
    // The "=" is part of the comparison, so key 810 would not match the line of 8101.
    if (line.compare(0, key.size() + 1, key + "=") == 0) {
      found = line;
      ++count;
    }
  }
  EXPECT_LE(count, 1) << key << " in " << path;
  return found;
}

// The only test that writes the message profiles: under Wine their bare names
// share the prefix's Windows directory, so no two test processes write them.
TEST_F(EventDelivery, MessageProfilesGetTheCompactTextAndItsSplitParts) {
  const std::string files[] = {MessageProfilePath(dir_.path(), "qxamsg.ini"),
                               MessageProfilePath(dir_.path(), "qxamsg1.ini"),
                               MessageProfilePath(dir_.path(), "qxamsg2.ini")};
  // Lines left by an earlier run would upset the exact contents and the line counts checked below.
  // A file that does not exist yet is no error, so the result is ignored.
  for (const std::string& f : files) std::remove(f.c_str());
  // Write2ndMsgToIni is left as the fixture has it; the first event already expects both split
  // files.
  SetConfigKey("WriteMsgToIni", 1);

  // The worked example: record file, no message file, the batch gets the
  // record file and an empty last argument.
  HandleEventTelegram(Type1Example().bytes, &sink_);
  EXPECT_EQ(LogFiles(), std::vector<std::string>{Stamp() + ".ALR"});
  EXPECT_EQ(Log(0, "ALR"), std::string("8000\n") + kExampleText + "\n0\n0\n0\n0\n");
  EXPECT_EQ(commands(),
            std::vector<std::string>{"QXPANELLINK.BAT 8000 " + LogName(Stamp(), "ALR") + " "});
  // The 27 characters split by position: the first 14 (A to N) go to qxamsg1.ini, the 15th (O) to
  // neither part, and the 12 from the 16th on (P to 0) to qxamsg2.ini.
  EXPECT_EQ(qxtest::ReadFile(files[0]), "[Messages]\r\n8000=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0\"\r\n");
  EXPECT_EQ(qxtest::ReadFile(files[1]), "[Messages]\r\n8000=\"ABCDEFGHIJKLMN\"\r\n");
  EXPECT_EQ(qxtest::ReadFile(files[2]), "[Messages]\r\n8000=\"PQRSTUVWXYZ0\"\r\n");

  // `whole`, `head` and `tail` are the values expected in qxamsg.ini, qxamsg1.ini and qxamsg2.ini.
  // An empty string expects the key with an empty quoted value, which is not the same as nullptr.
  struct Case {
    const char* what;
    int alarm;
    const char* message;
    bool second;  // Write2ndMsgToIni
    const char* whole;
    const char* head;  // nullptr: no key
    // For 8105 the compacted text has 17 characters: 14 go to `head`, the H is dropped and " I" is
    // left.
    const char* tail;
  } cases[] = {
      {"runs of two and three blanks shrink to one", 8101, "AB  CD   EF", true, "AB CD EF",
       "AB CD EF", ""},
      {"blank runs at both ends keep their last blank", 8102, "   X  ", true, " X ", " X ", ""},
      {"15 characters: the 15th goes nowhere", 8103, "ABCDEFGHIJKLMNO", true, "ABCDEFGHIJKLMNO",
       "ABCDEFGHIJKLMN", ""},
      {"16 characters: the 16th starts the tail", 8104, "ABCDEFGHIJKLMNOP", true,
       "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMN", "P"},
      {"compaction comes before the split", 8105, "A  B  C  D  E  F  G  H  I", true,
       "A B C D E F G H I", "A B C D E F G ", " I"},
      {"empty message", 8106, "", true, "", "", ""},
      {"quotes and equals signs stay inside the value", 8107, "a=\"b\" [c]", true, "a=\"b\" [c]",
       "a=\"b\" [c]", ""},
      {"Write2ndMsgToIni off: only the whole text", 8108, "ABCDEFGHIJKLMNOPQR", false,
       "ABCDEFGHIJKLMNOPQR", nullptr, nullptr},
  };
  // Each case has its own alarm number, so its lines add to the profiles instead of replacing
  // earlier ones; the line counts at the end rely on that.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetConfigKey("Write2ndMsgToIni", c.second);
    // The record is filled directly, without a telegram, so the message reaches the delivery with
    // exactly the blanks and quotes of the case.
    EventRecord r{};
    r.AlarmNumber = c.alarm;
    std::snprintf(r.MessageText, sizeof r.MessageText, "%s", c.message);
    DeliverEvent(r, &sink_);
    const std::string key = std::to_string(c.alarm);
    EXPECT_EQ(KeyLine(files[0], key), key + "=\"" + c.whole + "\"");
    EXPECT_EQ(KeyLine(files[1], key), c.head ? key + "=\"" + c.head + "\"" : "");
    EXPECT_EQ(KeyLine(files[2], key), c.tail ? key + "=\"" + c.tail + "\"" : "");
    char back[300];
    // Reading back strips only the outer quotes: 8107 returns its inner quotes and 8102 its outer
    // blanks. The default "?" tells a missing key from the empty value of 8106.
    qx::GetPrivateProfileString("Messages", key.c_str(), "?", back, sizeof back, "qxamsg.ini");
    EXPECT_STREQ(back, c.whole);
  }
  // Nothing but the section line and one line per alarm number.
  EXPECT_EQ(ProfileLines(files[0]).size(), 1u + 1u + std::size(cases));
  // Case 8108 writes no key here, which makes 1 + 1 + 8 - 1 = 9 lines against 10 in qxamsg.ini.
  EXPECT_EQ(ProfileLines(files[1]).size(), 1u + 1u + std::size(cases) - 1u);
}

TEST_F(EventDelivery, Type2MessageFileHasFourLinesWithTheAddress) {
  SetConfigKey("ProtocolTyp", 2);
  struct Case {
    const char* what;
    int show4;  // ShowMessage4InDisplay
    const char* location;
    const char* line4;
  } cases[] = {
      {"address only", 0, kLocation, "Msg2=123/7\n"},
      {"text 4 behind the address", 1, kLocation, "Msg2=123/7Hall 3, north stairs\n"},
      {"short text 4 right-aligned in ten", 1, "Hall", "Msg2=123/7      Hall\n"},
  };
  // The clock stands still, so each event lands one stamp after the one before, and this count
  // doubles as the stamp offset for Log.
  int event = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetConfigKey("ShowMessage4InDisplay", c.show4);
    // The 20 NULs clear the field first, so that the short "Hall" is not followed by the rest of a
    // longer text.
    Frame f = Type2Example().Text(58, std::string(20, '\0')).Text(58, c.location);
    HandleEventTelegram(f.bytes, &sink_);
    const std::string message = std::string("JKLMNOPQRABCDEFGHI 123/7 ") + c.location;
    // ShowMessage4InDisplay changes only the Msg2 line; the first line and the record carry the
    // location in all three cases. "Hall" gets six blanks in front to fill ten places.
    EXPECT_EQ(Log(event, "MSG"), message + "\n[Messages]\nMsg1=JKLMNOPQRABCDEFGHI\n" + c.line4);
    EXPECT_EQ(Log(event, "ALR"), "8000\n" + message + "\n0\n0\n0\n0\n");
    ++event;
  }
  // The last case has ShowMessage4InDisplay on, yet the display line ends at the address.
  EXPECT_EQ(sink_.Lines().back(), "18.10 14:05  Mgrp: Alr:8000 Msg:JKLMNOPQR/ABCDEFGHI/123/7");
}

// An event with nothing decoded is still delivered in full: an empty status line, alarm number 0,
// both files and a batch start.
TEST_F(EventDelivery, OtherProtocolTypeDeliversEmptyTextsAndTwoMessageLines) {
  SetConfigKey("ProtocolTyp", 3);
  HandleEventTelegram(Type1Example().bytes, &sink_);
  EXPECT_EQ(sink_.Lines(), std::vector<std::string>{""});
  EXPECT_EQ(Log(0, "ALR"), "0\n\n0\n0\n0\n0\n");
  EXPECT_EQ(Log(0, "MSG"), "\n[Messages]\n");
  EXPECT_EQ(commands(), std::vector<std::string>{MsgCommand(0)});
}

// Each file that could not be written is shown, and the delivery goes on.
TEST_F(EventDelivery, WithoutAUsableLogDirectoryTheBatchStillGetsTheIntendedName) {
  struct Case {
    const char* what;
    bool logIsAFile;
  } cases[] = {{"LOG missing", false}, {"LOG is a file, not a directory", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    commands().clear();
    std::filesystem::remove_all(dir_.File("LOG"));
    if (c.logIsAFile) qxtest::WriteFile(dir_.File("LOG"), "");
    // sink_ keeps the lines of both cases, so this marks where the current one begins.
    const size_t shown = sink_.Lines().size();
    EXPECT_EQ(HandleEventTelegram(Type1Example().bytes, &sink_), 1);
    // Both cases expect the clock's own stamp: a file that could not be created does not move the
    // search on, neither within the event nor for the next one.
    EXPECT_EQ(commands(), std::vector<std::string>{MsgCommand(8000)});
    const std::vector<std::string> lines = sink_.Lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + shown, lines.end()),
              (std::vector<std::string>{
                  "18.10 14:05  Mgrp:12 Alr:8000 Msg:ABCDEFGHI/JKLMNOPQR/STUVWXYZ0",
                  "Cannot open " + LogName(Stamp(), "ALR") + ".",
                  "Cannot open " + LogName(Stamp(), "MSG") + ".",
              }));
  }
  // The one entry is the plain file of the second case, so nothing was written beside LOG instead.
  EXPECT_EQ(qxtest::ListDir(dir_.path()), std::vector<std::string>{"LOG"});
}

TEST_F(EventDelivery, ABatchPathWithABlankOrATabIsQuoted) {
  for (const char* bat : {"My Alarms.BAT", "My\tAlarms.BAT"}) {
    SCOPED_TRACE(bat);
    ResetStampSearch();  // each event under the clock's stamp
    // The files of the first path would otherwise still hold the clock's stamp, and the second
    // event would get the next one.
    std::filesystem::remove_all(dir_.File("LOG"));
    dir_.MakeDir("LOG");
    commands().clear();
    std::snprintf(g_paths.BatPath, sizeof g_paths.BatPath, "%s", bat);
    HandleEventTelegram(Type1Example().bytes, &sink_);
    // The quotes enclose the batch path alone; the arguments after it stay bare.
    EXPECT_EQ(commands(), std::vector<std::string>{"\"" + std::string(bat) + "\" 8000 " +
                                                   LogName(Stamp(), "MSG") + " " + Stamp()});
  }
}

TEST_F(EventDelivery, LineBreaksInPanelTextsAddNoLines) {
  SetConfigKey("ProtocolTyp", 2);
  SetConfigKey("ShowMessage4InDisplay", 1);
  // Both texts imitate profile sections and keys, which would become lines of their own if their
  // breaks reached the files.
  Frame f = Type2Example().Text(58, "\n9999=\"x\"\r\n[Config]\n").Text(78, "A\r\nB=\n1\n2\n");
  HandleEventTelegram(f.bytes, &sink_);
  const std::string alr = Log(0, "ALR");
  const std::string msg = Log(0, "MSG");
  // Six line ends are the alarm number, the message and the four zeros; the four of the message
  // file are the message, the section, Msg1 and Msg2.
  EXPECT_EQ(std::count(alr.begin(), alr.end(), '\n'), 6) << alr;
  EXPECT_EQ(std::count(msg.begin(), msg.end(), '\n'), 4) << msg;
  EXPECT_EQ(std::count(alr.begin(), alr.end(), '\r'), 0);
  EXPECT_EQ(std::count(msg.begin(), msg.end(), '\r'), 0);
  EXPECT_EQ(sink_.Lines().at(0).find_first_of("\r\n"), std::string::npos);
}

TEST_F(EventDelivery, AMissingBatchFileIsAFailedStartSilentlyIgnored) {
  // The real process start is put in place here, so that the missing batch file makes an actual
  // start fail.
  qx::g_osCalls.startProcess = qx::StartProcess;
  std::snprintf(g_paths.BatPath, sizeof g_paths.BatPath, "NOSUCHBATCH.BAT");
  EXPECT_EQ(HandleEventTelegram(Type1Example().bytes, &sink_), 1);
  EXPECT_EQ(LogFiles(), (std::vector<std::string>{Stamp() + ".ALR", Stamp() + ".MSG"}));
  // The one line is the event itself; unlike an unwritten file, a failed start adds no status
  // line.
  EXPECT_EQ(sink_.Lines().size(), 1u);
}

}  // namespace
}  // namespace qxevents
