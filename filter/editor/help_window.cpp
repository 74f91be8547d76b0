// The help window (dialog 1002): one topic of the help text drawn in user
// item 3, which grows with the window to fit the topic; button 4 opens the
// topic's page of the online user guide; check box 6, shown only with the
// startup guide, switches the guide off for later editing dialogs.
#include "filter/editor/help_window.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "filter/base/guarded_alloc.h"
#include "filter/editor/help_text.h"
#include "filter/resources/dialog_1002_items.h"
#include "filter/resources/string_ids.h"
#include "filter/settings/settings.h"
#include "platform/sys/fill_text.h"
#include "platform/sys/regular_file.h"

namespace {

// State for one help window, handed to Ui_Dlg_RunModal as client data and recovered by every
// callback through the dialog info. The reader and paragraph use buffers owned by Help_Show.
// lineGap is set in HelpInit before any measuring, and dontShowAgain carries the check box in and
// back out.
struct HelpRun {
  HelpReader reader;
  HelpParagraph* paragraph;
  int topic;
  int lineGap;
  bool dontShowAgain;
};

// Null when the dialog info cannot be fetched; every caller then does nothing.
HelpRun* RunOf(UiWindow dialog) {
  UiDlgInfo* info = nullptr;
  return Ui_Dlg_Info_Get(dialog, &info) == kOk ? static_cast<HelpRun*>(info->clientData) : nullptr;
}

// Topics 2010 to 2013 share one guide page. Every other unlisted topic, including kHelpOverview
// (2000) and kHelpStartupGuide (2007), gets the index page.
int PageStringId(int topic) {
  switch (topic) {
    case 2001: return kStrGuideBalanceUrl;
    case 2002: return kStrGuidePointsUrl;
    case 2003: return kStrGuideBrightnessUrl;
    case 2004: return kStrGuideHueUrl;
    case 2005: return kStrGuidePresetColoursUrl;
    case 2006: return kStrGuidePreferencesUrl;
    case 2008: return kStrGuideKeenColorUrl;
    case 2009: return kStrGuideSharpenNoiseUrl;
    case 2010:
    case 2011:
    case 2012:
    case 2013: return kStrGuideDefineColoursUrl;
    default: return kStrGuideIndexUrl;
  }
}

// The box starts one pixel tall and `width` wide, so the reported height is the text wrapped at
// that width. height starts at 0, so an unwritten result adds nothing.
int WrappedHeight(UiWindow dialog, const char* text, int width) {
  UiRect box{0, 0, 1, int16_t(width)};
  int height = 0;
  Ui_Draw_TextHeight(dialog, text, &box, &height);
  return height;
}

// The height one empty line adds between paragraphs.
int LineGap(UiWindow dialog) { return WrappedHeight(dialog, "x x", 10) - WrappedHeight(dialog, "x", 10); }

// Height of the topic with text wrapped in `width`, and its widest picture.
void MeasureTopic(UiWindow dialog, HelpRun* run, int width, int* widestPicture, int* height) {
  *widestPicture = 0;
  *height = 0;
  bool got = false;
  // Each pass consumes paragraphs, so the topic is read again from its first line; if that fails
  // the topic measures as empty.
  if (HelpText_Rewind(&run->reader) != kOk) return;
  // A read error ends the loop like the end of the topic, so a failing file yields a partial size.
  while (HelpText_NextParagraph(&run->reader, run->paragraph, &got) == kOk && got) {
    const HelpParagraph& p = *run->paragraph;
    if (p.pictureId > 0) {
      UiRect size;
      // A picture whose size cannot be read adds neither its height nor a line gap, because
      // `continue` skips the gap.
      if (Ui_Draw_PictureSize(dialog, p.pictureId, 0, 0, &size) != kOk) continue;
      *widestPicture = std::max(*widestPicture, int(size.right));
      *height += size.bottom;
    } else {
      *height += WrappedHeight(dialog, p.text, width);
    }
    *height += run->lineGap;
  }
}

// Draw proc for the text item, which may be passed negated. The reader holds only one paragraph,
// so each paint rewinds and reads the topic again. Drawing stops once v passes the item's bottom,
// which is where a topic too tall for the screen is cut.
void DrawTopic(UiWindow dialog, int item) {
  HelpRun* run = RunOf(dialog);
  UiRect r;
  if (!run || Ui_Item_Rect_Get(dialog, item < 0 ? -item : item, &r) != kOk || Ui_Draw_Begin(dialog) != kOk) return;
  Ui_Draw_EraseRect(dialog, &r);
  const UiColor black{0, 0, 0};
  bool got = false;
  int v = r.top;
  if (HelpText_Rewind(&run->reader) == kOk) {
    while (v < r.bottom && HelpText_NextParagraph(&run->reader, run->paragraph, &got) == kOk && got) {
      const HelpParagraph& p = *run->paragraph;
      UiRect box{int16_t(v), r.left, r.bottom, r.right};
      if (p.pictureId > 0) {
        UiRect size;
        if (Ui_Draw_PictureSize(dialog, p.pictureId, 0, 0, &size) != kOk) continue;
        // Only the drawn box is clipped to the item; v still advances by the picture's full
        // height.
        box.bottom = int16_t(std::min(v + size.bottom, int(r.bottom)));
        Ui_Draw_Picture(dialog, p.pictureId, &box, kUiAlignCenter, kUiAlignTop);
        v += size.bottom;
      } else {
        Ui_Draw_TextInRect(dialog, p.text, &box, &black, nullptr);
        // Measured at the item's width, the same width FitToTopic measured with, so paint
        // positions match the sizing.
        v += WrappedHeight(dialog, p.text, r.right - r.left);
      }
      v += run->lineGap;
    }
  }
  Ui_Draw_End(dialog);
}

// Returns the first failing call's status, leaving the item where it was.
int MoveItem(UiWindow dialog, int item, int dh, int dv) {
  UiRect r;
  int rc = Ui_Item_Rect_Get(dialog, item, &r);
  if (rc != kOk) return rc;
  Ui_Rect_Offset(&r, dh, dv);
  return Ui_Item_Rect_Set(dialog, item, &r);
}

// Grows item 3 to the topic and the window with it, keeping the bottom row
// under the text and OK at the right edge. The window never outgrows the
// screen: a topic taller than that is cut at the item's bottom.
int FitToTopic(UiWindow dialog, HelpRun* run) {
  UiRect text, screen;
  int rc = Ui_Item_Rect_Get(dialog, kItemText, &text);
  if (rc != kOk) return rc;
  int windowWidth = 0, windowHeight = 0;
  rc = Ui_Dlg_Size_Get(dialog, &windowWidth, &windowHeight);
  if (rc != kOk) return rc;
  // Without a work area the limit is a 32767 square, so only the topic decides the size.
  if (Ui_Screen_WorkArea(&screen) != kOk) Ui_Rect_Set(&screen, 0, 0, 32767, 32767);

  const int textWidth = text.right - text.left, textHeight = text.bottom - text.top;
  int widest = 0, height = 0;
  MeasureTopic(dialog, run, textWidth, &widest, &height);
  // The limit is the screen minus the window's margin around the text item. For example, a
  // 600-pixel work area and a window 40 wider than the item allow 560.
  const int maxWidth = screen.right - screen.left - (windowWidth - textWidth);
  const int maxHeight = screen.bottom - screen.top - (windowHeight - textHeight);
  // The item never narrows: it widens to the widest picture up to the limit. For example, with
  // width 300, widest picture 420 and limit 560, the width becomes 420.
  const int width = std::max(1, std::min(std::max(textWidth, widest), maxWidth));
  // Wider text wraps into fewer lines, so the height is measured again at the new width.
  if (width != textWidth) MeasureTopic(dialog, run, width, &widest, &height);
  // The height may shrink below the current one (dv negative moves the bottom row up), but is at
  // least one line gap so an empty topic keeps a visible item.
  height = std::max(run->lineGap, std::min(height, maxHeight));

  const int dh = width - textWidth, dv = height - textHeight;
  text.right = int16_t(text.left + width);
  text.bottom = int16_t(text.top + height);
  Ui_Item_Rect_Set(dialog, kItemText, &text);
  // OK and the check box follow both the right and bottom edges; the guide button only moves down.
  // These results are ignored, while the resize and centring results are returned.
  MoveItem(dialog, kItemOk, dh, dv);
  MoveItem(dialog, kItemDontShow, dh, dv);
  MoveItem(dialog, kItemGuide, 0, dv);
  rc = Ui_Dlg_Size_Set(dialog, windowWidth + dh, windowHeight + dv);
  if (rc != kOk) return rc;
  return Ui_Dlg_Center(dialog);
}

// Returns 0 only when the dialog info is missing, 1 for every item otherwise.
uint8_t HelpItemHit(UiWindow dialog, int item) {
  UiDlgInfo* info = nullptr;
  if (Ui_Dlg_Info_Get(dialog, &info) != kOk) return 0;
  auto* run = static_cast<HelpRun*>(info->clientData);
  switch (item) {
    case kItemOk:
    case kItemCancel:
      info->done = true;
      break;
    case kItemGuide: {
      char address[kUiPathSize];
      Ui_Url_Open(info->state, Ui_ResToCString(info->state, PageStringId(run->topic), address, sizeof address));
      break;
    }
    case kItemDontShow: {
      // The box ticks itself when clicked; remember what it shows now.
      int check = 0;
      // Only a reported 1 counts as ticked; if the read fails the earlier value stays.
      if (Ui_Item_Check_Get(dialog, kItemDontShow, &check) == kOk) run->dontShowAgain = check == 1;
      break;
    }
    default:
      break;
  }
  return 1;
}

int HelpInit(UiWindow dialog) {
  HelpRun* run = RunOf(dialog);
  if (!run) return kErrSystem;
  const UiColor white{0xFFFF, 0xFFFF, 0xFFFF};
  Ui_Draw_BgColor_Set(dialog, &white);
  Ui_Item_SetDefault(dialog, kItemOk);
  Ui_Item_NoTheme(dialog, kItemDontShow);
  // For topics other than the startup guide the box is hidden, so Help_Show writes back the value
  // it read in.
  Ui_Item_Check_Set(dialog, kItemDontShow, run->dontShowAgain ? 1 : 0);
  if (run->topic == kHelpStartupGuide)
    Ui_Item_Show(dialog, kItemDontShow);
  else
    Ui_Item_Hide(dialog, kItemDontShow);
  Ui_Dlg_SetItemHitProc(dialog, HelpItemHit);
  Ui_Dlg_SetDrawProc(dialog, kItemText, DrawTopic);
  // Must precede FitToTopic: MeasureTopic adds the gap after each paragraph, and FitToTopic uses
  // it as the least height.
  run->lineGap = LineGap(dialog);
  return FitToTopic(dialog, run);
}

int Report(UiState* state, int status, const char* helpFile) {
  char format[kUiPathSize], subject[2 * kUiPathSize];
  // The opening-file string is formatted with the help file's path as its subject.
  FillText(subject, sizeof subject, Ui_ResToCString(state, kStrOpeningFile, format, sizeof format), {helpFile});
  return Ui_Report_Error(status, subject, nullptr);
}

}  // namespace

