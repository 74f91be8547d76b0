// The windowing layer: dialogs built from templates, their controls and user
// items, a modal run that reports every event to one dialog procedure,
// drawing on an off-screen surface that is shown behind the controls, file
// choosers, cursors, and the unattended-run (automation) driver. No toolkit
// type appears here; the only implementation lives in platform/gui/qt.
//
// Coordinates are pixels in the dialog's client area; rectangles exclude
// their right and bottom edges. Texts are UTF-8. Functions return a code of
// the status list (platform/sys/status.h): kOk on success, kErrParam for a
// bad argument, kErrSystem for a failure of the toolkit, kErrNotFound for an
// unknown item and kErrUnsupported for an item of the wrong kind, unless
// said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/status.h"
#include "platform/sys/sys.h"

// ---- dialog templates -----------------------------------------------------

// The ids templates give their OK and Cancel buttons; the dialog run ends
// with Cancel's when nobody answers.
enum : int { kGuiItemOk = 1, kGuiItemCancel = 2 };

enum GuiItemKind {
  GuiItemButton,
  GuiItemCheckBox,
  GuiItemRadio,
  GuiItemCombo,
  GuiItemEdit,
  GuiItemStatic,
  GuiItemPicture,
  GuiItemScroll,
  GuiItemGroup,
  GuiItemUser,
};

// Item style flags (the template's "style" names in brackets).
enum : unsigned {
  GuiStyleDefault = 1u << 0,     // "default": the default push button
  GuiStyleNotify = 1u << 1,      // "notify": statics and pictures report clicks
  GuiStyleHidden = 1u << 2,      // "hidden"
  GuiStyleDisabled = 1u << 3,    // "disabled"
  GuiStyle3State = 1u << 4,      // "3state": check box with an indeterminate state
  GuiStyleMultiline = 1u << 5,   // "multiline": edit
  GuiStyleReadOnly = 1u << 6,    // "readonly": edit
  GuiStyleCenter = 1u << 7,      // "center": static text / picture alignment
  GuiStyleRight = 1u << 8,       // "right"
  GuiStyleVertical = 1u << 9,    // "vertical": scroll bar orientation
  GuiStyleBorder = 1u << 10,     // "border": a sunken frame around statics and user items
  GuiStyleNumber = 1u << 11,     // "number": edit accepts digits only
  GuiStyleGroupStart = 1u << 12, // "group": starts a new group of radio buttons
};

// Dialog style flags.
enum : unsigned {
  GuiDlgCentered = 1u << 0,  // "centered"
  GuiDlgResizable = 1u << 1, // "resizable"
  GuiDlgNoCaption = 1u << 2, // "nocaption"
};

struct GuiTemplateItem {
  int id = 0;
  GuiItemKind kind = GuiItemStatic;
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
  unsigned style = 0;
  int bitmap = 0;   // picture: bitmap resource id
  int limit = 0;    // edit: maximum length in characters, 0 = none
  std::vector<std::string> entries;  // combo: initial entries
};

struct GuiTemplate {
  int id = 0;
  std::string title;
  int width = 0, height = 0;  // client size in dialog units
  std::string fontFace = "Tahoma";
  int fontPoints = 8;
  unsigned style = 0;
  std::vector<GuiTemplateItem> items;  // in tab (resource) order
};

// Parses a dialog template (the JSON text of a 'DLG ' resource). kErrFormat for
// text that is not a valid template; `error` (optional) says why.
int GuiTemplateParse(const char* json, size_t size, GuiTemplate* out, std::string* error = nullptr);
// Loads and parses 'DLG ' resource `id` from a module's table (kErrNotFound when missing).
int GuiTemplateLoad(const ValloResourceTable* table, int id, GuiTemplate* out);

// ---- the application -------------------------------------------------------

// Installs the layer's key-state and message-box providers into the system
// layer. Call once from a module's or program's entry; cheap to repeat.
void GuiAttach();
// True when dialogs can be seen by a person (not offscreen, not headless).
bool GuiHasDisplay();
// Makes sure the toolkit runs (creates its application object on this thread
// when none exists). Returns false when it cannot start.
bool GuiEnsureApp();

// ---- dialogs ---------------------------------------------------------------

struct GuiDialog;  // one open dialog window

