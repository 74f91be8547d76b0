// The modal run and its procs, driven by automation on the offscreen
// platform: init failure, clicks and drags on user items, Escape through
// the idle proc, nesting and the current parent, popups, bad input.
#include <gtest/gtest.h>

#include <vector>

#include "tests/filter/ui/ui_test_support.h"

namespace {

// What the procs saw; one per test.
struct Seen {
  // Items passed to the item-hit proc, in the order they arrived.
  std::vector<int> hits;
  // Track phases as they arrived: 0 for the press, 1 for each move, 2 for the release.
  std::vector<int> phases;
  std::vector<std::pair<int, int>> points;
  // What Track answers on the press; 0 declines, and the click then goes to the item-hit proc.
  int trackAnswerDown = 0;
  bool doneOnRelease = false;
  int escapes = 0;
  // The Escape state seen at the previous idle call, so a held key is counted once.
  bool escapeWasDown = false;
  UiWindow outer = nullptr;
  UiWindow nestedParentSeen = nullptr;
  UiWindow nestedPreviousParent = nullptr;
  int openDuringNesting = 0;
  int popupSeen = 0;
};
// The procs get only the dialog and the item, so each test points this at its own Seen before
// starting a run.
Seen* g_seen = nullptr;

// Counts the non-null slots; a result of 0 after a run shows that the closed dialog cleared its
// slot.
int CountOpen(UiState* s) {
  int n = 0;
  for (UiWindow w : s->openDialogs) n += w != nullptr;
  return n;
}

// Returns 0 without recording when the dialog has no info; items 1 and 3 end the run. For item 4
// it reads the popup value at the time of the click.
uint8_t RecordingHit(UiWindow dialog, int item) {
  UiDlgInfo* info = nullptr;
  if (Ui_Dlg_Info_Get(dialog, &info) != kOk) return 0;
  g_seen->hits.push_back(item);
  if (item == 4) Ui_Popup_Get(dialog, 4, &g_seen->popupSeen);
  if (item == 1 || item == 3) info->done = true;
  return 1;
}

uint8_t Track(UiWindow dialog, int item, int phase) {
  UiDlgInfo* info = nullptr;
  Ui_Dlg_Info_Get(dialog, &info);
  g_seen->phases.push_back(phase);
  g_seen->points.emplace_back(info->mouseH, info->mouseV);
  EXPECT_EQ(item, 3);
  // tracking is set for the press and the moves and already cleared when the release arrives.
  EXPECT_EQ(info->tracking, phase != 2);
  if (phase == 0) return uint8_t(g_seen->trackAnswerDown);
  if (phase == 2 && g_seen->doneOnRelease) info->done = true;
  return 1;
}

// A failing init must still end the run with kOk, Cancel (2) as the item, the parent cleared and
// no dialog left open.
int InitFails(UiWindow) { return kErrFormat; }

int InitRecording(UiWindow dialog) {
  Ui_Dlg_SetItemHitProc(dialog, RecordingHit);
  Ui_Dlg_SetTrackProc(dialog, Track);
  return kOk;
}

TEST_F(UiDialogTest, InitFailureEndsWithCancel) {
  Script(R"({"dialogs": {"7000": [{"click": 1}]}})");
  int item = 0;
  EXPECT_EQ(Ui_Dlg_RunModal(state, 7000, nullptr, InitFails, nullptr, &item), kOk);
  EXPECT_EQ(item, 2);
  EXPECT_EQ(state->parent, nullptr);
  EXPECT_EQ(CountOpen(state), 0);
}

TEST_F(UiDialogTest, DeclinedTrackPassesTheClickToItemHit) {
  Seen seen;
  g_seen = &seen;
  seen.trackAnswerDown = 0;
  Script(R"({"dialogs": {"7000": [{"mouse": 3, "at": [5, 7]}]}})");
  int item = 0;
  ASSERT_EQ(Ui_Dlg_RunModal(state, 7000, nullptr, InitRecording, nullptr, &item), kOk);
  // Declining the press stops tracking, so no move or release phases follow and the click reaches
  // RecordingHit as item 3.
  EXPECT_EQ(seen.phases, (std::vector<int>{0}));
  EXPECT_EQ(seen.hits, (std::vector<int>{3}));
  EXPECT_EQ(item, 3);
}

TEST_F(UiDialogTest, AcceptedTrackFollowsTheDragToTheRelease) {
  Seen seen;
  g_seen = &seen;
  seen.trackAnswerDown = 1;
  UiRect user{};
  OnDialogShown([&](UiWindow d) { Ui_Item_Rect_Get(d, 3, &user); });
  // The path is relative to item 3's top-left corner; [200, 5] lies outside the item but is still
  // reported because the button is held.
  Script(R"({"dialogs": {"7000": [{"drag": 3, "path": [[2, 3], [10, 4], [30, 20], [200, 5]]}, {"click": 1}]}})");
  int item = 0;
  ASSERT_EQ(Ui_Dlg_RunModal(state, 7000, nullptr, InitRecording, nullptr, &item), kOk);
  // Press at the first point, a move to each further one, release at the last.
  EXPECT_EQ(seen.phases, (std::vector<int>{0, 1, 1, 1, 2}));
  ASSERT_EQ(seen.points.size(), 5u);
  // Dialog client coordinates, also outside the item while the button is held.
  EXPECT_EQ(seen.points[0], std::make_pair(user.left + 2, user.top + 3));
  EXPECT_EQ(seen.points[3], std::make_pair(user.left + 200, user.top + 5));
  // The release arrives at the last point of the path, so it repeats the last move's coordinates.
  EXPECT_EQ(seen.points[4], seen.points[3]);
  // Phase 2 answered 1: handled, so the item-hit proc only saw OK.
  EXPECT_EQ(seen.hits, (std::vector<int>{1}));
  EXPECT_EQ(item, 1);
}

TEST_F(UiDialogTest, TrackProcThatAsksToCloseEndsTheDialog) {
  Seen seen;
  g_seen = &seen;
  seen.trackAnswerDown = 1;
  seen.doneOnRelease = true;
  // After the release sets done, the dialog is already closing, so the Cancel scripted 250 ms
  // later never takes effect.
  Script(R"({"dialogs": {"7000": [{"drag": 3, "path": [[2, 3], [4, 5]]}, {"wait": 250}, {"click": 2}]}})");
  int item = 0;
  ASSERT_EQ(Ui_Dlg_RunModal(state, 7000, nullptr, InitRecording, nullptr, &item), kOk);
  EXPECT_EQ(item, 3);  // the item of the handled click, not the later Cancel
  EXPECT_TRUE(seen.hits.empty());
}

// The editing dialog's way: a new press of Escape while active is one Cancel.
bool EscapeIdle(UiWindow dialog) {
  bool down = Ui_Key_EscapeDown();
  // Only a transition from up to down counts as a press; ignoring it on an inactive window keeps
  // Escape aimed at another window from cancelling this one.
  bool press = down && !g_seen->escapeWasDown;
  g_seen->escapeWasDown = down;
  if (press && Ui_Win_IsActive(dialog)) {
    ++g_seen->escapes;
    return true;
  }
  return false;
}

int InitEscape(UiWindow dialog) {
  Ui_Dlg_SetItemHitProc(dialog, RecordingHit);
  Ui_Dlg_SetIdleProc(dialog, EscapeIdle);
  return kOk;
}

TEST_F(UiDialogTest, HeldEscapeCancelsOncePerPress) {
  Seen seen;
  g_seen = &seen;
  Script(R"({"dialogs": {"7000": [
      {"hold": ["escape"]}, {"wait": 450}, {"release": ["escape"]}, {"wait": 250},
      {"key": "escape"}, {"wait": 150}, {"click": 1}]}})");
  int item = 0;
  ASSERT_EQ(Ui_Dlg_RunModal(state, 7000, nullptr, InitEscape, nullptr, &item), kOk);
  // The 450 ms hold counts once and the separate key press counts again: 2, and the later click on
  // OK ends the run.
  EXPECT_EQ(seen.escapes, 2);
  EXPECT_EQ(item, 1);
}

