// The preview item of the editing dialog. The shown image (the reduced
// whole image or a 1:1 region) stays in the host's input buffer; each redraw
// transforms it through AfterCC (preview on) or BeforeCC (off) into the
// host's output buffer and hands that to the plug-in's display call, which
// has the host write it onto the dialog's surface.
#include "filter/editor/preview.h"

#include <algorithm>
#include <cstring>

#include "filter/editor/preview_sample.h"
#include "filter/editor/samples_readout.h"
#include "filter/editor/tool_panels.h"
#include "filter/resources/string_ids.h"

namespace {

const UiColor kFrameColour{0x4000, 0x4000, 0x4000};

// Cursor resources; the droppers come in three sizes, one per sample size.
enum : int {
  kCursorArrow = 0,
  kCursorZoomIn = 1008,
  kCursorZoomOut = 1009,
  kCursorCross = 1010,
  // Each dropper id is the first of three consecutive ids, one per sample size. CursorSize adds 0,
  // 1 or 2, so the grey dropper at size 2 is 1015.
  kCursorGreyDropper = 1013,
  kCursorWhiteDropper = 1016,
  kCursorBlackDropper = 1019,
  kCursorGreyDropperDown = 1022,
  kCursorWhiteDropperDown = 1025,
  kCursorBlackDropperDown = 1028,
  kCursorHollowDropper = 1031,
  kCursorHollowDropperDown = 1034,
  kCursorHand = 1037,
};

}  // namespace

// Returns false when the host has no hostEnded callback or it reports false. Otherwise it closes a
// still-open dialog with Cancel as the hit item. Callers check this right after each host call and
// stop working with the view when it is true.
bool PreviewHostEnded(EditRun* run) {
  if (!run->host->hostEnded || !run->host->hostEnded()) return false;
  UiDlgInfo* info = nullptr;
  if (run->dialog && Ui_Dlg_Info_Get(run->dialog, &info) == kOk && !info->closed) {
    info->itemHit = kItemCancel;
    Ui_Dlg_Close(run->dialog);
  }
  return true;
}

namespace {

// The mask holds one bit per preview pixel, most significant bit first, in rows of
// (previewWidth+7)/8 bytes. With previewWidth 10 a row is 2 bytes, and x 9 is bit 0x40 of byte 1.
// Set bits turn that output pixel's three bytes into 0, 0, 255. Only the overlap of the shown and
// preview sizes is visited.
void PaintSampleMask(TintbayPars* pars, uint8_t* out, int32_t rowBytes) {
  const auto* bits = static_cast<const uint8_t*>(pars->sampleMaskBits);
  if (!bits) return;
  const int maskRow = (pars->previewWidth + 7) / 8;
  const int w = std::min(pars->shownWidth, int(pars->previewWidth));
  const int h = std::min(pars->shownHeight, int(pars->previewHeight));
  for (int y = 0; y < h; ++y) {
    uint8_t* row = out + size_t(y) * rowBytes;
    for (int x = 0; x < w; ++x) {
      if (bits[size_t(y) * maskRow + x / 8] & (0x80 >> (x % 8))) {
        row[3 * x] = 0;
        row[3 * x + 1] = 0;
        row[3 * x + 2] = 255;
      }
    }
  }
}

// The curve panel's rectangle while it lies over the preview.
bool CurvePanelOver(EditRun* run, UiRect* panel) {
  // True only while the tone tool is current, the panel is open, and its item has a non-empty
  // rectangle.
  const TintbayPars* pars = run->pars;
  return pars->currentTool == kToolTone && pars->curvePanelOpen &&
         Ui_Item_Rect_Get(run->dialog, kItemCurvePanel, panel) == kOk && !Ui_Rect_IsEmpty(panel);
}

// The part of `area` the panel covers; false when it covers none.
bool PanelPart(EditRun* run, const UiRect& area, UiRect* part) {
  UiRect panel;
  return CurvePanelOver(run, &panel) && Ui_Rect_Intersect(&area, &panel, part) && !Ui_Rect_IsEmpty(part);
}

// Shows the rendered image at img, leaving out what the curve panel covers:
// the host writes straight onto the surface, past any clip region.
void ShowPixels(EditRun* run, const UiRect& img) {
  // With no overlap, the whole image is one band. Otherwise four bands surround the hole:
  // full-width strips above and below it, and strips left and right of it between its top and
  // bottom. For img 0..100 and a hole at rows 20..40, columns 70..100, the right band is empty
  // because the hole reaches img.right.
  UiRect hole;
  UiRect bands[4];
  int count = 0;
  if (!PanelPart(run, img, &hole)) {
    bands[count++] = img;
  } else {
    bands[count++] = UiRect{img.top, img.left, hole.top, img.right};
    bands[count++] = UiRect{hole.bottom, img.left, img.bottom, img.right};
    bands[count++] = UiRect{hole.top, img.left, hole.bottom, hole.left};
    bands[count++] = UiRect{hole.top, hole.right, hole.bottom, img.right};
  }
  run->host->display(run->pars, run->dialog, img, bands, count);
}

// sampleSize clamped to 0..2, used as the offset within a three-cursor group.
int CursorSize(const TintbayPars* pars) { return std::clamp(int(pars->sampleSize), 0, 2); }

// Tool 1's dropper: black, grey or white by where the lightness under the
// pointer falls between the handles.
int PointsDropper(EditRun* run, int imageH, int imageV, bool down) {
  TintbayPars* pars = run->pars;
  const EditPars& ep = pars->editPars;
  PointSample s;
  float lightness = 0.5f;
  if (PreviewSamplePoint(pars, run->host->pixels(), imageV, imageH, &s) == kOk)
    lightness = SampleLightness(s.ahead);
  // grey lies grayPoint of the way from black to white, and the switches happen at the midpoints.
  // With black 0, white 1 and grayPoint 0.5: below 0.25 gives black, below 0.75 gives grey,
  // otherwise white. A failed sample counts as 0.5.
  const float black = ep.blackPoint, white = ep.whitePoint, grey = black + ep.grayPoint * (white - black);
  int first = down ? kCursorWhiteDropperDown : kCursorWhiteDropper;
  if (lightness < (black + grey) / 2)
    first = down ? kCursorBlackDropperDown : kCursorBlackDropper;
  else if (lightness < (grey + white) / 2)
    first = down ? kCursorGreyDropperDown : kCursorGreyDropper;
  return first + CursorSize(pars);
}

// The view shows other pixels now: the samples stay inside it and the
// pointer's values are read again where it is.
void AfterViewChange(EditRun* run) {
  // Samples are pulled inside the new view before the redraw is requested.
  SamplesKeepInside(run->pars);
  PreviewRedraw(run);
  UiDlgInfo* info = nullptr;
  if (run->pars->showPixelValues && Ui_Dlg_Info_Get(run->dialog, &info) == kOk)
    ReadoutFollowPointer(run, info->mouseH, info->mouseV);
}

}  // namespace

