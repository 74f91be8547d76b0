// The module's dialogs through the windowing layer: the save options (101),
// the key prompt for protected files (110), the about box (16000) and the
// help text window (120). All of them can be driven by an automation script.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "format/plugin/format_state.h"
#include "format/plugin/resources/dialog_101_items.h"
#include "format/plugin/resources/dialog_110_items.h"
#include "format/plugin/resources/dialog_120_items.h"
#include "format/plugin/resources/dialog_16000_items.h"
#include "format/plugin/sorrpsf.h"
#include "platform/gui/gui.h"
#include "platform/sys/sys.h"

// The module's resource table, from which every dialog template here is loaded and in which the
// help text is looked up.
extern "C" const ValloResourceTable* ValloModuleResources(void);

namespace sorrpsf {
namespace {

// The template item numbers must equal the public names hosts use to answer the key prompt; the
// build stops if the two drift apart.
static_assert(kSorrpsfKeyPromptDialog == kKeyPromptDialog && kSorrpsfKeyPromptEdit == kPromptEdit,
              "hosts answer the key prompt through the public names");

// What the options dialog shows when it opens, kept while the module is loaded.
struct Remembered {
  // These persist between openings while the module stays loaded: TryOk updates the value of the
  // mode that was accepted, and InitOptions replaces one of them from the state's rate mode.
  int ratio = 10;
  int quality = 75;
  int sizeKb = 100;
  int freePercent = 50;
  int rateRadio = kQualityRadio;
};
Remembered gRemembered;

// Returns the item that ended the dialog, or -1 when the template cannot be loaded or the modal
// run fails; item is preset to cancel, so a run that leaves it unchanged counts as cancelled.
int RunTemplate(int id, GuiDialogProc proc, void* user) {
  GuiAttach();
  GuiTemplate tmpl;
  if (GuiTemplateLoad(ValloModuleResources(), id, &tmpl) != 0) return -1;
  GuiRunParams params;
  params.tmpl = &tmpl;
  params.resources = ValloModuleResources();
  params.proc = proc;
  params.user = user;
  int item = kGuiItemCancel;
  if (GuiDialogRunModal(&params, &item) != 0) return -1;
  return item;
}

std::string Text(GuiDialog* d, int item) {
  std::string t;
  GuiItemText(d, item, &t);
  return t;
}

// Accepts only one to nine decimal digits with no sign or spaces, so the largest value, 999999999,
// always fits in a long and strtol cannot overflow; empty text fails.
bool WholeNumber(const std::string& t, long* value) {
  if (t.empty() || t.size() > 9) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  *value = std::strtol(t.c_str(), nullptr, 10);
  return true;
}

// Only a state of exactly 1 counts as checked; if the query leaves state untouched, it reads as
// unchecked.
bool Checked(GuiDialog* d, int item) {
  int state = 0;
  GuiItemCheck(d, item, &state);
  return state == 1;
}

void SetNumber(GuiDialog* d, int item, long value) { GuiItemSetText(d, item, std::to_string(value).c_str()); }

// ---- options dialog -------------------------------------------------------------

struct OptionsDialog {
  FormatState* s;
};

// Lossless disables all three rate radios and their edit and bar; otherwise only the checked
// radio's edit and bar are enabled. The key box gates the key edit and the free-quality edit and
// bar.
void UpdateEnabling(GuiDialog* d) {
  const bool lossless = Checked(d, kLossless);
  const int radios[3] = {kQualityRadio, kSizeRadio, kRatioRadio};
  const int edits[3][2] = {{kQualityEdit, kQualityScroll}, {kSizeEdit, kSizeScroll}, {kRatioEdit, kRatioScroll}};
  for (int i = 0; i < 3; ++i) {
    GuiItemEnable(d, radios[i], !lossless);
    const bool on = !lossless && Checked(d, radios[i]);
    GuiItemEnable(d, edits[i][0], on);
    GuiItemEnable(d, edits[i][1], on);
  }
  const bool key = Checked(d, kKeyCheck);
  GuiItemEnable(d, kKeyEdit, key);
  GuiItemEnable(d, kFreeEdit, key);
  GuiItemEnable(d, kFreeScroll, key);
}

// Writes the corrected value, selects all of it and focuses the item, so the user sees what is
// allowed and can type over it.
void Reject(GuiDialog* d, int item, long corrected) {
  SetNumber(d, item, corrected);
  GuiItemSelectText(d, item, 0, -1);
  GuiItemFocus(d, item);
  GuiBeep();
}

// Validates a whole number in [lo, hi]; on failure writes the corrected value.
bool TakeNumber(GuiDialog* d, int item, long lo, long hi, long forText, long* out) {
  long v = 0;
  // Examples for quality (1..100, forText 100): "12a" becomes 100, "0" becomes 1 and "150" becomes
  // 100; each time the call fails and the dialog stays open.
  if (!WholeNumber(Text(d, item), &v)) {
    Reject(d, item, forText);
    return false;
  }
  if (v < lo) {
    Reject(d, item, lo);
    return false;
  }
  if (v > hi) {
    Reject(d, item, hi);
    return false;
  }
  *out = v;
  return true;
}

// Every field is checked before anything is written to s, so a rejected field leaves the state as
// it was and the dialog open; lossless keeps kRateNone and the previous rate value.
void TryOk(GuiDialog* d, FormatState& s) {
  const bool lossless = Checked(d, kLossless);
  int16_t rateMode = kRateNone;
  int32_t rateValue = s.rateValue;
  double percent = s.qualityPercent;
  if (!lossless) {
    long v = 0;
    if (Checked(d, kQualityRadio)) {
      if (!TakeNumber(d, kQualityEdit, 1, 100, 100, &v)) return;
      rateMode = kRateQuality;
      // Maps percent to 0..1024 by truncation: 75 gives 768 and 100 gives 1024.
      rateValue = int32_t(v * 10.24);
      percent = double(v);
      gRemembered.quality = int(v);
    } else if (Checked(d, kSizeRadio)) {
      if (!TakeNumber(d, kSizeEdit, 1, 2000000, 100, &v)) return;
      rateMode = kRateFileSize;
      // Kilobytes to bytes: the limit 2000000 gives 2048000000, still below the int32 maximum of
      // 2147483647.
      rateValue = int32_t(v * 1024);
      gRemembered.sizeKb = int(v);
    } else {
      if (!TakeNumber(d, kRatioEdit, 1, 1000, 1, &v)) return;
      rateMode = kRateRatio;
      rateValue = int32_t(v);
      gRemembered.ratio = int(v);
    }
  }
  int32_t freeQuality = s.freeQuality;
  std::string key;
  const bool protect = Checked(d, kKeyCheck);
  if (protect) {
    long v = 0;
    if (!TakeNumber(d, kFreeEdit, 1, 100, 100, &v)) return;
    // Same scale as quality: 50 percent gives 512.
    freeQuality = int32_t(v * 10.24);
    gRemembered.freePercent = int(v);
    key = Text(d, kKeyEdit);
    // The key must be non-empty and at most kSxfMaxKeyText long; no corrected text can be offered,
    // so the dialog only focuses the edit and beeps.
    if (key.empty() || key.size() > size_t(kSxfMaxKeyText)) {
      GuiItemFocus(d, kKeyEdit);
      GuiBeep();
      return;
    }
  }
  // When the embedded form is impossible, it is never stored, whatever the check box shows.
  s.embedded = s.embeddedImpossible ? 0 : Checked(d, kEmbedded);
  s.lossless = lossless;
  s.rateMode = rateMode;
  s.rateValue = rateValue;
  s.qualityPercent = percent;
  s.keyEnabled = protect;
  // Without protection the previous free quality and key text are kept, and only keyEnabled turns
  // off.
  if (protect) {
    s.freeQuality = freeQuality;
    std::snprintf(s.keyText, sizeof s.keyText, "%s", key.c_str());
  }
  GuiDialogEnd(d, kGuiItemOk);
}

// The edit each scroll bar steps, and its limits.
struct ScrollPair {
  int scroll, edit;
  long lo, hi;
};

// File sizes go up to the uncompressed image, in kilobytes.
long UncompressedKb(const FormatState& s) {
  const FormatRecord* r = s.record;
  if (!r) return 999999;
  const long long bytes = (long long)std::max<int16_t>(r->imageSize.v, 0) * std::max<int16_t>(r->imageSize.h, 0) *
                          std::max<int16_t>(r->planes, 1) * (r->depth == 16 ? 2 : 1);
  return long(std::clamp<long long>(bytes / 1024, 1, 999999));
}

// Rebuilt on every event, so the file-size limit follows the current record.
void ScrollPairs(const FormatState& s, ScrollPair out[4]) {
  out[0] = {kQualityScroll, kQualityEdit, 1, 100};
  out[1] = {kSizeScroll, kSizeEdit, 1, UncompressedKb(s)};
  out[2] = {kRatioScroll, kRatioEdit, 1, 1000};
  out[3] = {kFreeScroll, kFreeEdit, 1, 100};
}

// Bar to the number typed, when it is one.
void FollowEdit(GuiDialog* d, const ScrollPair& p) {
  long v = 0;
  // A number out of range moves the bar to the nearest limit; text that is not a number leaves the
  // bar where it is.
  if (WholeNumber(Text(d, p.edit), &v)) GuiScrollSetPos(d, p.scroll, int(std::clamp(v, p.lo, p.hi)));
}

// An arrow steps the number by one within its limits.
void StepEdit(GuiDialog* d, const ScrollPair& p, int arrow) {
  long v = 0;
  // When the text is not a number, stepping starts from the bar's position, or from lo if the
  // query leaves pos unchanged.
  if (!WholeNumber(Text(d, p.edit), &v)) {
    int pos = int(p.lo);
    GuiScrollPos(d, p.scroll, &pos);
    v = pos;
  }
  // Any notification other than up steps down; at a limit the value stays there, so quality 100
  // plus up stays 100.
  v = std::clamp(v + (arrow == GuiScrollUp ? 1 : -1), p.lo, p.hi);
  SetNumber(d, p.edit, v);
  GuiScrollSetPos(d, p.scroll, int(v));
  GuiItemFocus(d, p.edit);
}

void InitOptions(GuiDialog* d, FormatState& s) {
  Remembered& m = gRemembered;
  int radio = m.rateRadio;
  // The saved rate mode picks the radio and overwrites that mode's remembered value; with no mode,
  // as after a cancel, quality 75 is shown.
  switch (s.rateMode) {
    case kRateRatio: radio = kRatioRadio; m.ratio = s.rateValue; break;
    // Bytes back to kilobytes, at least 1: 500 bytes shows as 1.
    case kRateFileSize: radio = kSizeRadio; m.sizeKb = std::max(1, s.rateValue / 1024); break;
    case kRateQuality: radio = kQualityRadio; m.quality = int(s.qualityPercent); break;
    default: radio = kQualityRadio; m.quality = 75; break;
  }
  // The widths fit the limits: 3 digits for 100, 6 for 999999 kilobytes and 4 for a ratio of 1000.
  GuiItemSetLimit(d, kQualityEdit, 3);
  GuiItemSetLimit(d, kSizeEdit, 6);
  GuiItemSetLimit(d, kRatioEdit, 4);
  GuiItemSetLimit(d, kKeyEdit, kSxfMaxKeyText);
  GuiItemSetLimit(d, kFreeEdit, 3);
  SetNumber(d, kQualityEdit, m.quality);
  SetNumber(d, kSizeEdit, m.sizeKb);
  SetNumber(d, kRatioEdit, m.ratio);
  GuiItemSetCheck(d, kQualityRadio, radio == kQualityRadio);
  GuiItemSetCheck(d, kSizeRadio, radio == kSizeRadio);
  GuiItemSetCheck(d, kRatioRadio, radio == kRatioRadio);
  GuiItemSetCheck(d, kEmbedded, s.embedded != 0);
  GuiItemSetCheck(d, kBaseline, s.embedded == 0);
  GuiItemSetCheck(d, kLossless, s.lossless != 0);
  GuiItemSetCheck(d, kLossy, s.lossless == 0);
  GuiItemSetCheck(d, kKeyCheck, s.keyEnabled != 0);
  GuiItemSetText(d, kKeyEdit, s.keyText);
  // Back from 0..1024 to percent, rounded: 512 shows as 50 and 768 as 75.
  SetNumber(d, kFreeEdit, std::lround(s.freeQuality * 100.0 / 1024.0));
  if (s.embeddedImpossible) {
    GuiItemEnable(d, kEmbedded, false);
    GuiItemSetCheck(d, kEmbedded, 0);
    GuiItemSetCheck(d, kBaseline, 1);
  }
  ScrollPair pairs[4];
  ScrollPairs(s, pairs);
  // Ranges are set before FollowEdit, so each bar's position lands inside its own range.
  for (const ScrollPair& p : pairs) {
    GuiScrollSetRange(d, p.scroll, int(p.lo), int(p.hi));
    FollowEdit(d, p);
  }
  // Runs last, after every check state is set, because enabling reads those states.
  UpdateEnabling(d);
}

// Close and Cancel both clear the rate mode; only the window close returns 1.
int OptionsProc(GuiDialog* d, const GuiEvent* e, void* user) {
  FormatState& s = *static_cast<OptionsDialog*>(user)->s;
  switch (e->kind) {
    case GuiEvInit: InitOptions(d, s); return 0;
    case GuiEvClose:
      s.rateMode = kRateNone;
      GuiDialogEnd(d, kGuiItemCancel);
      return 1;
    case GuiEvScroll: {
      ScrollPair pairs[4];
      ScrollPairs(s, pairs);
      for (const ScrollPair& p : pairs)
        if (e->item == p.scroll) StepEdit(d, p, e->notify);
      return 0;
    }
    case GuiEvCommand:
      // Typing moves the matching bar; every other command is handled by item below.
      if (e->notify == GuiNotifyEditChange) {
        ScrollPair pairs[4];
        ScrollPairs(s, pairs);
        for (const ScrollPair& p : pairs)
          if (e->item == p.edit) FollowEdit(d, p);
        return 0;
      }
      switch (e->item) {
        // The dialog ends only when TryOk accepts every field.
        case kGuiItemOk: TryOk(d, s); break;
        case kGuiItemCancel:
          s.rateMode = kRateNone;
          GuiDialogEnd(d, kGuiItemCancel);
          break;
        case kHelpButton: ShowHelpText(); break;
        case kLossless:
        case kLossy:
        case kQualityRadio:
        case kSizeRadio:
        case kRatioRadio:
        case kKeyCheck: UpdateEnabling(d); break;
        default: break;
      }
      return 0;
    default: return 0;
  }
}

// ---- key prompt ------------------------------------------------------------------

struct KeyPrompt {
  FormatState* s;
  int percent;
};

int KeyProc(GuiDialog* d, const GuiEvent* e, void* user) {
  auto* k = static_cast<KeyPrompt*>(user);
  switch (e->kind) {
    case GuiEvInit: {
      // Only the first "%s" in the template's prompt text is replaced by the free-quality percent.
      std::string format = Text(d, kPromptText);
      size_t at = format.find("%s");
      if (at != std::string::npos) format.replace(at, 2, std::to_string(k->percent));
      GuiItemSetText(d, kPromptText, format.c_str());
      GuiItemSetLimit(d, kPromptEdit, kSxfMaxKeyText);
      GuiItemFocus(d, kPromptEdit);
      return 0;
    }
    case GuiEvClose: GuiDialogEnd(d, kGuiItemCancel); return 1;
    case GuiEvCommand:
      if (e->item == kGuiItemOk) {
        std::string key = Text(d, kPromptEdit);
        // Unlike the options dialog, a long key is cut to kSxfMaxKeyText rather than rejected, and
        // an empty key is accepted.
        if (key.size() > size_t(kSxfMaxKeyText)) key.resize(size_t(kSxfMaxKeyText));
        std::snprintf(k->s->keyText, sizeof k->s->keyText, "%s", key.c_str());
        GuiDialogEnd(d, kGuiItemOk);
      } else if (e->item == kGuiItemCancel) {
        GuiDialogEnd(d, kGuiItemCancel);
      }
      return 0;
    default: return 0;
  }
}

// ---- about box and help ------------------------------------------------------------

int AboutProc(GuiDialog* d, const GuiEvent* e, void*) {
  if (e->kind == GuiEvClose) {
    GuiDialogEnd(d, kGuiItemCancel);
    return 1;
  }
  // Its one button, or a click anywhere, closes the box.
  if ((e->kind == GuiEvCommand && (e->item == kGuiItemOk || e->item == kGuiItemCancel)) || e->kind == GuiEvMouseDown)
    GuiDialogEnd(d, e->kind == GuiEvCommand ? e->item : kGuiItemOk);
  return 0;
}

int HelpProc(GuiDialog* d, const GuiEvent* e, void*) {
  if (e->kind == GuiEvInit) {
    // The string is built from the resource's pointer and size, so the text need not end in a zero
    // byte; if resource 120 is absent, the field keeps the template's text.
    const ValloResource* r = SysResFind(ValloModuleResources(), SysFourCC("TEXT"), 120);
    if (r) GuiItemSetText(d, kHelpText, std::string(reinterpret_cast<const char*>(r->data), r->size).c_str());
    return 0;
  }
  if (e->kind == GuiEvClose || (e->kind == GuiEvCommand && (e->item == kGuiItemOk || e->item == kGuiItemCancel))) {
    GuiDialogEnd(d, e->kind == GuiEvClose ? kGuiItemCancel : e->item);
    // As in the other procs, 1 is returned only for the window close.
    return e->kind == GuiEvClose;
  }
  return 0;
}

}  // namespace

// Any result other than OK, including -1 from a template that fails to run, clears the rate mode
// and reports kReportCancelled, for which ReportResult shows nothing.
int16_t RunOptionsDialog(FormatState& s) {
  OptionsDialog dialog{&s};
  int item = RunTemplate(kOptionsDialog, OptionsProc, &dialog);
  if (item == kGuiItemOk) return noErr;
  s.rateMode = kRateNone;
  return kReportCancelled;
}

// The key text is cleared first, so a cancelled prompt leaves it empty; keyEnabled is set only on
// OK.
bool RunKeyPrompt(FormatState& s, int freePercent) {
  KeyPrompt prompt{&s, freePercent};
  s.keyText[0] = 0;
  if (RunTemplate(kKeyPromptDialog, KeyProc, &prompt) != kGuiItemOk) return false;
  s.keyEnabled = 1;
  return true;
}

// The dialog's result is ignored: the about box only informs.
void RunAboutBox(void*) { RunTemplate(kAboutDialog, AboutProc, nullptr); }

void ShowHelpText() { RunTemplate(kHelpTextDialog, HelpProc, nullptr); }

}  // namespace sorrpsf
