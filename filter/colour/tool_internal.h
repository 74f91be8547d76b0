// Internal pieces of the correction tools shared between their files.
#pragma once

#include "filter/colour/colour_plugin.h"

void BuildShadowCurve(float shadow, float curve[kCurveSize]);
void BuildHighlightCurve(float highlight, float curve[kCurveSize]);
// Fills empty bins (ends at 0 and 1, the rest interpolated) and fits one
// increasing polynomial curve per channel through (mean, target).
void FitBinCurves(float mean[kLumaBins][3], float target[kLumaBins][3], bool present[kLumaBins],
                  float curves[3][kCurveSize]);
void BalanceTargetColour(const EditPars* p, float luma, float target[3]);
void RefreshToneCurves(EditPars* p);
void RefreshShadowHighlight(EditPars* p);
// The hue-selective edit on (hue in degrees, relative saturation, luma).
void HueSelectiveEdit(const EditPars* p, float hsy[3]);
// Reads pixel (x, y) of an image as 0..1 per channel.
void ReadToolPixel(const ToolImage* image, int32_t x, int32_t y, float rgb[3]);
