// Core of the toolkit: codes, value types, the per-call state, resource
// strings, the diagnostics log, paths, rectangles and error reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/base/status.h"
#include "platform/sys/sys.h"

// Right and bottom are exclusive.
struct UiRect {
  int16_t top, left, bottom, right;
};

// 0..65535 per channel; the screen shows the high byte.
struct UiColor {
  uint16_t red, green, blue;
};

using UiWindow = void*;  // a dialog or the host's window; opaque to clients
constexpr int kUiMaxOpenDialogs = 500;
constexpr size_t kUiPathSize = 256;
constexpr size_t kUiNameSize = 101;  // 100 characters and the terminator
constexpr size_t kUiStringSize = 256;  // the longest resource string and its terminator

struct UiState {
  const ValloResourceTable* module;  // source of every resource
  bool diagnostics;
  UiWindow parent;  // owner of message boxes and the next dialog
  char appName[kUiNameSize];
  char prefFolderName[kUiNameSize];
  int cursorId;  // 0 arrow, 1 watch, else a cursor resource id
  void* cursorHandle;
  UiWindow openDialogs[kUiMaxOpenDialogs];
  char sharedText[kUiStringSize];  // Ui_ResToCString's buffer for callers without one
};

// ---- state -----------------------------------------------------------------------
// diagnostics must be exactly 0 or 1; appNameId < 0 leaves the name empty.
int Ui_State_Open(UiState** out, const ValloResourceTable* module, UiWindow parent, int appNameId,
                  int diagnostics);
int Ui_State_Close(UiState** state);
// Replaces the folder name the preference folder is built from.
int Ui_State_SetPrefFolderName(UiState* state, const char* name);

// ---- resources --------------------------------------------------------------------
// Loads string `id` into buf of `size` bytes, cut on a whole UTF-8 character
// when it does not fit; a null buf (or size 0) loads into the state's own
// buffer of kUiStringSize bytes, valid until the next such call. Never fails:
// a missing string gives "" (and a log line), a null state "?".
const char* Ui_ResToCString(UiState* state, int id, char* buf, size_t size);
// Copies a help-text resource ("LUsf", ids 128..32767) to a new file.
int Ui_ResToFile(UiState* state, uint32_t type, int id, const char* path);

// ---- diagnostics log --------------------------------------------------------------
// Appends text and a line feed to "ValloDebug.txt" in the preference folder,
// opening and closing the file each time; nothing unless flag is exactly 1.
int Ui_Debug_Log(int flag, const char* text);
// printf-style convenience on top of Ui_Debug_Log (texts cut at 1024 bytes).
int Ui_Debug_Logf(int flag, const char* format, ...) __attribute__((format(printf, 2, 3)));
int Ui_Debug_Separator(int flag);

// ---- paths (folders end with '/'; buffers hold `size` bytes) -----------------------
int Ui_Path_SetToPrefFolder(UiState* state, char* buf, size_t size);
int Ui__Path_SetToDebugLog(char* buf, size_t size);
int Ui_Path_SetToTempFolder(char* buf, size_t size);
int Ui_Path_SetToCurrentFolder(char* buf, size_t size);
int Ui_Path_SetToColorFolder(char* buf, size_t size);
// Creates the first "Vallo%06d.tmp" in folder that does not exist yet, empty;
// the caller writes it and removes it.
int Ui_Path_SetToTempFile(UiState* state, const char* folder, char* out, size_t size);
const char* Ui_Path_FileName(const char* path);
// Copy of path cut after its last '/', into out of kUiPathSize bytes; null
// when out is null.
char* Ui_Path_FolderPart(const char* path, char* out);
int Ui_Path_StripExtension(char* path);
int Ui_Path_SetExtension(char* path, size_t size, const char* extension);

// ---- rectangles --------------------------------------------------------------------
void Ui_Rect_Set(UiRect* r, int top, int left, int bottom, int right);
void Ui_Rect_Inset(UiRect* r, int dx, int dy);  // an empty result becomes all zero
void Ui_Rect_Offset(UiRect* r, int dx, int dy);
bool Ui_Rect_Intersect(const UiRect* a, const UiRect* b, UiRect* out);
bool Ui_Rect_PtIn(const UiRect* r, int h, int v);  // left/top inclusive
bool Ui_Rect_IsEmpty(const UiRect* r);

// ---- keys and time ------------------------------------------------------------------
bool Ui_Key_EscapeDown();
bool Ui_Key_ControlDown();
bool Ui_Key_AltDown();
bool Ui_Key_ShiftDown();
uint32_t Ui_Tick_Get();
long Ui_Tick_SecondsSince(uint32_t tick);

// Shows the code's message (with " 当 " subject "." appended) and the detail;
// kErrCancel shows nothing. Returns code.
int Ui_Alert_DoLumeroError(UiState* state, int code, const char* subject, const char* detail);
// The module's one way of showing a failure: silent unless a UI state
// reference is set; without a detail a hint is picked by code.
int Ui_Report_Error(int code, const char* subject, const char* detail);
// Where Ui_Report_Error finds the current state (null: reports are silent).
void Ui_Report_SetStateRef(UiState** ref);
UiState* Ui_Report_State();

// ---- about box -------------------------------------------------------------------------
struct UiAboutInfo {
  int productNameId;  // string id of the product name
  int pictureId;      // bitmap resource id
  const char* version;
  int firstNoticeId;  // string id of the first notice line
  int noticeCount;
  bool autoClose;
};
int Ui_About_Show(UiState* state, const UiAboutInfo* info);
