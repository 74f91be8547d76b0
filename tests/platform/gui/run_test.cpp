// The modal run of the windowing layer on the offscreen platform: events
// reach the procedure in order, the script drives controls, choosers take
// their answers from the script, nothing waits for a person, and a procedure
// that throws ends its run with a status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gui/gui.h"

namespace {

// Records the kind of every event in the order it arrives, and the item and notification of every
// command. endOn names the item whose click ends the run with that item's number; -1 lets no click
// end it.
struct Log {
  std::vector<GuiEventKind> kinds;
  std::vector<std::pair<int, int>> commands;
  int endOn = 1;
};

// Shared procedure for the run tests. It logs each event before acting on it, ends the run when
// the endOn item reports a click, turns a close request into the result 2, and returns 0 for every
// event.
int Proc(GuiDialog* d, const GuiEvent* ev, void* user) {
  auto* log = static_cast<Log*>(user);
  log->kinds.push_back(ev->kind);
  if (ev->kind == GuiEvCommand) {
    log->commands.emplace_back(ev->item, ev->notify);
    if (ev->item == log->endOn && ev->notify == GuiNotifyClicked) GuiDialogEnd(d, ev->item);
  }
  if (ev->kind == GuiEvClose) GuiDialogEnd(d, 2);
  return 0;
}

// Builds dialog 900 with OK as the default button, a check box, an edit field and two radio
// buttons, the first of which starts a group. EXPECT_EQ is used rather than ASSERT_EQ because
// gtest's fatal assertions only work in functions that return void.
GuiTemplate Dialog() {
  const char json[] = R"({"id": 900, "title": "t", "size": [200, 100], "items": [
      {"id": 1, "kind": "button", "text": "OK", "rect": [140, 80, 50, 14], "style": ["default"]},
      {"id": 2, "kind": "checkbox", "text": "c", "rect": [10, 10, 60, 12]},
      {"id": 3, "kind": "edit", "rect": [10, 30, 60, 12]},
      {"id": 4, "kind": "radio", "text": "a", "rect": [10, 50, 40, 10], "style": ["group"]},
      {"id": 5, "kind": "radio", "text": "b", "rect": [60, 50, 40, 10]}]})";
  GuiTemplate t;
  EXPECT_EQ(GuiTemplateParse(json, sizeof json - 1, &t), 0);
  return t;
}

class GuiRun : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(GuiEnsureApp()); }
  // The automation script and the dialog observer are set through free functions and outlive a
  // single run, so both are cleared here to keep them out of the next test.
  void TearDown() override {
    GuiAutomationSetScript("");
    GuiSetDialogObserver(nullptr);
  }
};

TEST_F(GuiRun, ScriptDrivesControlsThroughTheirOwnEvents) {
  GuiTemplate t = Dialog();
  Log log;
  ASSERT_EQ(GuiAutomationSetScript(R"({"dialogs": {"900": [
      {"set": 2, "check": 1}, {"set": 3, "text": "42"}, {"click": 5}, {"click": 1}]}})"),
            0);
  // These are static so that the lambda below can reach them without a capture.
  static int radioA = -1, radioB = -1, check = -1;
  static std::string text;
  GuiRunParams p;
  p.tmpl = &t;
  // The control states are read when OK's command arrives, before Proc ends the run, so they
  // reflect every earlier step: the check set to 1, the text "42" and the click on radio b.
  p.proc = [](GuiDialog* d, const GuiEvent* ev, void* user) {
    if (ev->kind == GuiEvCommand && ev->item == 1) {
      GuiItemCheck(d, 4, &radioA);
      GuiItemCheck(d, 5, &radioB);
      GuiItemCheck(d, 2, &check);
      GuiItemText(d, 3, &text);
    }
    return Proc(d, ev, user);
  };
  p.user = &log;
  int item = 0;
  ASSERT_EQ(GuiDialogRunModal(&p, &item), 0);
  EXPECT_EQ(item, 1);
  ASSERT_FALSE(log.kinds.empty());
  EXPECT_EQ(log.kinds.front(), GuiEvInit);
  EXPECT_NE(std::find(log.kinds.begin(), log.kinds.end(), GuiEvFirstPaint), log.kinds.end());
  EXPECT_EQ(check, 1);
  EXPECT_EQ(text, "42");
  // Clicking radio 5 checks it and clears radio 4, which the "group" style on item 4 puts in the
  // same group.
  EXPECT_EQ(radioB, 1);
  EXPECT_EQ(radioA, 0);
  auto has = [&](int item, int notify) {
    return std::find(log.commands.begin(), log.commands.end(), std::make_pair(item, notify)) != log.commands.end();
  };
  EXPECT_TRUE(has(2, GuiNotifyClicked));
  // Setting the edit field's text through the script is expected to raise both a change
  // notification and a lose-focus notification.
  EXPECT_TRUE(has(3, GuiNotifyEditChange));
  EXPECT_TRUE(has(3, GuiNotifyEditKillFocus));
  EXPECT_TRUE(has(5, GuiNotifyClicked));
}

