// qxhost --config: the settings dialog driven from a terminal through the
// window objects, with a dialog built the way a plug-in builds it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/CWindow.h"
#include "standin/program/config_terminal.h"
#include "standin/window/window_registry.h"

namespace {

// Runs the terminal version of the settings dialog on scripted input and checks what it leaves in
// the windows. Each Run hands FakeDllConfig to RunTerminalConfig, and that function finds its
// dialog through g_fake, which the fixture sets before any Run and clears at its end. The input
// holds one line for each field, then the name of a button. Results are read back from the printed
// text, the field texts, the press counters and the exit code.
class RecordingButton : public CPushButton {
 public:
  explicit RecordingButton(CWindow* parent) : CPushButton(parent) {}
  int OnCommand(int) override {
    ++presses;
    Parent()->SetInvisible();
    return 1;
  }
  int presses = 0;
};

// A plug-in's dialog: two labelled, limited fields and two buttons.
struct FakeDialog {
  CDialogWin dialog{nullptr};
  CBlackText portLabel{&dialog};
  CSizedEF port{&dialog};
  CBlackText modeLabel{&dialog};
  CSizedEF mode{&dialog};
  RecordingButton ok{&dialog};
  RecordingButton exit{&dialog};
  bool show = true;         // false: as with a profile that cannot be used
  CWindow* host = nullptr;  // what DllConfig was handed
};

// FakeDllConfig is a plain function that receives only the host window, so the fixture's dialog
// has to reach it through this pointer.
FakeDialog* g_fake = nullptr;

void FakeDllConfig(CWindow* hostWindow) {
  FakeDialog& f = *g_fake;
  f.host = hostWindow;
  // A test may call Run several times on one FakeDialog: the windows are created the first time
  // only, while the texts below are set again on each call.
  if (!qxhost::Describe(&f.dialog).created) {
    f.dialog.Create("Fake configuration", 12, 12, 318, 342);
    f.portLabel.Create("Port:", 10, 18, 140, 18);
    // The last argument is the text limit: with 4, a typed COM12345 ends up as COM1.
    f.port.Create("", 160, 15, 140, 24, 4);
    f.modeLabel.Create("Mode:", 10, 48, 140, 18);
    f.mode.Create("", 160, 45, 140, 24, 20);
    f.ok.Create("Ok", 10, 280, 90, 28);
    f.exit.Create("Exit", 210, 280, 90, 28);
  }
  f.port.SetText("COM2");
  f.mode.SetText("96,E,8,1");
  if (f.show) {
    f.dialog.SetVisible();
    f.dialog.SetFocus();
  }
}

class ConfigTerminalTest : public ::testing::Test {
 protected:
  ConfigTerminalTest() { g_fake = &fake_; }
  ~ConfigTerminalTest() override { g_fake = nullptr; }

  int Run(const std::string& input) {
    std::istringstream in(input);
    return qxhost::RunTerminalConfig(FakeDllConfig, in, out_);
  }
  std::string Text(CWindow& w) { return qxhost::Describe(&w).text; }

  FakeDialog fake_;
  std::ostringstream out_;
};

TEST_F(ConfigTerminalTest, ShowsTheFieldsTakesNewValuesAndPressesOk) {
  EXPECT_EQ(Run("COM7\n\nOk\n"), 0);
  EXPECT_NE(out_.str().find("Fake configuration\nPort: COM2\nMode: 96,E,8,1\n"), std::string::npos)
      << out_.str();
  EXPECT_EQ(Text(fake_.port), "COM7");
  EXPECT_EQ(Text(fake_.mode), "96,E,8,1");  // the empty line kept it
  EXPECT_EQ(fake_.ok.presses, 1);
  EXPECT_EQ(fake_.exit.presses, 0);
  EXPECT_NE(fake_.host, nullptr);
  EXPECT_FALSE(qxhost::IsShown(&fake_.dialog));
}

// Which button an answer presses.
struct AnswerRow {
  const char* what;
  const char* input;
  bool ok;
};

// The first two line ends leave both fields as they are, so the third line is the button answer.
// In the fourth row neither "maybe" nor the blank line after it presses anything, and the later
// "ok" still counts.
const AnswerRow kAnswers[] = {
    {"the button's text", "\n\nExit\n", false},
    {"in another case", "\n\nOK\n", true},
    {"a prefix", "\n\ne\n", false},
    {"after an answer that names none", "\n\nmaybe\n\nok\n", true},
    {"the end of the input: Exit, which saves nothing", "\n\n", false},
    {"the end of the input before the fields", "", false},
};

TEST_F(ConfigTerminalTest, TheAnswerNamesTheButtonToPress) {
  for (const AnswerRow& row : kAnswers) {
    // The rows share one fake_, so presses left from the previous row would be counted again.
    fake_.ok.presses = fake_.exit.presses = 0;
    EXPECT_EQ(Run(row.input), 0) << row.what;
    EXPECT_EQ(fake_.ok.presses, row.ok ? 1 : 0) << row.what;
    EXPECT_EQ(fake_.exit.presses, row.ok ? 0 : 1) << row.what;
  }
}

TEST_F(ConfigTerminalTest, ATypedValueIsCutToTheFieldsLimit) {
  EXPECT_EQ(Run("COM12345\n\nOk\n"), 0);
  EXPECT_EQ(Text(fake_.port), "COM1");
}

TEST_F(ConfigTerminalTest, NoDialogMeansNothingIsPressedAndExitCode1) {
  // The dialog is still created and filled, but never made visible, so even these valid answers
  // must press nothing.
  fake_.show = false;
  EXPECT_EQ(Run("COM7\n\nOk\n"), 1);
  EXPECT_EQ(fake_.ok.presses + fake_.exit.presses, 0);
  EXPECT_NE(out_.str().find("did not open"), std::string::npos);
}

TEST(ConfigTerminalNoConfigTest, APlugInWithoutDllConfigGivesExitCode1) {
  std::istringstream in("Ok\n");
  std::ostringstream out;
  EXPECT_EQ(qxhost::RunTerminalConfig(nullptr, in, out), 1);
}

}  // namespace
