// Dialogs of the toolkit: modal runs from dialog resources with client
// procs, user items with mouse tracking, item operations, popups, alerts,
// the About box, file choosers, cursors and a few screen services. A dialog
// is a UiWindow; its UiDlgInfo record hangs off the window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/ui/ui_core.h"

// ---- procs ---------------------------------------------------------------------------
using UiInitProc = int (*)(UiWindow dialog);                        // nonzero aborts the dialog
using UiIdleProc = bool (*)(UiWindow dialog);                       // true: handled something
using UiItemHitProc = uint8_t (*)(UiWindow dialog, int item);
using UiCursorProc = uint8_t (*)(UiWindow dialog);
using UiActivateProc = int (*)(UiWindow dialog);                    // nonzero closes the dialog
using UiResizeProc = int (*)(UiWindow dialog, const UiRect* requested);  // screen coordinates
using UiTrackProc = uint8_t (*)(UiWindow dialog, int item, int phase);   // 0 down, 1 move, 2 up
using UiDrawProc = void (*)(UiWindow dialog, int item);             // item < 0: pressed look
// A key pressed while the dialog has the keyboard; item is the focused item
// (0 none). Returns 1 when it used the key: nothing else happens with it
// (no focus move, no default button).
using UiKeyProc = uint8_t (*)(UiWindow dialog, int item, int key);

// Keys of the key proc; letters and digits are their upper-case ASCII codes.
enum : int {
  kUiKeyOther = 0, kUiKeyEscape = 1, kUiKeyReturn = 2, kUiKeyTab = 6, kUiKeyBacktab = 7,
  kUiKeyLeft = 8, kUiKeyRight = 9, kUiKeyUp = 10, kUiKeyDown = 11, kUiKeyPageUp = 12,
  kUiKeyPageDown = 13, kUiKeyHome = 14, kUiKeyEnd = 15, kUiKeyF2 = 16,
};

constexpr uint32_t kUiDlgSignature = 0x566C4467;  // 'VlDg'

struct UiPopupEntry {
  bool isPopup;
  int16_t count;
};

struct UiDlgInfo {
  uint32_t signature;
  int dialogId;
  int childCount;  // per-item tables hold this many entries, index item - 1
  int16_t itemHit;
  int16_t mouseH, mouseV;  // dialog client coordinates at the current event
  int16_t clickCount;      // 2 for the second press of a double click, else 1
  UiRect boundsAtOpen;     // screen coordinates; also the minimum size
  UiRect clientAtOpen;
  UiRect clientNow;
  bool control, alt, shift;
  bool tracking;
  bool done;
  void* clientData;
  UiState* state;
  UiInitProc init;
  UiIdleProc idle;
  UiItemHitProc itemHitProc;
  UiCursorProc cursor;
  UiActivateProc activate;
  UiResizeProc resize;
  UiTrackProc track;
  UiKeyProc key;
  UiDrawProc* drawProcs;
  UiPopupEntry* popups;
  // appearance
  bool customColors;
  uint8_t bgRed, bgGreen, bgBlue;  // device colour
  // drawing port
  bool penSet;
  uint8_t penRed, penGreen, penBlue;
  bool penDotted;
  int penMode;  // 0 copy, 1 exclusive-or
  int16_t penH, penV;
  bool dottedInverse;  // the marching outline's phase
  // first paint and nesting
  bool paintedOnce;
  bool activatePending;
  bool activateDone;
  UiWindow owner;
  UiWindow window;  // this dialog
  UiWindow previousParent;
  bool closed;
  bool trackingActive;  // phase 0 accepted: moves and the release go to the track proc
  int16_t trackItem;
};

// ---- running dialogs ------------------------------------------------------------------
// Runs dialog resource `dialogId` modally; owner null = the state's current
// parent. *item is the item that ended it (1 OK, 2 Cancel by convention).
// kErrSystem when the dialog could not run, ended with an item <= 0 or one of
// its procs threw; kErrMemory when a proc threw std::bad_alloc.
int Ui_Dlg_RunModal(UiState* state, int dialogId, UiWindow owner, UiInitProc init, void* clientData,
                    int* item);
int Ui_Dlg_Close(UiWindow dialog);
// kErrParam null, kErrSystem not a toolkit dialog.
int Ui_Dlg_Info_Get(UiWindow dialog, UiDlgInfo** info);

int Ui_Dlg_Bounds_Get(UiWindow dialog, UiRect* bounds);  // screen coordinates
int Ui_Dlg_Bounds_Set(UiWindow dialog, const UiRect* bounds);
int Ui_Dlg_Center(UiWindow dialog);
int Ui_Dlg_ClientRect_Get(UiWindow dialog, UiRect* rect);
int Ui_Dlg_Size_Get(UiWindow dialog, int* width, int* height);  // outer size
int Ui_Dlg_Size_Set(UiWindow dialog, int width, int height);    // keeps the position
int Ui_Dlg_Title_Set(UiWindow dialog, const char* title);
int Ui_Dlg_Invalidate(UiWindow dialog);

int Ui_Dlg_SetIdleProc(UiWindow dialog, UiIdleProc proc);
int Ui_Dlg_SetItemHitProc(UiWindow dialog, UiItemHitProc proc);
int Ui_Dlg_SetCursorProc(UiWindow dialog, UiCursorProc proc);
int Ui_Dlg_SetActivateProc(UiWindow dialog, UiActivateProc proc);
int Ui_Dlg_SetResizeProc(UiWindow dialog, UiResizeProc proc);
int Ui_Dlg_SetTrackProc(UiWindow dialog, UiTrackProc proc);
int Ui_Dlg_SetKeyProc(UiWindow dialog, UiKeyProc proc);
int Ui_Dlg_SetDrawProc(UiWindow dialog, int item, UiDrawProc proc);  // item 1..child count

