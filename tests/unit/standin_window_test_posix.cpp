// The stand-in's screenless window classes: what they keep, what the
// registry finds, and clicks that reach a button's own OnCommand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/CWindow.h"
#include "standin/window/window_registry.h"

namespace {

using qxhost::Describe;
using qxhost::WindowInfo;
using qxhost::WindowKind;

// Answers 7 where the plain CPushButton answers 0, so the click test can tell that Click ran this
// override and handed its result back.
class CountingButton : public CPushButton {
 public:
  explicit CountingButton(CWindow* parent) : CPushButton(parent) {}
  int OnCommand(int commandId) override {
    ++clicks;
    lastCommand = commandId;
    return 7;
  }
  int clicks = 0;
  int lastCommand = 0;
};

TEST(WindowTest, CreateKeepsTheArgumentsAndADialogStartsHidden) {
  CDialogWin dialog(nullptr);
  CBlackText label(&dialog);
  CSizedEF field(&dialog);
  ASSERT_TRUE(dialog.Create("Title", 12, 12, 318, 342));
  ASSERT_TRUE(label.Create("Port:", 10, 18, 140, 18));
  // The sixth argument is the field's size limit, read back below as sizeLimit 4.
  ASSERT_TRUE(field.Create("", 160, 15, 140, 24, 4));
  WindowInfo d = Describe(&dialog);
  EXPECT_EQ(d.kind, WindowKind::Dialog);
  EXPECT_TRUE(d.created);
  EXPECT_EQ(d.text, "Title");
  EXPECT_EQ(d.parent, nullptr);
  EXPECT_FALSE(d.visible);
  EXPECT_EQ((std::vector<int>{d.x, d.y, d.width, d.height}), (std::vector<int>{12, 12, 318, 342}));
  WindowInfo f = Describe(&field);
  EXPECT_EQ(f.kind, WindowKind::SizedEF);
  EXPECT_EQ(f.parent, &dialog);
  EXPECT_EQ(f.sizeLimit, 4);
  // visible is the field's own flag and is true even under a hidden dialog; IsShown takes the
  // parent into account as well.
  EXPECT_TRUE(f.visible);
  EXPECT_FALSE(qxhost::IsShown(&field));  // its dialog is hidden
  // Only the dialog changes here, yet the field's IsShown turns true, so it is worked out from the
  // parent at the time of the call.
  dialog.SetVisible();
  EXPECT_TRUE(qxhost::IsShown(&field));
  EXPECT_EQ(Describe(&label).kind, WindowKind::BlackText);
  EXPECT_STREQ(qxhost::KindName(Describe(&label).kind), "CBlackText");
}

TEST(WindowTest, ASizedFieldCutsTypedTextButKeepsTextSetByTheProgram) {
  CDialogWin dialog(nullptr);
  CSizedEF port(&dialog);
  CEntryField free(&dialog);
  port.Create("", 0, 0, 10, 10, 4);
  free.Create("", 0, 0, 10, 10);
  port.SetText("COM10");  // a stored value comes back whole, so Ok saves it unchanged
  EXPECT_EQ(Describe(&port).text, "COM10");
  // Typing replaces the old text instead of adding to it: nothing of "COM10" is left, and the
  // limit of 4 keeps "ttyU" of "ttyUSB0".
  qxhost::TypeText(&port, "ttyUSB0");
  EXPECT_EQ(Describe(&port).text, "ttyU");
  std::string longText(3000, 'x');
  free.SetText(longText.c_str());
  EXPECT_EQ(Describe(&free).text, longText);  // no limit given, none applied
}

TEST(WindowTest, GetTextIsCutToTheBufferWithItsTerminatorAndTouchesNothingBeyond) {
  CText text(nullptr);
  text.Create("96,N,8,1", 0, 0, 10, 10);
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  // A size of 4 holds three characters and the terminator, so "96," is copied and the answer 3
  // leaves the terminator out.
  EXPECT_EQ(text.GetText(buffer, 4), 3);
  EXPECT_STREQ(buffer, "96,");
  // Index 4 is the first byte past the size given; the '#' fill makes a write there show.
  EXPECT_EQ(buffer[4], '#');
  EXPECT_EQ(text.GetText(buffer, sizeof buffer), 8);
  EXPECT_STREQ(buffer, "96,N,8,1");
  char untouched = '#';
  // With size 0 there is no room even for a terminator, so the single byte must stay as it was.
  EXPECT_EQ(text.GetText(&untouched, 0), 0);
  EXPECT_EQ(untouched, '#');
}

TEST(WindowTest, FocusGoesWhereItIsSetAndLeavesAWindowThatIsHidden) {
  CDialogWin host(nullptr);
  CDialogWin dialog(nullptr);
  CSizedEF field(&dialog);
  host.Create("host", 0, 0, 1, 1);
  dialog.Create("dialog", 0, 0, 1, 1);
  field.Create("", 0, 0, 1, 1, 4);
  dialog.SetVisible();
  field.SetFocus();
  EXPECT_EQ(qxhost::FocusedWindow(), &field);
  EXPECT_TRUE(Describe(&field).focused);
  dialog.SetInvisible();  // takes the focus of its child with it
  EXPECT_EQ(qxhost::FocusedWindow(), nullptr);
  // This dialog was never made visible, and it takes the focus all the same.
  host.SetFocus();
  EXPECT_EQ(qxhost::FocusedWindow(), &host);
  EXPECT_FALSE(Describe(&field).focused);
}

TEST(WindowTest, AClickCallsTheButtonsOwnOnCommandWithItsCommandId) {
  CDialogWin dialog(nullptr);
  CountingButton ok(&dialog);
  CPushButton plain(&dialog);
  ok.Create("Ok", 10, 280, 90, 28);
  plain.Create("Plain", 210, 280, 90, 28);
  EXPECT_EQ(qxhost::Click(&ok), 7);
  EXPECT_EQ(ok.clicks, 1);
  // Create is given no command id, so the expected value has to be read from Describe.
  EXPECT_EQ(ok.lastCommand, Describe(&ok).commandId);
  EXPECT_NE(Describe(&ok).commandId, Describe(&plain).commandId);
  EXPECT_EQ(qxhost::Click(&plain), 0);  // the host's own button does nothing
}

TEST(WindowTest, EveryDefaultOperationAnswersZero) {
  CWindow w(nullptr);
  char buffer[8] = "keep";
  // The buffer starts as "keep" so that the check at the end shows GetItemText wrote nothing, not
  // even a terminator.
  const int results[] = {
      w.AppendSeparator(),
      w.AppendItem("x"),
      w.LoadResource(1),
      w.SearchItem("x"),
      w.GetNrOfItems(),
      w.SelectItem(0),
      w.GetSelectedItem(),
      w.GetItemText(0, buffer, sizeof buffer),
      w.DeleteItem(0),
      w.InsertItem(0, "x"),
      w.OnActivate(),
      w.OnDeactivate(),
      w.OnChange(),
      w.OnCommand(1),
      w.OnRightButton(1, 2),
      w.OnLeftDoubleClick(1, 2),
      w.OnRightDoubleClick(1, 2),
      w.OnCreate(),
      w.OnFocusSet(),
      w.OnFocusLost(),
      w.OnEscape(),
      w.OnClose(),
      w.OnHelp(),
      w.OnContextMenu(1, 2),
      w.OnSelect(0),
      w.OnChar('a'),
  };
  // Pins the length of the list, so an operation dropped from it fails the test; a new one needs
  // the 26 raised.
  EXPECT_EQ(sizeof results / sizeof results[0], 26u);
  for (int result : results) EXPECT_EQ(result, 0);
  EXPECT_STREQ(buffer, "keep");
}

TEST(WindowTest, TheRegistryFindsLiveCreatedWindowsAndForgetsDestroyedOnes) {
  // Declared outside the inner block so that the address is still at hand once the button is
  // destroyed; from then on it is only compared, never dereferenced.
  CWindow* found = nullptr;
  {
    CDialogWin dialog(nullptr);
    CPushButton button(&dialog);
    CPushButton notCreated(&dialog);
    dialog.Create("Registry test", 0, 0, 1, 1);
    button.Create("Press me", 0, 0, 1, 1);
    // Has the same text as the other button but no Create call: the search by text must pass it
    // over, while ChildrenOf still lists it.
    notCreated.SetText("Press me");
    found = qxhost::FindWindowByText(WindowKind::PushButton, "Press me");
    EXPECT_EQ(found, &button);
    // The vectors are compared element by element, so the order counts too: here it is that of
    // construction.
    EXPECT_EQ(qxhost::ChildrenOf(&dialog), (std::vector<CWindow*>{&button, &notCreated}));
  }
  std::vector<CWindow*> all = qxhost::AllWindows();
  EXPECT_EQ(std::find(all.begin(), all.end(), found), all.end());
  EXPECT_EQ(qxhost::FindWindowByText(WindowKind::PushButton, "Press me"), nullptr);
}

}  // namespace