int InitNested(UiWindow dialog) {
  UiDlgInfo* info = nullptr;
  Ui_Dlg_Info_Get(dialog, &info);
  // During the inner init the state's parent is already the inner dialog, and previousParent keeps
  // the outer one for restoring.
  g_seen->nestedParentSeen = info->state->parent;
  g_seen->nestedPreviousParent = info->previousParent;
  g_seen->openDuringNesting = CountOpen(info->state);
  // A lambda without captures converts to the plain proc pointer; only item 1 ends the nested
  // dialog.
  return Ui_Dlg_SetItemHitProc(dialog, [](UiWindow d, int item) -> uint8_t {
    UiDlgInfo* nested = nullptr;
    Ui_Dlg_Info_Get(d, &nested);
    nested->done = item == 1;
    return 1;
  });
}

uint8_t OuterHit(UiWindow dialog, int item) {
  UiDlgInfo* info = nullptr;
  Ui_Dlg_Info_Get(dialog, &info);
  // Item 9 runs dialog 7001 from inside this hit proc, which is what makes the runs nest.
  if (item == 9) {
    g_seen->outer = dialog;
    int nestedItem = 0;
    EXPECT_EQ(Ui_Dlg_RunModal(info->state, 7001, nullptr, InitNested, nullptr, &nestedItem), kOk);
    EXPECT_EQ(nestedItem, 1);
    EXPECT_EQ(info->state->parent, dialog);  // restored after the inner one closed
    return 1;
  }
  if (item == 1) info->done = true;
  return 1;
}

