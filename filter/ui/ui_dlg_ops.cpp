// Operations on an open dialog: its bounds and client area, centring, size,
// title, repainting, and the setters of the client's procs.
#include <algorithm>

#include "filter/ui/ui_dlg_internal.h"

// Works for any dialog handle. The log line is written only when the handle is a toolkit dialog
// whose state has diagnostics on; otherwise the macro passes 0.
int Ui_Dlg_Bounds_Get(UiWindow dialog, UiRect* bounds) {
  if (!dialog || !bounds) return kErrParam;
  int l, t, r, b;
  if (GuiDialogBounds(UiGui(dialog), &l, &t, &r, &b) != 0) return kErrSystem;
  *bounds = UiRectOf(l, t, r, b);
  UI_DLG_LOG(UiInfoOf(dialog), "Ui_Dlg_Bounds_Get: %d,%d %d,%d", l, t, r, b);
  return kOk;
}

int Ui_Dlg_Bounds_Set(UiWindow dialog, const UiRect* bounds) {
  if (!dialog || !bounds) return kErrParam;
  // Empty or inverted bounds are refused before the windowing layer sees them, so a width or
  // height of zero gives kErrParam.
  if (bounds->right <= bounds->left || bounds->bottom <= bounds->top) return kErrParam;
  if (GuiDialogSetBounds(UiGui(dialog), bounds->left, bounds->top, bounds->right, bounds->bottom) != 0)
    return kErrSystem;
  return kOk;
}

int Ui_Dlg_Center(UiWindow dialog) {
  if (!dialog) return kErrParam;
  UiRect me;
  int rc = Ui_Dlg_Bounds_Get(dialog, &me);
  if (rc != kOk) return rc;
  UiRect screen{};
  if (Ui_Screen_WorkArea(&screen) != kOk) return kErrSystem;
  UiRect parent = screen;
  UiDlgInfo* info = UiInfoOf(dialog);
  // The owner's bounds replace the work area only while the owner is live. If that read fails,
  // parent keeps the work area, because Ui_Dlg_Bounds_Get writes nothing on failure.
  if (info && info->owner && GuiDialogIsLive(UiGui(info->owner))) Ui_Dlg_Bounds_Get(info->owner, &parent);
  int w = me.right - me.left, h = me.bottom - me.top;
  int pw = parent.right - parent.left, ph = parent.bottom - parent.top;
  // Centred across and a third of the way down. A 300x300 dialog in a parent at 0,0 sized 800x600
  // gets x = 250 and y = 100. A dialog wider than its parent starts at the parent's left edge.
  int x = parent.left + std::max(0, pw - w) / 2;
  int y = parent.top + (ph - h) / 3;
  int sw = screen.right, sh = screen.bottom;
  // Pulled back so the right and bottom edges stay within the work area's right and bottom, but
  // never past 0.
  if (x + w > sw) x = std::max(0, sw - w);
  if (y + h > sh) y = std::max(0, sh - h);
  UiRect placed = UiRectOf(x, y, x + w, y + h);
  return Ui_Dlg_Bounds_Set(dialog, &placed);
}

// Client coordinates start at 0,0, so the rectangle is just the client size.
int Ui_Dlg_ClientRect_Get(UiWindow dialog, UiRect* rect) {
  if (!dialog || !rect) return kErrParam;
  int w, h;
  if (GuiDialogClientSize(UiGui(dialog), &w, &h) != 0) return kErrSystem;
  *rect = UiRectOf(0, 0, w, h);
  return kOk;
}

int Ui_Dlg_Size_Get(UiWindow dialog, int* width, int* height) {
  if (!width || !height) return kErrParam;
  UiRect b;
  int rc = Ui_Dlg_Bounds_Get(dialog, &b);
  if (rc != kOk) return rc;
  *width = b.right - b.left;
  *height = b.bottom - b.top;
  return kOk;
}

// Keeps the top-left corner. Bounds 10,20 to 110,120 with width 50 and height 40 become 10,20 to
// 60,60.
int Ui_Dlg_Size_Set(UiWindow dialog, int width, int height) {
  if (width <= 0 || height <= 0) return kErrParam;
  UiRect b;
  int rc = Ui_Dlg_Bounds_Get(dialog, &b);
  if (rc != kOk) return rc;
  UiRect next = UiRectOf(b.left, b.top, b.left + width, b.top + height);
  return Ui_Dlg_Bounds_Set(dialog, &next);
}

int Ui_Dlg_Title_Set(UiWindow dialog, const char* title) {
  if (!dialog || !title) return kErrParam;
  return GuiDialogSetTitle(UiGui(dialog), title) == 0 ? kOk : kErrSystem;
}

int Ui_Dlg_Invalidate(UiWindow dialog) {
  if (!dialog) return kErrParam;
  return GuiDialogInvalidate(UiGui(dialog)) == 0 ? kOk : kErrSystem;
}

namespace {

// One setter for every proc slot: the member pointer picks which field of the record receives the
// proc. A null proc is refused, so these calls cannot clear a slot.
template <typename Proc>
int SetProc(UiWindow dialog, Proc proc, Proc UiDlgInfo::*slot) {
  if (!dialog || !proc) return kErrParam;
  UiDlgInfo* info = nullptr;
  int rc = Ui_Dlg_Info_Get(dialog, &info);
  if (rc != kOk) return rc;
  info->*slot = proc;
  return kOk;
}

}  // namespace

// Starts the same timer id and 100 ms period that the run uses when opened with an idle proc;
// Ui_Dlg_Close stops it again.
int Ui_Dlg_SetIdleProc(UiWindow dialog, UiIdleProc proc) {
  int rc = SetProc(dialog, proc, &UiDlgInfo::idle);
  // The timer only makes the idle proc run regularly.
  if (rc == kOk) GuiDialogSetTimer(UiGui(dialog), 1, 100);
  return rc;
}
int Ui_Dlg_SetItemHitProc(UiWindow dialog, UiItemHitProc proc) {
  return SetProc(dialog, proc, &UiDlgInfo::itemHitProc);
}
int Ui_Dlg_SetCursorProc(UiWindow dialog, UiCursorProc proc) { return SetProc(dialog, proc, &UiDlgInfo::cursor); }
int Ui_Dlg_SetActivateProc(UiWindow dialog, UiActivateProc proc) {
  return SetProc(dialog, proc, &UiDlgInfo::activate);
}
int Ui_Dlg_SetResizeProc(UiWindow dialog, UiResizeProc proc) { return SetProc(dialog, proc, &UiDlgInfo::resize); }
int Ui_Dlg_SetTrackProc(UiWindow dialog, UiTrackProc proc) { return SetProc(dialog, proc, &UiDlgInfo::track); }
int Ui_Dlg_SetKeyProc(UiWindow dialog, UiKeyProc proc) { return SetProc(dialog, proc, &UiDlgInfo::key); }

int Ui_Dlg_SetDrawProc(UiWindow dialog, int item, UiDrawProc proc) {
  if (!dialog || !proc) return kErrParam;
  UiDlgInfo* info = nullptr;
  int rc = Ui_Dlg_Info_Get(dialog, &info);
  if (rc != kOk) return rc;
  // Items count from 1 and the table holds childCount entries, so item n is at index n - 1. A
  // dialog opened with no items has no table and refuses every item.
  if (item < 1 || item > info->childCount || !info->drawProcs) return kErrParam;
  info->drawProcs[item - 1] = proc;
  return kOk;
}
