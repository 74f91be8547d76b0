// Geometry and drawing of the hue tool's ring.
#include "filter/editor/hue_ring.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRingPicture = 1005;
constexpr int kRingHalf = 75;  // the picture is 151 pixels square
// Inner markers sit at the base hue on radius 39, outer ones at the target hue on radius 69.
constexpr int kInnerRadius = 39, kOuterRadius = 69;
// Markers are 13 pixels square; the slack lets a click up to 9 pixels off a marker's centre on
// each axis still hit it.
constexpr int kMarkerHalf = 6, kMarkerSlack = 3;
// Squared distances: the ring answers clicks from 30 to 78 pixels out, split at 54, midway between
// the two radii.
constexpr int kRingMinSq = 900, kRingMaxSq = 6084, kRingSplitSq = 2916;
constexpr float kNeighbourGap = 5.0f;

// y is subtracted because screen v grows downward while angles grow counter-clockwise; 90 degrees
// at radius 39 from (75, 75) gives (75, 36).
void MarkerCentre(int cx, int cy, float degrees, int radius, int* mx, int* my) {
  const double a = degrees * M_PI / 180.0;
  *mx = cx + int(std::lround(radius * std::cos(a)));
  *my = cy - int(std::lround(radius * std::sin(a)));
}

void DrawMarker(UiWindow dialog, int cx, int cy, float degrees, int radius, bool selected) {
  int mx = 0, my = 0;
  MarkerCentre(cx, cy, degrees, radius, &mx, &my);
  UiRect r{int16_t(my - kMarkerHalf), int16_t(mx - kMarkerHalf), int16_t(my + kMarkerHalf),
           int16_t(mx + kMarkerHalf)};
  const UiColor fill = HueDisplayColour(degrees, radius == kInnerRadius);
  static const UiColor kBlack{0, 0, 0}, kWhite{65535, 65535, 65535}, kGrey{24576, 24576, 24576};
  Ui_Draw_FillRect(dialog, &r, &fill);
  Ui_Draw_FrameRect(dialog, &r, selected ? &kBlack : &kGrey);
  Ui_Rect_Inset(&r, 1, 1);
  Ui_Draw_FrameRect(dialog, &r, selected ? &kWhite : &fill);
}

}  // namespace

// fmod keeps the sign, so negatives are lifted by 360. A tiny negative can round to exactly
// 360.0f, which the last test turns into 0.
float HueWrap(float d) {
  d = std::fmod(d, 360.0f);
  if (d < 0) d += 360.0f;
  return d >= 360.0f ? 0.0f : d;
}
float HueSigned(float d) {
  d = HueWrap(d);
  return d > 180.0f ? d - 360.0f : d;
}
float HueTargetOf(const HueEntry& e) { return HueWrap(e.baseHue + e.hueShift); }

// With prev 350 and next 20, room is 30, lo is 355 and span is 20. Angle 10 (off 15) is kept, 40
// goes to the nearer end 15, and 300 goes to 355. A room of 10 or less, including equal
// neighbours, returns current.
float HueClampBetween(float angle, float prev, float next, float current) {
  const float room = HueWrap(next - prev);
  if (room <= 2 * kNeighbourGap) return current;
  const float lo = HueWrap(prev + kNeighbourGap), span = room - 2 * kNeighbourGap;
  const float off = HueWrap(angle - lo);
  if (off <= span) return HueWrap(lo + off);
  return off - span < 360.0f - off ? HueWrap(lo + span) : lo;
}

bool HueRingCentre(UiWindow dialog, int item, int* cx, int* cy) {
  UiRect r;
  if (Ui_Item_Rect_Get(dialog, item, &r) != kOk) return false;
  *cx = (r.left + r.right) / 2;
  *cy = (r.top + r.bottom) / 2;
  return true;
}

// cy - v flips the screen axis so the angle matches MarkerCentre.
float HueRingAngle(int cx, int cy, int h, int v) {
  return HueWrap(float(std::atan2(double(cy - v), double(h - cx)) * 180.0 / M_PI));
}

