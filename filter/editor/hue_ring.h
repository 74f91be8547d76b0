// The hue tool's ring: where the six entries' markers sit, which one a point
// hits, how far a marker may move between its neighbours, and its drawing.
// Angles are degrees, 0 pointing right and growing counter-clockwise.
#pragma once

#include "filter/editor/tintbay_pars.h"

float HueWrap(float degrees);    // into [0, 360)
float HueSigned(float degrees);  // into (-180, 180]
float HueTargetOf(const HueEntry& e);  // baseHue + hueShift, wrapped

// angle held on the arc from prev + 5 forward to next - 5 (the least gap the
// hue model keeps between handles); `current` when the neighbours leave no room.
float HueClampBetween(float angle, float prev, float next, float current);

// The ring's centre: the centre of its user item.
bool HueRingCentre(UiWindow dialog, int item, int* cx, int* cy);
// The angle of (h, v) seen from the centre.
float HueRingAngle(int cx, int cy, int h, int v);
// The entry whose marker (h, v) hits, the nearest when several do, and
// whether it is an outer (target) marker; -1 for none or off the ring.
int HueRingHit(const EditPars& ep, int cx, int cy, int h, int v, bool* outer);

// The ring picture with every entry's two markers, the selected entry's on
// top and highlighted, on the panel's background.
void HueRingDraw(UiWindow dialog, int item, const EditPars& ep, int selected, const UiColor& background);

// The display colour of a hue; `light` for the paler shade of the inner band.
UiColor HueDisplayColour(float degrees, bool light);