int InitOuter(UiWindow dialog) { return Ui_Dlg_SetItemHitProc(dialog, OuterHit); }

TEST_F(UiDialogTest, NestedDialogsPushAndRestoreTheCurrentParent) {
  Seen seen;
  g_seen = &seen;
  // Starting from a null parent checks that the outer run restores exactly what it found.
  state->parent = nullptr;
  Script(R"({"dialogs": {"7000": [{"click": 9}, {"click": 1}], "7001": [{"click": 1}]}})");
  int item = 0;
  ASSERT_EQ(Ui_Dlg_RunModal(state, 7000, nullptr, InitOuter, nullptr, &item), kOk);
  EXPECT_EQ(item, 1);
  ASSERT_NE(seen.outer, nullptr);
  EXPECT_NE(seen.nestedParentSeen, seen.outer);  // the inner dialog is the parent now
  EXPECT_NE(seen.nestedParentSeen, nullptr);
  EXPECT_EQ(seen.nestedPreviousParent, seen.outer);
  EXPECT_EQ(seen.openDuringNesting, 2);
  EXPECT_EQ(state->parent, nullptr);
  EXPECT_EQ(CountOpen(state), 0);
}

int InitPopup(UiWindow dialog) {
  Ui_Dlg_SetItemHitProc(dialog, RecordingHit);
  // Fills item 4 from resources 7100 to 7102, three entries, which is the count 3 checked below.
  EXPECT_EQ(Ui_Popup_Fill(dialog, 4, 7100, 7102), kOk);
  EXPECT_EQ(Ui_Popup_Set(dialog, 4, 1), kOk);
  int value = 0, index = -5;
  EXPECT_EQ(Ui_Popup_Get(dialog, 4, &value), kOk);
  EXPECT_EQ(value, 1);
  GuiComboSelected(static_cast<GuiDialog*>(dialog), 4, &index);
  // Popup values start at 1 while the combo index starts at 0: value 1 is index 0.
  EXPECT_EQ(index, 0);
  char text[64];
  Ui_Item_Text_Get(dialog, 4, text, sizeof text);
  EXPECT_STREQ(text, "第一");
  // 0 and 4 fall outside the range 1 to 3 of a three-entry popup.
  EXPECT_EQ(Ui_Popup_Set(dialog, 4, 0), kErrParam);
  EXPECT_EQ(Ui_Popup_Set(dialog, 4, 4), kErrParam);
  UiDlgInfo* info = nullptr;
  Ui_Dlg_Info_Get(dialog, &info);
  // popups is indexed by item minus one, so item 4 is slot 3.
  EXPECT_TRUE(info->popups[3].isPopup);
  EXPECT_EQ(info->popups[3].count, 3);
  return kOk;
}

TEST_F(UiDialogTest, PopupValuesAreOneBased) {
  Seen seen;
  g_seen = &seen;
  Script(R"({"dialogs": {"7000": [{"set": 4, "popup": 3}, {"click": 1}]}})");
  int item = 0;
  ASSERT_EQ(Ui_Dlg_RunModal(state, 7000, nullptr, InitPopup, nullptr, &item), kOk);
  EXPECT_EQ(seen.hits, (std::vector<int>{4, 1}));
  // The scripted selection of entry 3 reaches the hit proc as value 3, still one-based.
  EXPECT_EQ(seen.popupSeen, 3);
}