// The band decides inner or outer from distance alone, so *outer is set even when no marker is
// hit. It is left unwritten off the ring. On equal distances the lower index wins.
int HueRingHit(const EditPars& ep, int cx, int cy, int h, int v, bool* outer) {
  const int dx = h - cx, dy = v - cy, d2 = dx * dx + dy * dy;
  if (d2 < kRingMinSq || d2 > kRingMaxSq) return -1;
  *outer = d2 > kRingSplitSq;
  int best = -1, bestD2 = 0;
  for (int i = 0; i < kHueEntries; ++i) {
    int mx = 0, my = 0;
    MarkerCentre(cx, cy, *outer ? HueTargetOf(ep.hue[i]) : ep.hue[i].baseHue, *outer ? kOuterRadius : kInnerRadius, &mx,
                 &my);
    if (std::abs(h - mx) > kMarkerHalf + kMarkerSlack || std::abs(v - my) > kMarkerHalf + kMarkerSlack) continue;
    const int md2 = (h - mx) * (h - mx) + (v - my) * (v - my);
    if (best < 0 || md2 < bestD2) {
      best = i;
      bestD2 = md2;
    }
  }
  return best;
}

void HueRingDraw(UiWindow dialog, int item, const EditPars& ep, int selected, const UiColor& background) {
  int cx = 0, cy = 0;
  UiRect r;
  if (!HueRingCentre(dialog, item, &cx, &cy) || Ui_Item_Rect_Get(dialog, item, &r) != kOk ||
      Ui_Draw_Begin(dialog) != kOk)
    return;
  // Keeps an out-of-range selection from indexing past the entries.
  selected = std::clamp(selected, 0, kHueEntries - 1);
  Ui_Draw_FillRect(dialog, &r, &background);
  // A 151-pixel square centred on the item, with right and bottom exclusive.
  UiRect ring{int16_t(cy - kRingHalf), int16_t(cx - kRingHalf), int16_t(cy + kRingHalf + 1),
              int16_t(cx + kRingHalf + 1)};
  Ui_Draw_Picture(dialog, kRingPicture, &ring, kUiAlignCenter, 1);
  // Starts just after the selected entry and ends with it, so its markers are drawn last and sit
  // on top.
  for (int k = 1; k <= kHueEntries; ++k) {
    const int i = (selected + k) % kHueEntries;
    DrawMarker(dialog, cx, cy, ep.hue[i].baseHue, kInnerRadius, i == selected);
    DrawMarker(dialog, cx, cy, HueTargetOf(ep.hue[i]), kOuterRadius, i == selected);
  }
  Ui_Draw_End(dialog);
}

// HSV to RGB in 60-degree sectors. For example, 120 degrees unlit gives sector 2 with f = 0, so
// (0, 0.9, 0), which scales to (0, 58982, 0).
UiColor HueDisplayColour(float degrees, bool light) {
  const float h = HueWrap(degrees) / 60.0f;
  const int sector = int(h) % 6;
  const float f = h - std::floor(h);
  const float s = light ? 0.45f : 1.0f, v = light ? 0.95f : 0.9f;
  const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  float rgb[3];
  switch (sector) {
    case 0: rgb[0] = v, rgb[1] = t, rgb[2] = p; break;
    case 1: rgb[0] = q, rgb[1] = v, rgb[2] = p; break;
    case 2: rgb[0] = p, rgb[1] = v, rgb[2] = t; break;
    case 3: rgb[0] = p, rgb[1] = q, rgb[2] = v; break;
    case 4: rgb[0] = t, rgb[1] = p, rgb[2] = v; break;
    default: rgb[0] = v, rgb[1] = p, rgb[2] = q; break;
  }
  auto c = [](float x) { return uint16_t(std::lround(std::clamp(double(x), 0.0, 1.0) * 65535.0)); };
  return UiColor{c(rgb[0]), c(rgb[1]), c(rgb[2])};
}