// Converts a dialog point to pixel coordinates relative to the image rectangle's top-left corner.
// Returns false without a valid preview, without the item rectangle, or when the point lies
// outside the centred image.
bool PreviewImagePoint(EditRun* run, int h, int v, int* imageH, int* imageV) {
  UiRect item;
  if (!run->pars->previewValid || Ui_Item_Rect_Get(run->dialog, kItemPreview, &item) != kOk) return false;
  const UiRect img = PreviewImageRect(run->pars, item);
  if (!Ui_Rect_PtIn(&img, h, v)) return false;
  *imageH = h - img.left;
  *imageV = v - img.top;
  return true;
}

// The region drawing may touch: area minus the part the curve panel covers, or all of area when
// there is no overlap.
UiRegion* PreviewClipRegion(EditRun* run, const UiRect& area) {
  UiRect hole;
  if (!PanelPart(run, area, &hole)) return Ui_Region_FromRect(&area);
  // The hole reaches the right edge of the area, so an eight-point outline walks around the notch.
  if (hole.right >= area.right) {
    // The panel comes in from the right edge: the area with a notch.
    // clang-format off
    const int16_t notch[16] = {area.left, area.top,     area.right, area.top,
                               area.right, hole.top,    hole.left, hole.top,
                               hole.left, hole.bottom,  area.right, hole.bottom,
                               area.right, area.bottom, area.left, area.bottom};
    // clang-format on
    return Ui_Region_FromPolygon(notch, 8);
  }
  // Anywhere else: the outline and the hole joined by a slit; alternate fill
  // leaves the hole out.
  // clang-format off
  const int16_t slit[20] = {area.left, area.top,    area.right, area.top,
                            area.right, area.bottom, area.left, area.bottom,
                            area.left, hole.top,    hole.left, hole.top,
                            hole.left, hole.bottom, hole.right, hole.bottom,
                            hole.right, hole.top,   area.left, hole.top};
  // clang-format on
  return Ui_Region_FromPolygon(slit, 10);
}

