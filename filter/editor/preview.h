// The preview item: the visible image (reduced or 1:1) transformed through
// BeforeCC or AfterCC into the host's output buffer and shown with the
// host's displayPixels, zoom and pan, and the cursor over it.
#pragma once

#include "filter/editor/edit_items.h"

// Where the shown image sits: centred in the item inset by 1 pixel.
UiRect PreviewImageRect(const TintbayPars* pars, const UiRect& item);

// The host ended the run (cancelled, out of memory): so does the dialog,
// closed with Cancel. True when it did.
bool PreviewHostEnded(EditRun* run);

// Fetches the reduced image and prepares the pixel map; previewValid follows.
int PreviewLoad(EditRun* run);
// After the window changed size: the reduced image read again at the
// preview item's new size (the 1:1 view kept where it was, the samples
// moved with the image), then drawn. Nothing when the size is the same.
int PreviewFollowSize(EditRun* run);

// Transforms the shown rows from the host's input buffer into its output
// buffer (8 bits, 3 bytes a pixel, outRowBytes apart), with the blue sample
// area when asked. A missing transform leaves the buffer as it is.
int PreviewTransformRows(TintbayPars* pars, const EditPixels& pixels);

// Whether the view gets sharpening or noise reduction: the corrected image
// at 1:1 with the preview preferences and the parameters asking for it.
bool PreviewSharpenNoiseDue(const TintbayPars* pars, const PrefsRecord& prefs, bool* sharpen, bool* noise);
// The shown rows through AfterCC and the filtering pass's sharpening and
// noise stages into the host's output buffer. Failures are reported.
int PreviewRenderSharpenNoise(TintbayPars* pars, const EditPixels& pixels, bool sharpen, bool noise);

// Draw proc of item 4.
void PreviewDraw(UiWindow dialog, int item);
void PreviewRedraw(EditRun* run);

// Mouse on item 4 (phases 0 down, 1 move, 2 up); 1 while tracking.
uint8_t PreviewTrack(EditRun* run, int phase);
// Zoom to 1:1 around an image point of the reduced view, or back.
int PreviewZoomTo(EditRun* run, int imageV, int imageH);
int PreviewZoomBack(EditRun* run);

// Cursor for the pointer at (h, v) of the dialog; the resource id (0 arrow).
// buttonDown: the variant shown while the tool's click is held.
int PreviewCursorAt(EditRun* run, int h, int v, bool buttonDown = false);

// The image pixel under (h, v) of the dialog; false outside the shown image.
bool PreviewImagePoint(EditRun* run, int h, int v, int* imageH, int* imageV);
// Where the preview may draw inside `area`: all of it, or, while tool 2's
// curve panel lies over the preview, the area less the panel. The caller
// frees it; null only when no region could be had.
UiRegion* PreviewClipRegion(EditRun* run, const UiRect& area);

// The clipping display on rows of 8-bit RGB: with white clipping every value
// below 255 becomes 0, else with black clipping every value above 0 becomes 255.
void PreviewClipDisplay(const TintbayPars* pars, uint8_t* row, int width);