TEST_F(UiDialogTest, ItemOperationsOnControls) {
  OnDialogShown([&](UiWindow d) {
    int check = -1, toggled = -1;
    EXPECT_EQ(Ui_Item_Check_Set(d, 5, 2), kOk);
    EXPECT_EQ(Ui_Item_Check_Get(d, 5, &check), kOk);
    EXPECT_EQ(check, 2);
    // A check value of 2 is not exactly 1, so toggling gives 1; toggling 1 gives 0.
    EXPECT_EQ(Ui_Item_Check_Toggle(d, 5, &toggled), kOk);  // not exactly checked -> checked
    EXPECT_EQ(toggled, 1);
    EXPECT_EQ(Ui_Item_Check_Toggle(d, 5, &toggled), kOk);
    EXPECT_EQ(toggled, 0);
    EXPECT_EQ(Ui_Item_Check_Set(d, 5, 3), kErrParam);
    EXPECT_EQ(Ui_Item_Text_Set(d, 6, "12.5"), kOk);
    char small[3];
    // A 3-byte buffer holds two characters and the terminator, so "12.5" comes back as "12".
    EXPECT_EQ(Ui_Item_Text_Get(d, 6, small, sizeof small), kOk);
    EXPECT_STREQ(small, "12");
    char text[16];
    // A too-short buffer never holds half a character.
    EXPECT_EQ(Ui_Item_Text_Set(d, 8, "色彩"), kOk);
    // In UTF-8 each of these characters takes three bytes, so 5 bytes hold one character and the
    // terminator but not the start of the second.
    EXPECT_EQ(Ui_Item_Text_Get(d, 8, text, 5), kOk);
    EXPECT_STREQ(text, "色");
    // The field order is top, left, bottom, right, so left reads back as 30 and bottom as 40.
    UiRect r{20, 30, 40, 90}, back{};
    EXPECT_EQ(Ui_Item_Rect_Set(d, 8, &r), kOk);
    EXPECT_EQ(Ui_Item_Rect_Get(d, 8, &back), kOk);
    EXPECT_EQ(back.left, 30);
    EXPECT_EQ(back.bottom, 40);
    EXPECT_EQ(Ui_Item_Hide(d, 9), kOk);
    EXPECT_FALSE(GuiItemVisible(static_cast<GuiDialog*>(d), 9));
    UiDlgInfo* info = nullptr;
    Ui_Dlg_Info_Get(d, &info);
    EXPECT_EQ(Ui_Dlg_SetDrawProc(d, 0, [](UiWindow, int) {}), kErrParam);
    // Draw procs are accepted only for items 1 to childCount.
    EXPECT_EQ(Ui_Dlg_SetDrawProc(d, info->childCount + 1, [](UiWindow, int) {}), kErrParam);
    EXPECT_EQ(Ui_Dlg_SetIdleProc(d, nullptr), kErrParam);
  });
  Script(R"({"dialogs": {"7000": [{"click": 9}, {"end": 1}]}})");
  int item = 0;
  ASSERT_EQ(Ui_Dlg_RunModal(state, 7000, nullptr, nullptr, nullptr, &item), kOk);
  // The click on hidden item 9 has no effect, so the scripted end supplies item 1.
  EXPECT_EQ(item, 1);  // the hidden button could not be clicked
}