TEST_F(GuiRun, DialogLeftOpenByTheScriptIsCancelled) {
  GuiTemplate t = Dialog();
  Log log;
  // With endOn at -1 no click ends the run, and the script only clicks the check box. Once the
  // script's steps are used up, a close request arrives and Proc turns it into result 2; that
  // close is the last event logged.
  log.endOn = -1;
  ASSERT_EQ(GuiAutomationSetScript(R"({"dialogs": {"900": [{"click": 2}]}})"), 0);
  GuiRunParams p;
  p.tmpl = &t;
  p.proc = Proc;
  p.user = &log;
  int item = 0;
  ASSERT_EQ(GuiDialogRunModal(&p, &item), 0);
  EXPECT_EQ(item, 2);
  EXPECT_EQ(log.kinds.back(), GuiEvClose);
}

TEST_F(GuiRun, InitFailureEndsBeforeTheDialogIsShown) {
  GuiTemplate t = Dialog();
  GuiRunParams p;
  p.tmpl = &t;
  // Answering 1 to init ends the run with result 2 while GuiDialogRunModal itself still returns 0.
  // Below, a default-constructed GuiRunParams is refused with -1.
  p.proc = [](GuiDialog*, const GuiEvent* ev, void*) { return ev->kind == GuiEvInit ? 1 : 0; };
  int item = 0;
  ASSERT_EQ(GuiDialogRunModal(&p, &item), 0);
  EXPECT_EQ(item, 2);
  GuiRunParams bad;
  EXPECT_EQ(GuiDialogRunModal(&bad, &item), -1);
}

TEST_F(GuiRun, ChoosersAnswerFromTheScriptInOrder) {
  ASSERT_EQ(GuiAutomationSetScript(R"({"choosers": ["/tmp/a", null, "/tmp/b.txt"]})"), 0);
  GuiChooserParams save;
  save.mode = GuiChooseSave;
  save.defaultExt = "cc";
  std::string path;
  EXPECT_EQ(GuiChooseFile(&save, &path), 0);
  EXPECT_EQ(path, "/tmp/a.cc");  // the default extension is added
  // The null answer gives -10, the same status that an exhausted list gives further down.
  EXPECT_EQ(GuiChooseFile(&save, &path), -10);
  // "/tmp/b.txt" already has an extension, so "cc" is not appended to it.
  EXPECT_EQ(GuiChooseFile(&save, &path), 0);
  EXPECT_EQ(path, "/tmp/b.txt");
  EXPECT_EQ(GuiChooseFile(&save, &path), -10);  // no answers left
  GuiAutomationSetScript("");
  // With no script, a chooser would need a person; where there is no display it returns -10 at
  // once.
  if (!GuiHasDisplay()) {
    EXPECT_EQ(GuiChooseFile(&save, &path), -10);  // nobody there
  }
}

