// Colour samples of the shown preview image: the mean of the sample square
// under a point, and that mean through the correction chain the way the
// readout and the tools need it.
#pragma once

#include "filter/editor/edit_host.h"

struct PointSample {
  float mean[3];    // the square's mean, 0..1
  float ahead[3];   // through the groups ahead of the current tool
  float all[3];     // through every group
  float upTo[3];    // through the groups up to the current tool
  float before[3];  // what the readout shows before: mean or ahead
  float after[3];   // and after: all or upTo
};

// The shown image (the host's input buffer) as a tool image.
bool PreviewShownImage(const TintbayPars* pars, const EditPixels& pixels, ToolImage* image);

// Samples the square of 2 * sampleSize + 1 pixels around (v, h) of the shown
// image, its centre held inside the image. A failure is reported.
int PreviewSamplePoint(TintbayPars* pars, const EditPixels& pixels, int v, int h, PointSample* out);

// With the sample area shown, marks the region a neutral click or a hue
// pick grew, for the next preview of the reduced image to paint blue.
void PreviewMarkSampledRegion(TintbayPars* pars, const SampleRegion& region);

// The brightness (B of HSB) of a colour, 0..1: the lightness the black and
// white point eyedropper reads.
float SampleLightness(const float rgb[3]);