enum GuiEventKind {
  GuiEvInit,        // controls exist; the procedure's result != 0 ends the dialog with item 2
  GuiEvCommand,     // item, notify
  GuiEvTimer,       // item = timer id
  GuiEvFirstPaint,  // the dialog was painted for the first time
  GuiEvPaint,       // a later paint of the dialog
  GuiEvSetCursor,   // the mouse moved over the dialog; result != 0: cursor set by the client
  GuiEvKeyDown,     // key (GuiKey*), item = focused item or 0; result != 0: the key was
                    // used, the toolkit does nothing more with it (no focus move, no
                    // default button)
  GuiEvKeyUp,
  GuiEvModifiers,   // the held modifiers changed
  GuiEvMouseDown,   // item = user item, x/y in dialog client coordinates; notify = 2 for
                    // the second press of a double click, else 1
  GuiEvMouseMove,   // moves while the button is held (sent to the item that got the press)
  GuiEvMouseUp,
  GuiEvDrawItem,    // paint user item `item` on the surface (drawing already begun)
  GuiEvClose,       // the window's close box or Escape: the toolkit asks to cancel
  GuiEvScroll,      // an arrow of scroll bar `item` was clicked; notify = GuiScrollArrow
  GuiEvResize,      // a resizable dialog's window was resized from outside (window manager, script)
};

// Which arrow of a scroll bar: up is the top (vertical) or left (horizontal) one.
enum GuiScrollArrow { GuiScrollUp = 0, GuiScrollDown = 1 };

enum GuiNotify {
  GuiNotifyClicked = 0,
  GuiNotifySelChange = 1,
  GuiNotifyEditKillFocus = 0x200,
  GuiNotifyEditChange = 0x300,
};

enum : unsigned { GuiModControl = 1, GuiModAlt = 2, GuiModShift = 4 };

// Keys by name; letters and digits are their upper-case ASCII codes
// ('A'..'Z', '0'..'9'), which no name below takes.
enum GuiKey {
  GuiKeyOther = 0,
  GuiKeyEscape = 1,
  GuiKeyReturn = 2,
  GuiKeyControl = 3,
  GuiKeyAlt = 4,
  GuiKeyShift = 5,
  GuiKeyTab = 6,
  GuiKeyBacktab = 7,  // Tab with Shift
  GuiKeyLeft = 8,
  GuiKeyRight = 9,
  GuiKeyUp = 10,
  GuiKeyDown = 11,
  GuiKeyPageUp = 12,
  GuiKeyPageDown = 13,
  GuiKeyHome = 14,
  GuiKeyEnd = 15,
  GuiKeyF2 = 16,
};

struct GuiEvent {
  GuiEventKind kind;
  int item;        // control or user item id, timer id
  int notify;      // GuiNotify for commands
  int x, y;        // mouse point in dialog client coordinates (last known)
  unsigned mods;   // GuiMod* held at this event
  int key;         // GuiKey for key events
};

// The dialog procedure: one call per event; the result's meaning depends on
// the event (see GuiEventKind). It may end the dialog with GuiDialogEnd.
using GuiDialogProc = int (*)(GuiDialog* dialog, const GuiEvent* event, void* user);

struct GuiRunParams {
  const GuiTemplate* tmpl = nullptr;
  const ValloResourceTable* resources = nullptr;  // bitmaps, icons, cursors of the module
  GuiDialog* owner = nullptr;                     // the owning dialog, or none
  GuiDialogProc proc = nullptr;
  void* user = nullptr;
};

// Runs a dialog modally and returns the item that ended it in *item (2 when
// nobody can answer it: no display and no script step for it). kErrParam for
// bad parameters, kErrSystem when the dialog could not be created. An
// exception that leaves the procedure ends the dialog with item 2 and the
// run returns kErrMemory for std::bad_alloc, kErrSystem for anything else.
int GuiDialogRunModal(const GuiRunParams* params, int* item);
// Ends a modal dialog with an item; the run returns after the current event.
int GuiDialogEnd(GuiDialog* dialog, int item);
// True for a dialog that is open (false for any other pointer).
bool GuiDialogIsLive(const GuiDialog* dialog);
int GuiDialogTemplateId(const GuiDialog* dialog);
void GuiDialogSetUserData(GuiDialog* dialog, void* data);
void* GuiDialogUserData(const GuiDialog* dialog);
// The dialog font's base units in pixels (width, height) for dialog units.
int GuiDialogBaseUnits(const GuiDialog* dialog, int* baseX, int* baseY);