// A script longer than a script may be is refused whole, with a reason,
// not walked for minutes.
TEST_F(GuiRun, ScriptsBeyondTheStepAndDragLimitsAreRefused) {
  // Joins count copies of item with ", " between them; for example, a count of 3 with "[1, 2]"
  // gives "[1, 2], [1, 2], [1, 2]".
  auto repeated = [](const std::string& item, size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += (i ? ", " : "") + item;
    return s;
  };
  // A drag path of 1000 points is accepted and one of 1001 is refused with -8. 10000 waits for a
  // single dialog are accepted. 5000 waits nested in an inner array for dialog 900, plus 5001 for
  // dialog 901, make 10001 in all and are refused.
  const struct {
    std::string text;
    int status;
  } cases[] = {
      {R"({"dialogs": {"900": [{"drag": 4, "path": [)" + repeated("[1, 2]", 1000) + "]}]}}", 0},
      {R"({"dialogs": {"900": [{"drag": 4, "path": [)" + repeated("[1, 2]", 1001) + "]}]}}", -8},
      {R"({"dialogs": {"900": [)" + repeated(R"({"wait": 0})", 10000) + "]}}", 0},
      {R"({"dialogs": {"900": [[)" + repeated(R"({"wait": 0})", 5000) + R"(]], "901": [)" +
           repeated(R"({"wait": 0})", 5001) + "]}}",
       -8},
  };
  for (const auto& c : cases) {
    // The cases run one after another, so the refused ones also show that a refused script leaves
    // no earlier accepted script active.
    EXPECT_EQ(GuiAutomationSetScript(c.text.c_str()), c.status) << c.text.substr(0, 60);
    EXPECT_EQ(GuiAutomationActive(), c.status == 0);
  }
}

TEST_F(GuiRun, HeldKeysReachTheKeyState) {
  GuiAttach();
  // Control and Shift are held from the first step, so after the 150 wait the click on OK must
  // carry both modifiers in its event.
  ASSERT_EQ(GuiAutomationSetScript(R"({"dialogs": {"900": [{"hold": ["control", "shift"]}, {"wait": 150}, {"click": 1}]}})"), 0);
  GuiTemplate t = Dialog();
  // Static so that the lambda below can write it without a capture.
  static unsigned modsAtOk = 0;
  GuiRunParams p;
  p.tmpl = &t;
  p.proc = [](GuiDialog* d, const GuiEvent* ev, void*) {
    if (ev->kind == GuiEvCommand && ev->item == 1) {
      modsAtOk = ev->mods;
      GuiDialogEnd(d, 1);
    }
    return 0;
  };
  int item = 0;
  ASSERT_EQ(GuiDialogRunModal(&p, &item), 0);
  EXPECT_EQ(modsAtOk, unsigned(GuiModControl | GuiModShift));
  GuiAutomationSetScript("");
  // Clearing the script releases the held keys, so the system key state no longer reports Control
  // down.
  EXPECT_FALSE(SysKeyDown(SysKeyControl));
}

}  // namespace