int Help_Show(UiState* state, const char* helpFile, int topic, PrefsRecord* prefs) {
  if (!state || !helpFile) return kErrParam;
  // Both buffers and the file are released by their unique_ptr owners on every return.
  std::unique_ptr<char, GuardedDeleter> line(static_cast<char*>(GuardedAlloc(kHelpLineBytes + 1)));
  std::unique_ptr<HelpParagraph, GuardedDeleter> paragraph(
      static_cast<HelpParagraph*>(GuardedAlloc(sizeof(HelpParagraph))));
  if (!line || !paragraph) return Ui_Report_Error(kErrMemory, nullptr, nullptr);
  std::unique_ptr<FILE, int (*)(FILE*)> file(SysFopenRegularFile(helpFile, "rb", nullptr, nullptr), std::fclose);
  if (!file) return Report(state, kErrOpen, helpFile);

  HelpRun run{{file.get(), line.get(), 0, false}, paragraph.get(), topic, 0, false};
  // The topic is found before the dialog runs, so a missing topic is reported and the window never
  // opens.
  int status = HelpText_FindTopic(&run.reader, topic);
  if (status != kOk) return Report(state, status, helpFile);

  // The box starts ticked only when prefs exist and showStartWizard is zero.
  run.dontShowAgain = prefs && !prefs->showStartWizard;
  int item = 0;
  status = Ui_Dlg_RunModal(state, kHelpDialogId, nullptr, HelpInit, &run, &item);
  if (status != kOk) return Ui_Report_Error(status, nullptr, nullptr);
  // Written whichever button closed the window; a failed dialog returns before this, leaving prefs
  // untouched.
  if (prefs) prefs->showStartWizard = run.dontShowAgain ? 0 : 1;
  return kOk;
}
