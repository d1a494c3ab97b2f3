// The host's window classes used by the settings dialog. The order of the
// virtual operations is the host's vtable layout and must not change.
#pragma once

#include "host/host_api.h"

class HOST_API CWindow {
 public:
  explicit CWindow(CWindow* parent);
  ~CWindow();

  virtual int AppendSeparator();
  virtual int AppendItem(const char* text);
  virtual int LoadResource(int resourceId);
  virtual int SearchItem(const char* text);
  virtual int GetNrOfItems();
  virtual int SelectItem(int index);
  virtual int GetSelectedItem();
  virtual int GetItemText(int index, char* buffer, unsigned size);
  virtual int DeleteItem(int index);
  virtual int InsertItem(int index, const char* text);
  virtual int OnActivate();
  virtual int OnDeactivate();
  virtual int OnChange();
  virtual int OnCommand(int commandId);
  virtual int OnRightButton(int x, int y);
  virtual int OnLeftDoubleClick(int x, int y);
  virtual int OnRightDoubleClick(int x, int y);
  virtual int OnCreate();
  virtual int OnFocusSet();
  virtual int OnFocusLost();
  virtual int OnEscape();
  virtual int OnClose();
  virtual int OnHelp();
  virtual int OnContextMenu(int x, int y);
  virtual int OnSelect(int index);
  virtual int OnChar(int character);

  int SetText(const char* text);
  int GetText(char* buffer, unsigned size);  // cut to size, terminator included
  int SetVisible();
  int SetInvisible();
  int SetFocus();
  CWindow* Parent();

 protected:
  CWindow* parent_;
  void* handle_;  // the on-screen window, once created
  void* impl_;    // the host's own state
};

// CDialogWin, CBlackText and CSizedEF are built through the constructor of
// their base (CWindow, CText, CEntryField), inline here: a host need export
// no constructor of these three, and the module imports none. The module
// then lays out their vtables itself, from CWindow's members (the three
// override none).
class HOST_API CDialogWin : public CWindow {
 public:
  explicit CDialogWin(CWindow* parent) : CWindow(parent) {}
  int Create(const char* title, int x, int y, int width, int height);
};

class HOST_API CText : public CWindow {
 public:
  explicit CText(CWindow* parent);
  int Create(const char* text, int x, int y, int width, int height);
};

class HOST_API CBlackText : public CText {
 public:
  explicit CBlackText(CWindow* parent) : CText(parent) {}
  int Create(const char* text, int x, int y, int width, int height);
};

class HOST_API CEntryField : public CWindow {
 public:
  explicit CEntryField(CWindow* parent);
  int Create(const char* text, int x, int y, int width, int height);
};

// An entry field whose text length is limited to `size` characters.
class HOST_API CSizedEF : public CEntryField {
 public:
  explicit CSizedEF(CWindow* parent) : CEntryField(parent) {}
  int Create(const char* text, int x, int y, int width, int height, int size);
};

class HOST_API CPushButton : public CWindow {
 public:
  explicit CPushButton(CWindow* parent);
  int Create(const char* text, int x, int y, int width, int height);
};