namespace {

// Reads the whole file as bytes in 4096-byte pieces; a file that cannot be opened reads as an
// empty string.
std::string ReadFile(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

struct HoverLog {
  // Each mouse press also adds a (-1, -1) entry, and mods keeps the modifiers of the latest
  // set-cursor event over item 6.
  std::vector<std::pair<int, int>> cursorAt;  // pointer positions of set-cursor events over item 6
  unsigned mods = 0;
};

int HoverProc(GuiDialog* d, const GuiEvent* ev, void* user) {
  auto* log = static_cast<HoverLog*>(user);
  if (ev->kind == GuiEvSetCursor && ev->item == 6) {
    log->cursorAt.emplace_back(ev->x, ev->y);
    log->mods = ev->mods;
    // Each set-cursor event over item 6 is answered by setting the watch cursor through a null
    // dialog.
    GuiSetCursor(nullptr, GuiCursorWatch);
  }
  if (ev->kind == GuiEvMouseDown) log->cursorAt.emplace_back(-1, -1);  // a hover never presses
  if (ev->kind == GuiEvCommand && ev->item == 1) GuiDialogEnd(d, 1);
  if (ev->kind == GuiEvClose) GuiDialogEnd(d, 2);
  return 0;
}

}  // namespace

TEST_F(GuiRun, HoverMovesThePointerWithoutAButtonAndCursorsAreLogged) {
  const char json[] = R"({"id": 901, "title": "t", "size": [200, 100], "items": [
      {"id": 1, "kind": "button", "text": "OK", "rect": [140, 80, 50, 14]},
      {"id": 6, "kind": "user", "rect": [10, 10, 100, 50]}]})";
  GuiTemplate t;
  ASSERT_EQ(GuiTemplateParse(json, sizeof json - 1, &t), 0);
  const std::string logPath = "/tmp/vallo_gui_hover_" + std::to_string(getpid()) + ".txt";
  setenv("VALLO_AUTOMATION_LOG", logPath.c_str(), 1);
  ASSERT_EQ(GuiAutomationSetScript(R"({"dialogs": {"901": [
      {"hover": 6, "at": [5, 7], "modifiers": ["alt"]}, {"click": 1}]}})"), 0);
  HoverLog log;
  GuiRunParams p;
  p.tmpl = &t;
  p.proc = HoverProc;
  p.user = &log;
  int item = 0;
  ASSERT_EQ(GuiDialogRunModal(&p, &item), 0);
  // The procedure left the watch cursor set, so the arrow is restored before the checks to keep it
  // out of other tests.
  GuiSetCursor(nullptr, GuiCursorArrow);
  EXPECT_EQ(item, 1);
  ASSERT_FALSE(log.cursorAt.empty());
  // Item coordinates become dialog coordinates; no press was sent.
  EXPECT_NE(log.cursorAt.front().first, -1);
  // The hover point [5, 7] is in item 6's coordinates; adding any item offset keeps the reported x
  // at 5 or more.
  EXPECT_GE(log.cursorAt.front().first, 5);
  // The alt modifier named in the hover step must reach the set-cursor event.
  EXPECT_TRUE(log.mods & GuiModAlt);
  const std::string text = ReadFile(logPath);
  // The log file named by VALLO_AUTOMATION_LOG is expected to hold both a "cursor 1" line and a
  // "cursor 0" line.
  EXPECT_NE(text.find("cursor 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("cursor 0\n"), std::string::npos) << text;
  unsetenv("VALLO_AUTOMATION_LOG");
  std::remove(logPath.c_str());
}

TEST_F(GuiRun, ScreenshotFolderGetsDialogsThatNoScriptDrives) {
  // No script step drives dialog 900 here, so its picture goes to the screenshot folder and the
  // run still ends cancelled.
  if (GuiHasDisplay()) GTEST_SKIP() << "needs the offscreen platform";
  GuiTemplate t = Dialog();
  const std::string dir = "/tmp/vallo_gui_shots_" + std::to_string(getpid());
  GuiAutomationSetScreenshotDir(dir.c_str());
  Log log;
  GuiRunParams p;
  p.tmpl = &t;
  p.proc = Proc;
  p.user = &log;
  int item = 0;
  ASSERT_EQ(GuiDialogRunModal(&p, &item), 0);
  GuiAutomationSetScreenshotDir(nullptr);
  unsetenv("VALLO_SCREENSHOT_DIR");
  EXPECT_EQ(item, 2);  // still cancelled: nobody can answer it
  const std::string png = ReadFile(dir + "/dialog_900.png");
  // A PNG file starts with one byte followed by the letters PNG, so bytes 1 to 3 identify the
  // format.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  std::remove((dir + "/dialog_900.png").c_str());
  rmdir(dir.c_str());
}

namespace {

// The event the procedure throws on and what it throws; it counts the events
// it gets after that (there must be none).
struct Thrower {
  GuiEventKind on;
  bool badAlloc;
  // status is the value GuiDialogRunModal is expected to return: kErrMemory for std::bad_alloc,
  // kErrSystem for the logic error.
  int status;
  int eventsAfter = 0;
  bool thrown = false;
};

int ThrowingProc(GuiDialog* d, const GuiEvent* ev, void* user) {
  auto* t = static_cast<Thrower*>(user);
  // Counted before the throw check, so any event delivered after the procedure has thrown shows up
  // in eventsAfter.
  if (t->thrown) ++t->eventsAfter;
  // The procedure throws only once, on the first event of the chosen kind.
  if (ev->kind == t->on && !t->thrown) {
    t->thrown = true;
    if (t->badAlloc) throw std::bad_alloc();
    throw std::logic_error("client failure");
  }
  if (ev->kind == GuiEvCommand && ev->item == 1) GuiDialogEnd(d, 1);
  return 0;
}

}  // namespace

TEST_F(GuiRun, ProcedureThatThrowsEndsTheRunWithItsStatus) {
  // The script clicks the check box first, so a GuiEvCommand case throws on the check box's
  // command, before OK is ever clicked.
  Thrower cases[] = {
      {GuiEvInit, true, kErrMemory},         {GuiEvInit, false, kErrSystem},
      {GuiEvFirstPaint, true, kErrMemory},   {GuiEvCommand, false, kErrSystem},
      {GuiEvCommand, true, kErrMemory},
  };
  GuiTemplate t = Dialog();
  for (Thrower& c : cases) {
    SCOPED_TRACE(testing::Message() << "event " << c.on << ", bad_alloc " << c.badAlloc);
    ASSERT_EQ(GuiAutomationSetScript(R"({"dialogs": {"900": [{"click": 2}, {"click": 1}]}})"), 0);
    GuiRunParams p;
    p.tmpl = &t;
    p.proc = ThrowingProc;
    p.user = &c;
    int item = 0;
    EXPECT_EQ(GuiDialogRunModal(&p, &item), c.status);
    EXPECT_TRUE(c.thrown);
    // After a throw the run ends with result 2, whether the throw came at init, at the first paint
    // or at a command.
    EXPECT_EQ(item, 2);
    // No event of any kind reaches the procedure after it has thrown.
    EXPECT_EQ(c.eventsAfter, 0);
  }
}

// A FIFO where the picture would go is left alone: saving into it would
// wait for a reader for ever (an alarm ends the test process if it does).
TEST_F(GuiRun, ScreenshotIsNotWrittenIntoAFifo) {
  if (GuiHasDisplay()) GTEST_SKIP() << "needs the offscreen platform";
  GuiTemplate t = Dialog();
  const std::string dir = "/tmp/vallo_gui_fifo_shots_" + std::to_string(getpid());
  const std::string target = dir + "/dialog_900.png";
  mkdir(dir.c_str(), 0700);
  ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
  GuiAutomationSetScreenshotDir(dir.c_str());
  Log log;
  GuiRunParams p;
  p.tmpl = &t;
  p.proc = Proc;
  p.user = &log;
  int item = 0;
  // If the run blocks on the FIFO, SIGALRM ends the process after 20 seconds; alarm(0) cancels the
  // alarm once the run has returned.
  alarm(20);
  const int status = GuiDialogRunModal(&p, &item);
  alarm(0);
  GuiAutomationSetScreenshotDir(nullptr);
  unsetenv("VALLO_SCREENSHOT_DIR");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(item, 2);
  struct stat st {};
  // The path still exists and is still a FIFO, so no picture replaced it.
  EXPECT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  std::remove(target.c_str());
  rmdir(dir.c_str());
}

namespace {

// A resizable dialog hears of a resize from outside (here the script's, as
// a window manager's) and not of the sizes it sets itself; a fixed one
// hears of none.
TEST_F(GuiRun, OnlyResizableDialogsHearOfAResizeFromOutside) {
  for (bool resizable : {true, false}) {
    GuiTemplate t = Dialog();
    // GuiDlgResizable is added only on the first pass.
    if (resizable) t.style |= GuiDlgResizable;
    struct Seen {
      int resizes = 0;
      bool setOwnBounds = false;
    } seen;
    GuiAutomationSetScript(R"({"dialogs": {"900": [{"resize": [500, 300]}, {"click": 1}]}})");
    GuiRunParams p;
    p.tmpl = &t;
    p.user = &seen;
    p.proc = [](GuiDialog* d, const GuiEvent* ev, void* user) {
      auto* s = static_cast<Seen*>(user);
      if (ev->kind == GuiEvInit) {
        int l, t, r, b;
        GuiDialogBounds(d, &l, &t, &r, &b);
        // At init the procedure grows its own dialog by 20 across and 10 down. That change must
        // not come back as a resize event; setOwnBounds records that the call returned 0.
        s->setOwnBounds = GuiDialogSetBounds(d, l, t, r + 20, b + 10) == 0;
      }
      if (ev->kind == GuiEvResize) ++s->resizes;
      if (ev->kind == GuiEvCommand && ev->item == kGuiItemOk) GuiDialogEnd(d, kGuiItemOk);
      return 0;
    };
    int item = 0;
    ASSERT_EQ(GuiDialogRunModal(&p, &item), 0);
    EXPECT_EQ(item, kGuiItemOk);
    EXPECT_TRUE(seen.setOwnBounds);
    // Only the script's resize to 500 by 300 counts: one resize event when the dialog is
    // resizable, none when it is fixed.
    EXPECT_EQ(seen.resizes, resizable ? 1 : 0) << resizable;
  }
}


// focusAfterTab is the focused item at the moment probe button 9 is clicked; okPressed shows that
// OK's command arrived.
struct KeyLog {
  std::vector<std::vector<int>> keys;  // item, key, mods of every key down
  std::vector<int> clicks;             // notify of every mouse down on item 6
  int focusAfterTab = -1;
  bool okPressed = false;
};

// KeyProc ignores its user pointer and reaches the log through this global, which must be set
// before the run and is reset after it.
KeyLog* g_keyLog = nullptr;

int KeyProc(GuiDialog* d, const GuiEvent* ev, void*) {
  KeyLog& log = *g_keyLog;
  switch (ev->kind) {
    case GuiEvInit:
      // Item 6 is made a keyboard stop and given focus at init, so the script's keys arrive with
      // item 6 as their item.
      GuiItemSetKeyboardStop(d, 6, true);
      GuiItemFocus(d, 6);
      break;
    case GuiEvKeyDown:
      log.keys.push_back({ev->item, ev->key, int(ev->mods)});
      // Tab is answered 0 whether it is handled here or on the next line, so the dialog moves
      // focus onward.
      if (ev->key == GuiKeyTab && log.focusAfterTab < 0) return 0;
      // Keys on item 6 are its own, Return included; others go on.
      return ev->item == 6 && ev->key != GuiKeyTab ? 1 : 0;
    case GuiEvMouseDown:
      // The double-click step is expected to give two presses on item 6, with notify 1 and then 2.
      if (ev->item == 6) log.clicks.push_back(ev->notify);
      break;
    case GuiEvCommand:
      if (ev->item == 1) {
        log.okPressed = true;
        GuiDialogEnd(d, 1);
      }
      // Clicking the probe records which item holds focus after the Tab step.
      if (ev->item == 9) log.focusAfterTab = GuiItemFocused(d);
      break;
    case GuiEvClose: GuiDialogEnd(d, 2); break;
    default: break;
  }
  return 0;
}

}  // namespace

TEST_F(GuiRun, KeysReachTheProcedureAndAKeyItUsesGoesNoFurther) {
  const char json[] = R"({"id": 903, "title": "t", "size": [200, 100], "items": [
      {"id": 1, "kind": "button", "text": "OK", "rect": [140, 80, 50, 14], "style": ["default"]},
      {"id": 6, "kind": "user", "rect": [10, 10, 60, 12]},
      {"id": 7, "kind": "user", "rect": [10, 30, 60, 12]},
      {"id": 8, "kind": "checkbox", "text": "c", "rect": [10, 50, 60, 12]},
      {"id": 9, "kind": "button", "text": "probe", "rect": [80, 80, 50, 14]}]})";
  GuiTemplate t;
  ASSERT_EQ(GuiTemplateParse(json, sizeof json - 1, &t), 0);
  // Keys on the user item, Return too (used: OK stays unpressed), a double
  // click, then Tab past the item that is no keyboard stop.
  ASSERT_EQ(GuiAutomationSetScript(R"({"dialogs": {"903": [{"key": "right"}, {"key": "z", "modifiers": ["control"]},
      {"key": "f2"}, {"key": "return"}, {"pointer": "double", "item": 6}, {"key": "tab"}, {"click": 9},
      {"click": 1}]}})"),
            0);
  KeyLog log;
  g_keyLog = &log;
  GuiRunParams p;
  p.tmpl = &t;
  p.proc = KeyProc;
  int item = 0;
  ASSERT_EQ(GuiDialogRunModal(&p, &item), 0);
  g_keyLog = nullptr;
  EXPECT_EQ(item, 1);
  // The script's "z" with Control arrives as key 'Z' with GuiModControl set in mods.
  const std::vector<std::vector<int>> expected{{6, GuiKeyRight, 0},
                                               {6, 'Z', int(GuiModControl)},
                                               {6, GuiKeyF2, 0},
                                               {6, GuiKeyReturn, 0},
                                               {6, GuiKeyTab, 0}};
  // Control's own key events come in between; only the others are compared.
  std::vector<std::vector<int>> seen;
  for (const auto& k : log.keys)
    if (k[1] != GuiKeyControl) seen.push_back(k);
  // If Return had reached the default OK, the run would have ended there, and both the Tab entry
  // and the probe's focus reading would be missing.
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(log.clicks, (std::vector<int>{1, 2}));
  // Tab went on from 6 past 7 (no stop) to the check box.
  EXPECT_EQ(log.focusAfterTab, 8);
  EXPECT_TRUE(log.okPressed);
}
