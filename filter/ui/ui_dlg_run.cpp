// Running a modal dialog: the UiDlgInfo record, the dialog procedure that
// turns the windowing layer's events into the client's procs (init, idle,
// item hit, cursor, activate, track, draw), user-item mouse tracking, and
// closing with the current parent restored.
#include <cstring>
#include <new>

#include "filter/base/guarded_alloc.h"
#include "filter/ui/ui_dlg_internal.h"

constexpr bool SameKeys() {
  const int ui[] = {kUiKeyEscape, kUiKeyReturn, kUiKeyTab, kUiKeyBacktab, kUiKeyLeft, kUiKeyRight, kUiKeyUp,
                    kUiKeyDown, kUiKeyPageUp, kUiKeyPageDown, kUiKeyHome, kUiKeyEnd, kUiKeyF2};
  const int gui[] = {GuiKeyEscape, GuiKeyReturn, GuiKeyTab, GuiKeyBacktab, GuiKeyLeft, GuiKeyRight, GuiKeyUp,
                     GuiKeyDown, GuiKeyPageUp, GuiKeyPageDown, GuiKeyHome, GuiKeyEnd, GuiKeyF2};
  for (size_t n = 0; n < sizeof ui / sizeof ui[0]; ++n)
    if (ui[n] != gui[n]) return false;
  return true;
}
static_assert(SameKeys(), "the toolkit's keys are the windowing layer's");

