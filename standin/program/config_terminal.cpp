// The settings dialog driven from a terminal through the window objects.
#include "standin/program/config_terminal.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "host/CWindow.h"
#include "standin/files/profile_text.h"
#include "standin/window/window_registry.h"

namespace qxhost {

namespace {

// Runs the plug-in's DllConfig against a host window, finds the dialog it left open and plays that
// dialog as questions and answers on two streams. ShownDialogs is taken before the call so that
// OpenedDialog can tell a new dialog from an old one. FieldsOf then sorts the dialog's children
// into labelled fields and buttons, new values are typed into the fields, and only then is the
// button from AskButton clicked.
struct Field {
  std::string label;
  CWindow* window;
};

// Strips colons and spaces from the end, so "Port: " becomes "Port" in the prompt; a label with
// nothing left becomes "Field".
std::string Bare(std::string label) {
  while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
  return label.empty() ? "Field" : label;
}

// Null stays null, which OpenedDialog needs when no window has the focus.
CWindow* TopLevel(CWindow* w) {
  while (w && w->Parent()) w = w->Parent();
  return w;
}

bool IsDialog(CWindow* w) { return w && Describe(w).kind == WindowKind::Dialog; }

// The dialog that DllConfig brought up: the one holding the focus, else one
// that became visible during the call.
CWindow* OpenedDialog(CWindow* host, const std::vector<CWindow*>& shownBefore) {
  CWindow* focused = TopLevel(FocusedWindow());
  // RunTerminalConfig gives the host the focus before the call, so focus still on the host says
  // nothing about a new dialog.
  if (focused != host && IsDialog(focused) && IsShown(focused)) return focused;
  for (CWindow* w : AllWindows()) {
    if (w == host || !IsDialog(w) || !IsShown(w)) continue;
    if (std::find(shownBefore.begin(), shownBefore.end(), w) == shownBefore.end()) return w;
  }
  return nullptr;
}

std::vector<CWindow*> ShownDialogs() {
  std::vector<CWindow*> shown;
  for (CWindow* w : AllWindows())
    if (IsDialog(w) && IsShown(w)) shown.push_back(w);
  return shown;
}

// Each entry field with the text in front of it as its label.
std::vector<Field> FieldsOf(CWindow* dialog, std::vector<CWindow*>* buttons) {
  std::vector<Field> fields;
  std::string label;
  for (CWindow* child : ChildrenOf(dialog)) {
    WindowInfo info = Describe(child);
    if (!info.created) continue;
    switch (info.kind) {
      case WindowKind::Text:
      case WindowKind::BlackText:
        // The text waits for the next entry field. A later text replaces it, and a second field
        // right behind the first gets an empty label.
        label = info.text;
        break;
      case WindowKind::EntryField:
      case WindowKind::SizedEF:
        fields.push_back({label, child});
        label.clear();
        break;
      case WindowKind::PushButton:
        buttons->push_back(child);
        break;
      default:
        break;
    }
  }
  return fields;
}

// Asks until an answer names a button (a prefix is enough); at the end of the
// input Exit (or else the last button) is taken.
CWindow* AskButton(const std::vector<CWindow*>& buttons, std::istream& in, std::ostream& out) {
  std::string names;
  for (CWindow* b : buttons) names += (names.empty() ? "" : " or ") + Describe(b).text;
  for (;;) {
    out << "Press " << names << ": " << std::flush;
    std::string answer;
    if (!std::getline(in, answer)) {
      out << "\n";
      for (CWindow* b : buttons)
        if (Lower(Describe(b).text) == "exit") return b;
      // Needs at least one button; RunTerminalConfig returns before this call when there is none.
      return buttons.back();
    }
    answer = Lower(Trim(answer));
    if (answer.empty()) continue;
    // The first match in button order wins: "e" takes Exit unless an earlier button also starts
    // with e. Without a match the question is asked again.
    for (CWindow* b : buttons)
      if (Lower(Describe(b).text).compare(0, answer.size(), answer) == 0) return b;
  }
}

}  // namespace

int RunTerminalConfig(DllConfigFn config, std::istream& in, std::ostream& out) {
  if (!config) {
    out << "The plug-in has no settings dialog (no DllConfig).\n";
    return 1;
  }
  CDialogWin host(nullptr);
  host.Create(kHostProgramName, 0, 0, 640, 480);
  host.SetVisible();
  host.SetFocus();
  std::vector<CWindow*> shownBefore = ShownDialogs();
  config(&host);
  CWindow* dialog = OpenedDialog(&host, shownBefore);
  if (!dialog) {
    out << "The settings dialog did not open.\n";
    return 1;
  }
  std::vector<CWindow*> buttons;
  std::vector<Field> fields = FieldsOf(dialog, &buttons);
  out << Describe(dialog).text << "\n";
  for (const Field& f : fields) out << f.label << " " << Describe(f.window).text << "\n";
  for (const Field& f : fields) {
    out << "New " << Bare(f.label) << " (empty keeps \"" << Describe(f.window).text
        << "\"): " << std::flush;
    std::string value;
    if (!std::getline(in, value)) {
      out << "\n";
      // The remaining fields keep their values; AskButton then meets the same end of input and
      // takes its default.
      break;
    }
    // Input with CR LF line ends leaves the CR behind; without this an empty line would be typed
    // in as a value instead of keeping the old one.
    if (!value.empty() && value.back() == '\r') value.pop_back();
    if (!value.empty()) TypeText(f.window, value);
  }
  if (buttons.empty()) {
    out << "The dialog has no buttons.\n";
    return 1;
  }
  CWindow* button = AskButton(buttons, in, out);
  out << "Pressed " << Describe(button).text << ".\n";
  Click(button);
  return 0;
}

}  // namespace qxhost