// ---- items -------------------------------------------------------------------------------
// On failure the rectangle is 0,0,1,1 and the result kErrSystem.
int Ui_Item_Rect_Get(UiWindow dialog, int item, UiRect* rect);
int Ui_Item_Rect_Set(UiWindow dialog, int item, const UiRect* rect);
int Ui_Item_Invalidate(UiWindow dialog, int item);
int Ui_Item_Show(UiWindow dialog, int item);
int Ui_Item_Hide(UiWindow dialog, int item);
int Ui_Item_Enable(UiWindow dialog, int item);
int Ui_Item_Disable(UiWindow dialog, int item);
int Ui_Item_Check_Get(UiWindow dialog, int item, int* state);  // 0, 1, 2 indeterminate
int Ui_Item_Check_Set(UiWindow dialog, int item, int state);
int Ui_Item_Check_Toggle(UiWindow dialog, int item, int* newState);
// Into buf of `size` (> 0) bytes; on failure buf is emptied and kErrSystem returned.
int Ui_Item_Text_Get(UiWindow dialog, int item, char* buf, size_t size);
int Ui_Item_Text_Set(UiWindow dialog, int item, const char* text);
int Ui_Item_SelectText(UiWindow dialog, int item, int start, int end);
// kErrUnsupported unless the dialog is the active window; bit 15 of item: the dialog itself.
int Ui_Item_Focus(UiWindow dialog, int item);
int Ui_Item_SetDefault(UiWindow dialog, int item);
// The item that has the keyboard, 0 none.
int Ui_Item_Focused(UiWindow dialog);
// A user item Tab stops at (and that is drawn again when the focus comes or
// goes); other user items take the focus on a click only.
int Ui_Item_SetKeyboardStop(UiWindow dialog, int item, bool stop);
int Ui_Item_NoTheme(UiWindow dialog, int item);
// The item's tooltip: resource string `stringId` in the interface language.
int Ui_Item_Tip_Set(UiState* state, UiWindow dialog, int item, int stringId);
// Popups: entries are the strings firstId..lastId; values are 1-based.
int Ui_Popup_Fill(UiWindow dialog, int item, int firstId, int lastId);
int Ui_Popup_Get(UiWindow dialog, int item, int* value);
int Ui_Popup_Set(UiWindow dialog, int item, int value);
// For track procs of button-like user items; returns the inside flag.
bool Ui_Item_TrackButton(UiWindow dialog, int item, int phase, bool wasInside, UiDrawProc draw);

// ---- alerts --------------------------------------------------------------------------------
enum : int { kUiIconStop = 0, kUiIconCaution = 1, kUiIconNote = 2 };

// Labels may be null (keep "确定" / "取消"). Return 0, or the toolkit code
// when the alert could not be shown.
int Ui_Alert_Stop(UiState* state, const char* message, bool beep = false, const char* okLabel = nullptr);
int Ui_Alert_StopWithDetail(UiState* state, const char* message, const char* detail, bool beep = false,
                            const char* okLabel = nullptr);
int Ui_Alert_Note(UiState* state, const char* message, bool beep = false, const char* okLabel = nullptr);
// Returns the button: 1 OK, 2 Cancel (or a negative code).
int Ui_Alert_Confirm(UiState* state, const char* message, bool beep = false, const char* okLabel = nullptr,
                     const char* cancelLabel = nullptr);
// The general form: icon 0 stop, 1 caution, 2 note, else an icon resource id.
int Ui_Alert_Show(UiState* state, int icon, const char* message, const char* detail, bool withCancel, bool beep,
                  const char* okLabel, const char* cancelLabel, int* button);
// A system message box with caption " ", owned by the current parent.
int Ui_Alert_Message(UiState* state, const char* text);

// ---- file choosers (paths hold kUiPathSize bytes) ----------------------------------------------
enum : int { kUiSaveColorConfig = 0, kUiSaveText = 1, kUiSaveIccProfile = 2 };
int Ui_File_ChooseToOpen(UiState* state, const char* title, char* path);
// buttonLabel: the text of the button that takes the file (null: the toolkit's).
int Ui_File_ChooseTextToOpen(UiState* state, const char* title, char* path, const char* buttonLabel = nullptr);
int Ui_File_ChooseToSave(UiState* state, const char* title, int kind, char* path);
int Ui_File_ChooseFolder(UiState* state, const char* title, char* path);
// An ICC input ('scnr') or display ('mntr') profile of colour space 'RGB ';
// kErrUnsupported for any other file. On failure the previous path is kept.
int Ui_File_ChooseRgbProfile(UiState* state, char* path);
// File-name settings of the save chooser: whether it appends the default
// extension to a name without one, and in lower or upper case. Both on at first.
void Ui_File_SetNameSettings(bool useExtension, bool lowercaseExtension);
void Ui_File_GetNameSettings(bool* useExtension, bool* lowercaseExtension);
// The folder remembered for the next chooser (kept while the module is
// loaded): open and save choosers given an empty path start there.
void Ui_File_RememberFolder(const char* path);  // the folder part of path
const char* Ui_File_RememberedFolder();         // "" when none

// ---- cursor, windows, screen, sound, web ----------------------------------------------------------
int Ui_Cursor_Set(UiState* state, int cursorId);  // 0 arrow, 1 watch, else a cursor resource
bool Ui_Win_IsActive(UiWindow window);
int Ui_Screen_WorkArea(UiRect* rect);
void Ui_Beep();
// Opens a document or web address with the desktop's opener; a failure
// shows kStrBrowserFailed in a stop alert and returns kErrSystem.
int Ui_Url_Open(UiState* state, const char* address);