TEST_F(UiDialogTest, BadDialogsAndItemsGiveCodes) {
  int item = 0;
  EXPECT_EQ(Ui_Dlg_RunModal(nullptr, 7000, nullptr, nullptr, nullptr, &item), kErrParam);
  EXPECT_EQ(Ui_Dlg_RunModal(state, 4321, nullptr, nullptr, nullptr, &item), kErrSystem);
  int notADialog = 0;
  UiDlgInfo* info = nullptr;
  EXPECT_EQ(Ui_Dlg_Info_Get(nullptr, &info), kErrParam);
  // A pointer that is not a dialog is reported as a system error, not as a bad parameter.
  EXPECT_EQ(Ui_Dlg_Info_Get(&notADialog, &info), kErrSystem);
  EXPECT_EQ(Ui_Item_Show(&notADialog, 1), kErrSystem);
  EXPECT_EQ(Ui_Dlg_Close(&notADialog), kErrSystem);
  UiRect r{};
  EXPECT_EQ(Ui_Item_Rect_Get(&notADialog, 1, &r), kErrSystem);
  // The failed call still fills r, with right and bottom set to 1.
  EXPECT_EQ(r.right, 1);
  EXPECT_EQ(r.bottom, 1);
  OnDialogShown([&](UiWindow d) {
    EXPECT_EQ(Ui_Item_Show(d, 77), kErrNotFound);
    char buf[8] = "x";
    EXPECT_EQ(Ui_Item_Text_Get(d, 77, buf, sizeof buf), kErrSystem);
    // A failed text read leaves an empty string, not the old buffer contents.
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(Ui_Popup_Fill(d, 5, 7100, 7102), kErrUnsupported);  // a check box is no popup
  });
  Script(R"({"dialogs": {"7000": [{"click": 2}]}})");
  ASSERT_EQ(Ui_Dlg_RunModal(state, 7000, nullptr, nullptr, nullptr, &item), kOk);
  // With no item-hit proc, the click on Cancel ends the run through the close path, giving item 2.
  EXPECT_EQ(item, 2);  // no item-hit proc: Cancel from the close path
}

int InitPlaced(UiWindow dialog) {
  // This rectangle is 300 wide and 200 high.
  UiRect r{20, 10, 220, 310};  // top, left, bottom, right
  return Ui_Dlg_Bounds_Set(dialog, &r);
}

TEST_F(UiDialogTest, InitPlacementStaysAndCentringUsesTheWorkArea) {
  UiRect placed{}, centred{}, area{};
  OnDialogShown([&](UiWindow d) {
    Ui_Dlg_Bounds_Get(d, &placed);
    Ui_Dlg_Center(d);
    Ui_Dlg_Bounds_Get(d, &centred);
  });
  Script(R"({"dialogs": {"7000": [{"end": 1}]}})");
  int item = 0;
  ASSERT_EQ(Ui_Dlg_RunModal(state, 7000, nullptr, InitPlaced, nullptr, &item), kOk);
  ASSERT_EQ(Ui_Screen_WorkArea(&area), kOk);
  // The bounds are collected before the skip because the frame only affects the checks that
  // follow.
  if (GuiHasDisplay()) GTEST_SKIP() << "a window manager may add a frame";
  EXPECT_EQ(placed.left, 10);
  EXPECT_EQ(placed.top, 20);
  EXPECT_EQ(placed.right, 310);
  // Centring splits the spare width in half and puts a third of the spare height above. On a 1920
  // by 1080 work area at the origin, the dialog lands at left 810 and top 293.
  EXPECT_EQ(centred.left, area.left + (area.right - area.left - 300) / 2);
  EXPECT_EQ(centred.top, area.top + (area.bottom - area.top - 200) / 3);
  EXPECT_EQ(centred.right - centred.left, 300);
}

TEST_F(UiDialogTest, CursorsByIdAndMissingResources) {
  EXPECT_EQ(Ui_Cursor_Set(state, 1), kOk);
  EXPECT_EQ(state->cursorId, 1);
  // A missing cursor resource fails with kErrRead and leaves cursorId as it was; 0 is accepted and
  // resets it.
  EXPECT_EQ(Ui_Cursor_Set(state, 4242), kErrRead);
  EXPECT_EQ(state->cursorId, 1);
  EXPECT_EQ(Ui_Cursor_Set(state, 0), kOk);
  EXPECT_EQ(state->cursorId, 0);
  UiRect area{};
  ASSERT_EQ(Ui_Screen_WorkArea(&area), kOk);
  EXPECT_GT(area.right - area.left, 0);
  EXPECT_GT(area.bottom - area.top, 0);
}

TEST_F(UiDialogTest, UnattendedDialogWithoutScriptIsCancelled) {
  GuiAutomationSetScript("");
  if (GuiHasDisplay()) GTEST_SKIP() << "a person could answer on this display";
  int item = 0;
  EXPECT_EQ(Ui_Dlg_RunModal(state, 7000, nullptr, nullptr, nullptr, &item), kOk);
  // With an empty script and no display, nobody can answer, so the run ends as Cancel.
  EXPECT_EQ(item, 2);
}

}  // namespace
