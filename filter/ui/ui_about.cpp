// The About box (dialog 6002): the product picture in item 3, the product
// name with its version and the notice lines in item 4, on white. A click
// on the picture, the text or a button closes it; with auto-close it also
// goes away by itself after a few seconds.
#include <cstdio>
#include <string>

#include "filter/resources/dialog_6002_items.h"
#include "filter/resources/string_ids.h"
#include "filter/ui/ui_dlg_internal.h"
#include "platform/sys/fill_text.h"

namespace {

// Measured from openedAt, which AboutInit sets at the end of its setup.
constexpr uint32_t kAutoCloseMs = 4000;

// Per-show state reached through clientData; it lives on Ui_About_Show's stack for the length of
// the modal run.
struct AboutRun {
  const UiAboutInfo* info;
  uint32_t openedAt;
  bool escapeWasDown;
};

// Any item numbered from 1 up to kItemText ends the run. Every hit is reported as handled.
uint8_t AboutItemHit(UiWindow dialog, int item) {
  UiDlgInfo* d = UiInfoOf(dialog);
  if (d && item >= 1 && item <= kItemText) d->done = true;
  return 1;
}

// Escape counts only when it goes from up to down, so a key still held when the box opens does not
// close it; AboutInit seeds escapeWasDown for that.
bool AboutIdle(UiWindow dialog) {
  UiDlgInfo* d = UiInfoOf(dialog);
  if (!d) return false;
  auto* run = static_cast<AboutRun*>(d->clientData);
  bool escape = Ui_Key_EscapeDown();
  bool pressed = escape && !run->escapeWasDown;
  run->escapeWasDown = escape;
  // Unsigned subtraction survives tick wraparound: with openedAt 0xFFFFF000 and a tick of
  // 0x00000A00, the difference is 0x1A00 = 6656 ms, which is at least 4000, so the box closes.
  if (pressed || (run->info->autoClose && Ui_Tick_Get() - run->openedAt >= kAutoCloseMs)) {
    // Escape ends with Cancel, the timeout with OK.
    d->itemHit = pressed ? kGuiItemCancel : kItemOk;
    d->done = true;
    return true;
  }
  return false;
}

void DrawPicture(UiWindow dialog, int item) {
  UiDlgInfo* d = UiInfoOf(dialog);
  if (!d) return;
  auto* run = static_cast<AboutRun*>(d->clientData);
  UiRect r;
  // A negative item means the pressed look; its absolute value is the real item, and both are
  // drawn the same way.
  if (Ui_Item_Rect_Get(dialog, item < 0 ? -item : item, &r) != kOk || Ui_Draw_Begin(dialog) != kOk) return;
  Ui_Draw_EraseRect(dialog, &r);
  Ui_Draw_Picture(dialog, run->info->pictureId, &r, kUiAlignCenter, 1);
  Ui_Draw_End(dialog);
}

void DrawText(UiWindow dialog, int item) {
  UiDlgInfo* d = UiInfoOf(dialog);
  if (!d) return;
  auto* run = static_cast<AboutRun*>(d->clientData);
  UiRect r;
  if (Ui_Item_Rect_Get(dialog, item < 0 ? -item : item, &r) != kOk || Ui_Draw_Begin(dialog) != kOk) return;
  Ui_Draw_EraseRect(dialog, &r);
  char text[kUiPathSize];
  int w = 0, lineHeight = 0;
  UiRect measure = r;
  // The line height is the height of "Xy" plus 4 pixels of spacing.
  Ui_Draw_TextHeight(dialog, "Xy", &measure, &lineHeight);
  lineHeight += 4;
  // The title is copied into a std::string because text is reused for every notice line.
  std::string title = Ui_ResToCString(d->state, run->info->productNameId, text, sizeof text);
  if (run->info->version && *run->info->version) title += std::string(" ") + run->info->version;
  (void)w;
  const UiColor ink{0x2000, 0x2000, 0x2000};
  const UiColor soft{0x5000, 0x5000, 0x5000};
  UiRect line = r;
  Ui_Rect_Inset(&line, 8, 0);
  // The title band starts half a line below the top: with lineHeight 16 it runs from top+8 to
  // top+24.
  line.top = int16_t(r.top + lineHeight / 2);
  line.bottom = int16_t(line.top + lineHeight);
  Ui_Draw_TextLineInRect(dialog, title.c_str(), &line, &ink, kUiAlignCenter, 1);
  // The notices start a line and a half lower; with 16 the first one starts at top+32.
  Ui_Rect_Offset(&line, 0, lineHeight + lineHeight / 2);
  // Stops at the first line whose bottom falls below the item, so notices that do not fit are
  // dropped.
  for (int n = 0; n < run->info->noticeCount && line.bottom <= r.bottom; ++n) {
    Ui_Draw_TextLineInRect(dialog, Ui_ResToCString(d->state, run->info->firstNoticeId + n, text, sizeof text), &line, &soft,
                           kUiAlignCenter, 1);
    Ui_Rect_Offset(&line, 0, lineHeight);
  }
  Ui_Draw_End(dialog);
}

// Sets a white background and builds the title from format kStrAboutTitle filled with the product
// name. It then installs the procs and seeds the timer and Escape state last.
int AboutInit(UiWindow dialog) {
  UiDlgInfo* d = UiInfoOf(dialog);
  if (!d) return kErrSystem;
  auto* run = static_cast<AboutRun*>(d->clientData);
  const UiColor white{0xFFFF, 0xFFFF, 0xFFFF};
  Ui_Draw_BgColor_Set(dialog, &white);
  char format[kUiPathSize], name[kUiPathSize], title[2 * kUiPathSize];
  FillText(title, sizeof title, Ui_ResToCString(d->state, kStrAboutTitle, format, sizeof format),
           {Ui_ResToCString(d->state, run->info->productNameId, name, sizeof name)});
  Ui_Dlg_Title_Set(dialog, title);
  Ui_Item_SetDefault(dialog, kItemOk);
  Ui_Dlg_SetItemHitProc(dialog, AboutItemHit);
  Ui_Dlg_SetDrawProc(dialog, kItemPicture, DrawPicture);
  Ui_Dlg_SetDrawProc(dialog, kItemText, DrawText);
  Ui_Dlg_SetIdleProc(dialog, AboutIdle);
  run->openedAt = Ui_Tick_Get();
  run->escapeWasDown = Ui_Key_EscapeDown();
  return kOk;
}

}  // namespace

// A negative noticeCount is refused. The ending item is discarded; the result is Ui_Dlg_RunModal's
// code.
int Ui_About_Show(UiState* state, const UiAboutInfo* info) {
  if (!state || !info || info->noticeCount < 0) return kErrParam;
  AboutRun run{info, 0, false};
  int item = 0;
  return Ui_Dlg_RunModal(state, kAboutDialogId, nullptr, AboutInit, &run, &item);
}