// Works on width RGB triples. White mode keeps only bytes at 255 and zeroes the rest; black mode
// keeps zeros and sets every other byte to 255. White mode wins when both flags are set.
void PreviewClipDisplay(const TintbayPars* pars, uint8_t* row, int width) {
  if (pars->showClipWhite) {
    for (int i = 0; i < 3 * width; ++i) row[i] = row[i] == 255 ? 255 : 0;
  } else if (pars->showClipBlack) {
    for (int i = 0; i < 3 * width; ++i) row[i] = row[i] == 0 ? 0 : 255;
  }
}

// Centres the shown image inside the item inset by one pixel, no larger than that inner area. For
// example, item columns 0..202 give inner 1..201; with shownWidth 150, left is 1 + (200−150)/2 =
// 26 and right 176.
UiRect PreviewImageRect(const TintbayPars* pars, const UiRect& item) {
  UiRect inner = item;
  Ui_Rect_Inset(&inner, 1, 1);
  const int w = std::min(int(pars->shownWidth), inner.right - inner.left);
  const int h = std::min(int(pars->shownHeight), inner.bottom - inner.top);
  UiRect r;
  const int left = inner.left + (inner.right - inner.left - w) / 2;
  const int top = inner.top + (inner.bottom - inner.top - h) / 2;
  Ui_Rect_Set(&r, top, left, top + h, left + w);
  return r;
}

int PreviewLoad(EditRun* run) {
  TintbayPars* pars = run->pars;
  // Marked invalid first, so a missing reader or a failed read leaves the preview item blank.
  pars->previewValid = 0;
  if (!run->host->readReduced) return kOk;
  const int status = run->host->readReduced(pars);
  if (status) {
    // Reported where it failed; the dialog stays usable without a preview
    // unless the host itself gave up.
    if (PreviewHostEnded(run)) return status;
    return kOk;
  }
  // On success the reduced whole image is shown: not zoomed, and the shown size equals the reduced
  // size.
  pars->previewValid = pars->imageLoaded = 1;
  pars->zoomedIn = 0;
  pars->shownWidth = pars->reducedWidth;
  pars->shownHeight = pars->reducedHeight;
  return kOk;
}

int PreviewTransformRows(TintbayPars* pars, const EditPixels& pixels) {
  // Preview on uses afterCC; off uses beforeCC, or a plain copy when beforeIsOriginal. Returns
  // kErrParam when neither applies or a buffer is missing.
  const CCHandle* cc = pars->previewOn ? pars->afterCC : pars->beforeCC;
  const bool original = !pars->previewOn && pars->beforeIsOriginal;
  if ((!cc && !original) || !pixels.in || !pixels.out) return kErrParam;
  const int w = pars->shownWidth, h = pars->shownHeight;
  // channelDepth 2 means 16-bit input samples; the output is always 8-bit with three bytes per
  // pixel.
  const bool deep = pars->channelDepth == 2;
  for (int y = 0; y < h; ++y) {
    auto* in = static_cast<uint8_t*>(pixels.in) + size_t(y) * pixels.inRowBytes;
    auto* out = static_cast<uint8_t*>(pixels.out) + size_t(y) * pixels.outRowBytes;
    if (original) {
      // The unedited image, narrowed to 8 bits with rounding at 16.
      if (!deep) {
        std::memmove(out, in, size_t(w) * 3);
      } else {
        const auto* in16 = reinterpret_cast<const uint16_t*>(in);
        // For example, 32768 gives (32768·255+32767)/65535 = 128, and 65535 gives 255.
        for (int i = 0; i < 3 * w; ++i) out[i] = uint8_t((uint32_t(in16[i]) * 255u + 32767u) / 65535u);
      }
      PreviewClipDisplay(pars, out, w);
      continue;
    }
    ChannelRun src{}, dst{};
    if (deep) {
      auto* in16 = reinterpret_cast<uint16_t*>(in);
      // Interleaved RGB: three channel pointers one sample apart with a stride of 3; the fourth is
      // null.
      src = ChannelRun{{in16, in16 + 1, in16 + 2, nullptr}, w, 3};
    } else {
      src = ChannelRun{{in, in + 1, in + 2, nullptr}, w, 3};
    }
    dst = ChannelRun{{out, out + 1, out + 2, nullptr}, w, 3};
    // A failing row ends the loop with its status; rows above it are already written.
    const int status = CCHandleEvaluate(cc, w, &src, &dst);
    if (status) return status;
    PreviewClipDisplay(pars, out, w);
  }
  // The mask is painted only on the unzoomed view, whose coordinates match the mask.
  if (pars->showSampleMask && !pars->zoomedIn)
    PaintSampleMask(pars, static_cast<uint8_t*>(pixels.out), pixels.outRowBytes);
  return kOk;
}