namespace {

constexpr int kIdleTimerId = 1;
constexpr int kIdleMs = 100;

const char* NotifyName(int notify) {
  switch (notify) {
    case GuiNotifyClicked: return "WM_COMMAND : BN_CLICKED";
    case GuiNotifySelChange: return "WM_COMMAND : CBN_SELCHANGE";
    case GuiNotifyEditKillFocus: return "WM_COMMAND : EN_KILLFOCUS";
    case GuiNotifyEditChange: return "WM_COMMAND : EN_CHANGE";
    default: return nullptr;
  }
}

void RecordEvent(UiDlgInfo* info, const GuiEvent* ev) {
  info->control = (ev->mods & GuiModControl) != 0;
  info->alt = (ev->mods & GuiModAlt) != 0;
  info->shift = (ev->mods & GuiModShift) != 0;
  info->mouseH = int16_t(ev->x);
  info->mouseV = int16_t(ev->y);
}

void AddToOpenList(UiState* state, UiWindow w) {
  for (UiWindow& slot : state->openDialogs) {
    if (!slot) {
      slot = w;
      return;
    }
  }
  // A 501st dialog is not listed (-2, which the dialog ignores).
}

void RemoveFromOpenList(UiState* state, UiWindow w) {
  for (UiWindow& slot : state->openDialogs) {
    if (slot == w) slot = nullptr;
  }
}

void CloseWithItem(UiWindow w, UiDlgInfo* info, int item) {
  info->itemHit = int16_t(item);
  Ui_Dlg_Close(w);
}

bool OnInit(GuiDialog* g, UiDlgInfo* info) {
  UiWindow w = g;
  info->window = w;
  AddToOpenList(info->state, w);
  int count = GuiDialogItemCount(g);
  GuiDialogSetUserData(g, info);
  // Tables are indexed by item id - 1; size them for the highest id.
  int slots = count;
  for (int id = count + 1; id <= 32767 && slots < 4096; ++id) {
    if (GuiItemExists(g, id)) slots = id;
  }
  info->childCount = slots;
  if (slots > 0) {
    info->drawProcs = static_cast<UiDrawProc*>(GuardedAlloc(sizeof(UiDrawProc) * size_t(slots)));
    info->popups = static_cast<UiPopupEntry*>(GuardedAlloc(sizeof(UiPopupEntry) * size_t(slots)));
    if (!info->drawProcs || !info->popups) {
      CloseWithItem(w, info, kGuiItemCancel);
      return false;
    }
    std::memset(info->drawProcs, 0, sizeof(UiDrawProc) * size_t(slots));
    std::memset(info->popups, 0, sizeof(UiPopupEntry) * size_t(slots));
  }
  Ui_Dlg_Bounds_Get(w, &info->boundsAtOpen);
  Ui_Dlg_ClientRect_Get(w, &info->clientAtOpen);
  info->clientNow = info->clientAtOpen;
  info->previousParent = info->state->parent;
  info->state->parent = w;
  if (info->init && info->init(w) != 0) {
    UI_DLG_LOG(info, "modal %d: init proc failed", info->dialogId);
    if (!info->closed) CloseWithItem(w, info, kGuiItemCancel);
    return false;
  }
  if (info->closed) return false;
  if (info->idle) GuiDialogSetTimer(g, kIdleTimerId, kIdleMs);
  return true;
}

// Runs before the client sees a dialog-level event: the pending activate
// proc, then the idle proc. True when the dialog was closed.
bool Preamble(GuiDialog* g, UiDlgInfo* info, const GuiEvent* ev) {
  UiWindow w = g;
  if (info->paintedOnce && info->activatePending && !info->activateDone) {
    info->activateDone = true;
    info->activatePending = false;
    if (info->activate && info->activate(w) != 0) {
      CloseWithItem(w, info, info->itemHit > 0 ? int(info->itemHit) : int(kGuiItemCancel));
      return true;
    }
    if (info->closed) return true;
  }
  RecordEvent(info, ev);
  if (info->idle && !info->done) {
    bool handled = info->idle(w);
    if (info->closed) return true;
    if (handled && info->done) {
      Ui_Dlg_Close(w);
      return true;
    }
  }
  return false;
}

int ItemHit(GuiDialog* g, UiDlgInfo* info, int item) {
  UiWindow w = g;
  info->itemHit = int16_t(item);
  int result = info->itemHitProc ? info->itemHitProc(w, item) : 0;
  if (!info->closed && info->done) {
    Ui_Dlg_Close(w);
    return 1;
  }
  return result;
}

// The end of a click on a user item: the track proc's answer decides
// whether the item-hit proc still sees it.
void FinishClick(GuiDialog* g, UiDlgInfo* info, int item, int result) {
  if (result != 0) {
    UI_DLG_LOG(info, "...handled, item %d, (%d,%d)", item, info->mouseH, info->mouseV);
    return;
  }
  UI_DLG_LOG(info, "...not handled yet, item %d, (%d,%d)", item, info->mouseH, info->mouseV);
  ItemHit(g, info, item);
}

void OnMouseDown(GuiDialog* g, UiDlgInfo* info, const GuiEvent* ev) {
  UiWindow w = g;
  info->itemHit = int16_t(ev->item);
  RecordEvent(info, ev);
  info->clickCount = int16_t(ev->notify == 2 ? 2 : 1);
  UI_DLG_LOG(info, "dlg %d user item %d, (%d,%d)", info->dialogId, ev->item, info->mouseH, info->mouseV);
  info->tracking = true;
  int result = info->track ? info->track(w, ev->item, 0) : 0;
  if (info->closed) return;
  if (result == 1) {
    info->trackingActive = true;
    info->trackItem = int16_t(ev->item);
    return;
  }
  info->tracking = false;
  FinishClick(g, info, ev->item, result);
}

void OnMouseMove(GuiDialog* g, UiDlgInfo* info, const GuiEvent* ev) {
  if (!info->trackingActive) return;
  RecordEvent(info, ev);
  if (info->track) info->track(g, info->trackItem, 1);
}

void OnMouseUp(GuiDialog* g, UiDlgInfo* info, const GuiEvent* ev) {
  if (!info->trackingActive) return;
  RecordEvent(info, ev);
  info->trackingActive = false;
  info->tracking = false;
  int item = info->trackItem;
  int result = info->track ? info->track(g, item, 2) : 0;
  if (info->closed) return;
  FinishClick(g, info, item, result);
}

int DialogProc(GuiDialog* g, const GuiEvent* ev, void* user) {
  UiWindow w = g;
  if (ev->kind == GuiEvInit) {
    auto* info = static_cast<UiDlgInfo*>(user);
    return OnInit(g, info) ? 0 : (info->closed ? 0 : 1);
  }
  UiDlgInfo* info = UiInfoOf(w);
  if (!info || info->closed) return 0;
  if (info->done) {
    // A proc asked to close without the toolkit seeing it (a track or draw
    // proc, or an idle proc that answered false): close now rather than
    // leave a dialog that ignores everything.
    Ui_Dlg_Close(w);
    return 1;
  }
  switch (ev->kind) {
    case GuiEvDrawItem: {
      info->itemHit = int16_t(ev->item);
      if (ev->item >= 1 && ev->item <= info->childCount && info->drawProcs[ev->item - 1])
        info->drawProcs[ev->item - 1](w, ev->item);
      return 0;
    }
    case GuiEvMouseDown: OnMouseDown(g, info, ev); return 0;
    case GuiEvMouseMove: OnMouseMove(g, info, ev); return 0;
    case GuiEvMouseUp: OnMouseUp(g, info, ev); return 0;
    case GuiEvKeyDown: {
      RecordEvent(info, ev);
      if (info->key && info->key(w, ev->item, ev->key)) return 1;
      if (info->closed) return 1;
      // Dialogs with an idle proc read Escape there; others cancel.
      return ev->key == GuiKeyEscape && info->idle ? 1 : 0;
    }
    case GuiEvKeyUp: return 0;
    case GuiEvResize: {
      // The window manager (or a script) gave the window a new size: the
      // client's resize proc lays the dialog out for it, within its limits.
      UiRect bounds;
      if (info->resize && Ui_Dlg_Bounds_Get(w, &bounds) == kOk) {
        const int rc = info->resize(w, &bounds);
        if (rc != kOk) UI_DLG_LOG(info, "modal %d: resize proc returned %d", info->dialogId, rc);
      }
      return 0;
    }
    case GuiEvModifiers:
      RecordEvent(info, ev);
      return info->cursor ? info->cursor(w) : 0;
    default: break;
  }
  if (ev->kind == GuiEvFirstPaint) {
    info->paintedOnce = true;
    info->activatePending = true;
  }
  if (Preamble(g, info, ev)) return 1;
  switch (ev->kind) {
    case GuiEvSetCursor: return info->cursor ? info->cursor(w) : 0;
    case GuiEvCommand: {
      const char* name = NotifyName(ev->notify);
      if (!name) return 0;
      UI_DLG_LOG(info, "modal %d item = %d, (%d,%d)", info->dialogId, ev->item, info->mouseH, info->mouseV);
      UI_DLG_LOG(info, "%s", name);
      return ItemHit(g, info, ev->item);
    }
    case GuiEvClose:
      // The close box and Escape are Cancel, as the dialog manager sends it.
      UI_DLG_LOG(info, "modal %d item = %d, (%d,%d)", info->dialogId, kGuiItemCancel, info->mouseH,
                 info->mouseV);
      if (!info->itemHitProc) {
        CloseWithItem(w, info, kGuiItemCancel);
        return 1;
      }
      return ItemHit(g, info, kGuiItemCancel);
    default: return 0;
  }
}

}  // namespace