// Window geometry: bounds are the outer frame in screen coordinates.
int GuiDialogBounds(const GuiDialog* dialog, int* left, int* top, int* right, int* bottom);
// A resizable dialog keeps its template size as the smallest a window
// manager lets a person make it; any other dialog stays at the size set.
int GuiDialogSetBounds(GuiDialog* dialog, int left, int top, int right, int bottom);
int GuiDialogClientSize(const GuiDialog* dialog, int* width, int* height);
int GuiDialogSetTitle(GuiDialog* dialog, const char* title);
int GuiDialogTitle(const GuiDialog* dialog, char* buf, size_t size);
// Repaints the whole client area; every user item is drawn again.
int GuiDialogInvalidate(GuiDialog* dialog);
bool GuiDialogIsActive(const GuiDialog* dialog);
// Starts or restarts (ms > 0) or stops (ms <= 0) a repeating timer.
int GuiDialogSetTimer(GuiDialog* dialog, int timerId, int ms);
// Background colour of the dialog and of the controls' transparent parts.
int GuiDialogSetBackground(GuiDialog* dialog, uint8_t r, uint8_t g, uint8_t b);
int GuiDialogBackground(const GuiDialog* dialog, uint8_t* r, uint8_t* g, uint8_t* b);
// The system's button-face colour.
void GuiSystemFaceColor(uint8_t* r, uint8_t* g, uint8_t* b);
// Number of items (controls and user items) of the dialog; items are
// looked up by id.
int GuiDialogItemCount(const GuiDialog* dialog);
// Saves a PNG of the dialog's window.
int GuiDialogScreenshot(GuiDialog* dialog, const char* path);
// Saves what a screenshot shows of the layout as JSON: {"client": [w, h],
// "items": [{"id", "kind", "visible", "rect": [left, top, right, bottom]}]}
// in template order (the stacking order), for tests that check a layout.
int GuiDialogSaveGeometry(GuiDialog* dialog, const char* path);
// The modifier keys held now (GuiMod*), keyboard and automation together.
unsigned GuiModifiersNow();

// ---- items -----------------------------------------------------------------

bool GuiItemExists(const GuiDialog* dialog, int item);
int GuiItemKindOf(const GuiDialog* dialog, int item, GuiItemKind* kind);
int GuiItemRect(const GuiDialog* dialog, int item, int* left, int* top, int* right, int* bottom);
int GuiItemSetRect(GuiDialog* dialog, int item, int left, int top, int right, int bottom);
// Repaints the item (user items are drawn again).
int GuiItemInvalidate(GuiDialog* dialog, int item);
int GuiItemShow(GuiDialog* dialog, int item, bool show);
bool GuiItemVisible(const GuiDialog* dialog, int item);
int GuiItemEnable(GuiDialog* dialog, int item, bool enable);
bool GuiItemEnabled(const GuiDialog* dialog, int item);
int GuiItemCheck(const GuiDialog* dialog, int item, int* state);  // 0, 1, 2
int GuiItemSetCheck(GuiDialog* dialog, int item, int state);
// Text of any item: label, edit contents, combo's current entry.
int GuiItemText(const GuiDialog* dialog, int item, std::string* text);
int GuiItemSetText(GuiDialog* dialog, int item, const char* text);
int GuiItemSelectText(GuiDialog* dialog, int item, int start, int end);
int GuiItemFocus(GuiDialog* dialog, int item);  // item 0: the dialog itself
int GuiItemFocused(const GuiDialog* dialog);    // id of the focused item, 0 none
int GuiItemSetDefault(GuiDialog* dialog, int item);
int GuiItemSetLimit(GuiDialog* dialog, int item, int chars);
// User items take the focus on a click only, unless made keyboard stops:
// then Tab reaches them too, and they are drawn again when the focus comes
// or goes (so they can show it).
int GuiItemSetKeyboardStop(GuiDialog* dialog, int item, bool stop);
// The short help shown when the pointer rests on the item; empty removes it.
int GuiItemSetToolTip(GuiDialog* dialog, int item, const char* text);
int GuiItemToolTip(const GuiDialog* dialog, int item, std::string* text);
// How many pixels the item's text lacks, measured with the item's own font
// against its rectangle (*missing = 0 when it fits): the width of a button's,
// check box's, radio button's, group's or combo entry's one line, the height
// of a static text wrapped in its width (or the width of a word longer than
// it). Other kinds have no text of their own and always fit.
int GuiItemTextMissing(const GuiDialog* dialog, int item, int* missing);
// Combo entries; indices are 0-based here, -1 = none selected.
int GuiComboClear(GuiDialog* dialog, int item);
int GuiComboAdd(GuiDialog* dialog, int item, const char* text);
int GuiComboCount(const GuiDialog* dialog, int item);
int GuiComboSelected(const GuiDialog* dialog, int item, int* index);
int GuiComboSelect(GuiDialog* dialog, int item, int index);
// Scroll bars: a range and a position inside it. A bar never moves by
// itself: clicks on its arrows arrive as GuiEvScroll, and the procedure
// sets the position it wants. Dragging the thumb or clicking the track does
// nothing. Positions are limited to the range.
int GuiScrollSetRange(GuiDialog* dialog, int item, int min, int max);
int GuiScrollRange(const GuiDialog* dialog, int item, int* min, int* max);
int GuiScrollSetPos(GuiDialog* dialog, int item, int pos);
int GuiScrollPos(const GuiDialog* dialog, int item, int* pos);
// Switches the native look off so the dialog background shows through.
int GuiItemPlainStyle(GuiDialog* dialog, int item);