// The frame and the surround are drawn under the clip, and drawing ends before rendering. The
// pixels then go to the host's display call, which writes outside the toolkit's drawing.
void PreviewDraw(UiWindow dialog, int item) {
  EditRun* run = EditRunOf(dialog);
  UiRect r;
  if (!run || Ui_Item_Rect_Get(dialog, item < 0 ? -item : item, &r) != kOk) return;
  TintbayPars* pars = run->pars;
  if (Ui_Draw_Begin(dialog) != kOk) return;
  // The curve panel over the preview stays as it is drawn.
  UiRegion* clip = PreviewClipRegion(run, r);
  if (clip) Ui_Draw_SetClip(dialog, clip, nullptr);
  // Removes the clip before ending, so later drawing is not clipped. The region itself is freed
  // separately at each exit.
  const auto endDrawing = [&] {
    if (clip) Ui_Draw_SetClip(dialog, nullptr, nullptr);
    Ui_Draw_End(dialog);
  };
  if (!pars->previewValid) {
    Ui_Draw_EraseRect(dialog, &r);
    endDrawing();
    Ui_Region_Free(clip);
    return;
  }
  const UiRect img = PreviewImageRect(pars, r);
  UiRect frame = img;
  Ui_Rect_Inset(&frame, -1, -1);
  Ui_Draw_EraseOutside(dialog, &r, &frame);
  Ui_Draw_FrameRect(dialog, &frame, &kFrameColour);
  endDrawing();

  bool sharpen = false, noise = false;
  int status = kOk;
  // When sharpen or noise previews are due, they replace the plain transform. The busy cursor is
  // shown only for noise.
  if (PreviewSharpenNoiseDue(pars, *run->host->prefs, &sharpen, &noise)) {
    if (noise) Ui_Cursor_Set(run->state, 1);
    const EditPixels pixels = run->host->pixels();
    status = PreviewRenderSharpenNoise(pars, pixels, sharpen, noise);
    if (noise) Ui_Cursor_Set(run->state, 0);
    if (!status && pars->showSampleMask && !pars->zoomedIn && pixels.out)
      PaintSampleMask(pars, static_cast<uint8_t*>(pixels.out), pixels.outRowBytes);
  } else {
    status = PreviewTransformRows(pars, run->host->pixels());
  }
  // A sample-mask request lasts one redraw and is cleared whether rendering succeeded or not.
  pars->showSampleMask = 0;
  if (status) {
    // No transform to show the image through: an empty frame, not a stale view.
    if (Ui_Draw_Begin(dialog) == kOk) {
      if (clip) Ui_Draw_SetClip(dialog, clip, nullptr);
      Ui_Draw_EraseRect(dialog, &img);
      endDrawing();
    }
  } else if (run->host->display && pars->previewImage) {
    ShowPixels(run, img);
    SampleMarksToggleAll(run);
  }
  Ui_Region_Free(clip);
}

// Only invalidates the item; PreviewDraw runs when the toolkit redraws it.
void PreviewRedraw(EditRun* run) { Ui_Item_Invalidate(run->dialog, kItemPreview); }

int PreviewZoomTo(EditRun* run, int imageV, int imageH) {
  TintbayPars* pars = run->pars;
  if (!pars->canZoom || !run->host->zoomIn || pars->reducedWidth <= 0) return kErrParam;
  // The click is scaled from reduced-image to filter coordinates and rounded: with filterWidth
  // 3000 and reducedWidth 600, c is 5 and point 100 becomes 500.
  const double c = double(pars->filterWidth) / double(pars->reducedWidth);
  Ui_Cursor_Set(run->state, 1);
  const int status = run->host->zoomIn(pars, int(imageV * c + 0.5), int(imageH * c + 0.5));
  Ui_Cursor_Set(run->state, 0);
  // If the host ended, the dialog is already closed, so the view is left alone.
  if (PreviewHostEnded(run)) return status;
  AfterViewChange(run);
  return status;
}

int PreviewZoomBack(EditRun* run) {
  TintbayPars* pars = run->pars;
  if (!pars->canZoom || !run->host->zoomOut) return kErrParam;
  Ui_Cursor_Set(run->state, 1);
  const int status = run->host->zoomOut(pars);
  Ui_Cursor_Set(run->state, 0);
  if (PreviewHostEnded(run)) return status;
  AfterViewChange(run);
  return status;
}