int Ui_Dlg_RunModal(UiState* state, int dialogId, UiWindow owner, UiInitProc init, void* clientData, int* item) {
  if (!state || !item) return kErrParam;
  *item = 0;
  GuiTemplate tmpl;
  int rc = GuiTemplateLoad(state->module, dialogId, &tmpl);
  if (rc != 0) {
    Ui_Debug_Logf(state->diagnostics, "Ui_Dlg_RunModal: dialog %d not loadable (%d)", dialogId, rc);
    return kErrSystem;
  }
  void* mem = GuardedAlloc(sizeof(UiDlgInfo));
  if (!mem) return kErrMemory;
  auto* info = new (mem) UiDlgInfo{};
  info->signature = kUiDlgSignature;
  info->dialogId = dialogId;
  info->state = state;
  info->clientData = clientData;
  info->init = init;
  info->owner = owner ? owner : state->parent;
  GuiSystemFaceColor(&info->bgRed, &info->bgGreen, &info->bgBlue);

  GuiRunParams params;
  params.tmpl = &tmpl;
  params.resources = state->module;
  params.owner = GuiDialogIsLive(UiGui(info->owner)) ? UiGui(info->owner) : nullptr;
  params.proc = DialogProc;
  params.user = info;
  int ended = 0;
  rc = GuiDialogRunModal(&params, &ended);
  if (!info->closed && info->window) {
    // Ended by the windowing layer itself (nobody to answer it): same tidy-up.
    if (state->parent == info->window) state->parent = info->previousParent;
    RemoveFromOpenList(state, info->window);
  }
  // The window is gone; no slot may keep pointing at it.
  for (UiWindow& slot : state->openDialogs) {
    if (slot && !GuiDialogIsLive(UiGui(slot))) slot = nullptr;
  }
  GuardedFree(info->drawProcs);
  GuardedFree(info->popups);
  info->~UiDlgInfo();
  GuardedFree(info);
  // A procedure that ran out of memory says so; every other failure of the
  // run is the system's.
  if (rc == kErrMemory) return kErrMemory;
  if (rc != kOk || ended <= 0) return kErrSystem;
  *item = ended;
  return kOk;
}

int Ui_Dlg_Close(UiWindow dialog) {
  if (!dialog) return kErrParam;
  UiDlgInfo* info = UiInfoOf(dialog);
  if (!info) return kErrSystem;
  if (info->closed) return kOk;
  if (info->idle) GuiDialogSetTimer(UiGui(dialog), kIdleTimerId, 0);
  if (info->state->parent == dialog) info->state->parent = info->previousParent;
  GuiDialogEnd(UiGui(dialog), info->itemHit);
  RemoveFromOpenList(info->state, dialog);
  info->closed = true;
  // The record itself is freed when the run returns; nothing reaches it now.
  GuiDialogSetUserData(UiGui(dialog), nullptr);
  return kOk;
}

int Ui_Dlg_Info_Get(UiWindow dialog, UiDlgInfo** info) {
  if (!dialog || !info) return kErrParam;
  *info = UiInfoOf(dialog);
  return *info ? kOk : kErrSystem;
}