// ---- drawing on the dialog's surface -----------------------------------------

struct GuiPoint { int x, y; };
struct GuiRect { int left, top, right, bottom; };
struct GuiRgb { uint8_t r, g, b; };

enum GuiRop { GuiRopCopy = 0, GuiRopXor = 1 };
enum GuiLineStyle { GuiLineSolid = 0, GuiLineDot = 1 };

struct GuiPen {
  GuiRgb color{0, 0, 0};
  GuiRop rop = GuiRopCopy;
  GuiLineStyle style = GuiLineSolid;
  bool opaqueGaps = false;  // dotted pens: fill the gaps with gapColor
  GuiRgb gapColor{255, 255, 255};
};

// Drawing happens between begin and end; the surface is shown after end
// (or when the paint that asked for it finishes). Outside a begin/end pair
// every primitive fails with kErrSystem and draws nothing.
int GuiDrawBegin(GuiDialog* dialog);  // kErrSystem when already begun
int GuiDrawEnd(GuiDialog* dialog);    // kErrSystem when not begun
bool GuiDrawActive(const GuiDialog* dialog);
// A line from a to b without its last pixel (b), as the original platform draws.
int GuiDrawLine(GuiDialog* dialog, GuiPoint a, GuiPoint b, const GuiPen* pen);
int GuiDrawPixel(GuiDialog* dialog, GuiPoint p, const GuiPen* pen);
// A closed or open polyline; the dot pattern runs on across the corners.
int GuiDrawPolyline(GuiDialog* dialog, const GuiPoint* points, int count, const GuiPen* pen);
int GuiFillRect(GuiDialog* dialog, GuiRect r, GuiRgb color, GuiRop rop);
// Ellipse inscribed in r: outlined with `pen` when given, filled when `fill` is given.
int GuiDrawEllipse(GuiDialog* dialog, GuiRect r, const GuiPen* pen, const GuiRgb* fill);
// Text with the dialog font, transparent background; (x, y) is the top left.
int GuiDrawText(GuiDialog* dialog, int x, int y, const char* text, GuiRgb color);
int GuiTextSize(const GuiDialog* dialog, const char* text, int* width, int* height);
// Word-wrapped text in `width` pixels: its height.
int GuiTextWrappedHeight(const GuiDialog* dialog, const char* text, int width);
int GuiDrawTextWrapped(GuiDialog* dialog, GuiRect r, const char* text, GuiRgb color, int* height);
// One line cut at a word with an ellipsis when too long; halign 0 left,
// 1 centre, 2 right; valign 0 top, 1 centre, 2 bottom.
int GuiDrawTextLine(GuiDialog* dialog, GuiRect r, const char* text, GuiRgb color, int halign, int valign);
// 24-bit image: rows of blue, green, red, `rowBytes` apart; drawn unscaled at
// dst's top left, clipped to dst.
int GuiDrawImageBgr(GuiDialog* dialog, GuiRect dst, const uint8_t* pixels, int width, int height,
                    int rowBytes);