// phase 0 is the press, 1 a drag step, and any other value the release. A sample being dragged
// takes every drag and release.
uint8_t PreviewTrack(EditRun* run, int phase) {
  TintbayPars* pars = run->pars;
  UiDlgInfo* info = nullptr;
  if (!pars->previewValid || Ui_Dlg_Info_Get(run->dialog, &info) != kOk) return 0;
  int h = 0, v = 0;
  const bool inside = PreviewImagePoint(run, info->mouseH, info->mouseV, &h, &v);
  const bool zoomClick = pars->canZoom && info->alt;
  if (phase != 0 && run->dragSample >= 0) {
    const uint8_t result = SamplesTrack(run, phase, info->mouseH, info->mouseV);
    if (phase == 2) Ui_Cursor_Set(run->state, PreviewCursorAt(run, info->mouseH, info->mouseV));
    return result;
  }
  switch (phase) {
    case 0:
      // A control-press on a zoomed view starts panning from the pointer position and zoom centre
      // at that moment.
      if (pars->zoomedIn && info->control) {
        pars->panning = 1;
        run->panStartH = info->mouseH;
        run->panStartV = info->mouseV;
        run->panCentreH = pars->zoomCentreH;
        run->panCentreV = pars->zoomCentreV;
        Ui_Cursor_Set(run->state, kCursorHand);
        return 1;
      }
      // A shift-press that is not a zoom click starts sample tracking.
      if (info->shift && !zoomClick) return SamplesTrack(run, 0, info->mouseH, info->mouseV);
      // Alt-clicks zoom on release; other clicks belong to the tool there,
      // whose dropper shows it is held.
      if (inside && !zoomClick)
        Ui_Cursor_Set(run->state, PreviewCursorAt(run, info->mouseH, info->mouseV, true));
      return 1;
    case 1:
      if (pars->panning && run->host->zoomIn) {
        // Re-zooms at the centre moved against the pointer's travel: dragging 20 pixels right
        // moves the centre 20 pixels left. The host's status is not checked here.
        run->host->zoomIn(pars, run->panCentreV + (run->panStartV - info->mouseV),
                          run->panCentreH + (run->panStartH - info->mouseH));
        if (PreviewHostEnded(run)) return 1;
        SamplesKeepInside(pars);
        PreviewRedraw(run);
      }
      return 1;
    default:
      // Releasing a pan only ends it and redraws.
      if (pars->panning) {
        pars->panning = 0;
        PreviewRedraw(run);
        return 1;
      }
      // An alt-click acts on release and only inside the image: it zooms out when zoomed in,
      // otherwise to the clicked point.
      if (zoomClick) {
        if (!inside) return 1;
        if (pars->zoomedIn)
          PreviewZoomBack(run);
        else
          PreviewZoomTo(run, v, h);
        return 1;
      }
      // Any other release inside the image goes to the current tool's panel; the cursor is then
      // reset to its unpressed form.
      if (inside) PanelsPreviewClick(run, v, h);
      Ui_Cursor_Set(run->state, PreviewCursorAt(run, info->mouseH, info->mouseV));
      return 1;
  }
}

// Checks in order: panel cross unless alt is held, arrow outside the image, zoom cursors, hand,
// shift cross, then the current tool's cursor.
int PreviewCursorAt(EditRun* run, int h, int v, bool buttonDown) {
  TintbayPars* pars = run->pars;
  UiDlgInfo* info = nullptr;
  if (Ui_Dlg_Info_Get(run->dialog, &info) != kOk) return kCursorArrow;
  const bool alt = info->alt, control = info->control, shift = info->shift;
  const int size = CursorSize(pars);
  UiRect panel;
  if (!alt && CurvePanelOver(run, &panel) && Ui_Rect_PtIn(&panel, h, v)) return kCursorCross;
  int ih = 0, iv = 0;
  if (!PreviewImagePoint(run, h, v, &ih, &iv)) return kCursorArrow;
  if (pars->canZoom && alt) return pars->zoomedIn ? kCursorZoomOut : kCursorZoomIn;
  if (pars->zoomedIn && (pars->panning || control)) return kCursorHand;
  if (shift) return kCursorCross + size;
  switch (pars->currentTool) {
    case kToolPoints:
      return PointsDropper(run, ih, iv, buttonDown);
    case kToolHue:
      return (buttonDown ? kCursorHollowDropperDown : kCursorHollowDropper) + size;
    case kToolBalance:
      // The balance tool shows the cross instead of the grey dropper only when the neutral menu is
      // shown and balanceMode is 2.
      if (!(pars->showNeutralMenu && pars->balanceMode == 2))
        return (buttonDown ? kCursorGreyDropperDown : kCursorGreyDropper) + size;
      return kCursorCross + size;
    default:
      return kCursorCross + size;
  }
}