// Bitmap, icon and cursor resources: PNG (or BMP) bytes in resources of
// type 'BMP ', 'ICON' and 'CURS' of the dialog's module.
enum GuiSystemIcon { GuiIconStop = 0, GuiIconCaution = 1, GuiIconNote = 2 };
int GuiBitmapSize(const GuiDialog* dialog, int bitmapId, int* width, int* height);  // kErrNotFound missing
int GuiDrawBitmap(GuiDialog* dialog, int bitmapId, int x, int y);
// Icon: a system icon (GuiSystemIcon) or an 'ICON' resource id.
int GuiIconSize(const GuiDialog* dialog, int icon, int* width, int* height);
int GuiDrawIcon(GuiDialog* dialog, int icon, int x, int y);

// Clip regions. A null region means no clipping.
struct GuiRegion;
GuiRegion* GuiRegionFromRect(GuiRect r);
GuiRegion* GuiRegionFromPolygon(const GuiPoint* points, int count);  // alternate fill
void GuiRegionFree(GuiRegion* region);
// Sets the clip; the previous one is handed over in *previous when asked
// (the caller frees it), else dropped.
int GuiDrawSetClip(GuiDialog* dialog, const GuiRegion* region, GuiRegion** previous);

// The surface behind the dialog: 32-bit pixels, bytes blue, green, red,
// unused, in rows `rowBytes` apart. Valid until the dialog is resized or
// closed; call GuiSurfaceChanged after writing into it directly.
struct GuiSurface {
  uint8_t* pixels;
  int width, height;
  int rowBytes;
};
int GuiSurfaceGet(GuiDialog* dialog, GuiSurface* out);
int GuiSurfaceChanged(GuiDialog* dialog, GuiRect r);
// Reads one pixel of the surface (for tests and pickers).
int GuiSurfacePixel(const GuiDialog* dialog, int x, int y, GuiRgb* out);

// ---- choosers, cursors, screen, sounds ----------------------------------------

enum GuiChooserMode { GuiChooseOpen, GuiChooseSave, GuiChooseFolder };

struct GuiFileFilter {
  std::string name;     // "文本 (*.txt)"
  std::string pattern;  // "*.txt", several separated by ';'
};

struct GuiChooserParams {
  GuiChooserMode mode = GuiChooseOpen;
  std::string title;
  std::vector<GuiFileFilter> filters;
  int selectedFilter = -1;     // index, -1 the last
  std::string directory;       // where to start
  std::string fileName;        // proposed name (save)
  std::string defaultExt;      // appended when the name has none (save)
  bool confirmOverwrite = true;
  GuiDialog* owner = nullptr;
  std::string acceptLabel;  // the button that takes the file; empty: the toolkit's own
};

// Returns kOk with the chosen path, kErrCancel when cancelled (also when
// nobody can answer: no display and no script answer), kErrParam for bad
// parameters.
int GuiChooseFile(const GuiChooserParams* params, std::string* path);

enum GuiCursorKind { GuiCursorArrow = 0, GuiCursorWatch = 1 };
// Sets the pointer shape: a GuiCursorKind or a 'CURS' resource of `table`.
// kErrRead when the resource cannot be loaded.
int GuiSetCursor(const ValloResourceTable* table, int cursor);
int GuiWorkArea(int* left, int* top, int* right, int* bottom);
void GuiBeep();

// ---- automation ------------------------------------------------------------------

// The script that drives dialogs without a person (JSON text; see
// automation.cpp for its members). By default it is SysAutomationScript();
// tests set their own. An empty text clears it.
int GuiAutomationSetScript(const char* json);
bool GuiAutomationActive();
// Folder into which every dialog is saved as dialog_<id>.png when its
// script starts (also taken from $VALLO_SCREENSHOT_DIR). Empty: none.
void GuiAutomationSetScreenshotDir(const char* dir);
// Called with every dialog when its script starts (after its first paint),
// before the first step; tests inspect controls and the surface there.
using GuiDialogObserver = void (*)(GuiDialog* dialog);
void GuiSetDialogObserver(GuiDialogObserver observer);
// Keys held by the script (GuiMod* plus escape), for the key-state provider.
int GuiAutomationKeyState(SysKey key);  // 1, 0, or kSysKeyUnknown when the script holds nothing
