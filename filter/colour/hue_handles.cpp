// Upkeep of the six hue handles after one of them moved: sorted by base hue,
// at least 5 degrees apart, and their after-hues (base plus shift) kept in
// the same cyclic order and 5 degrees apart.
#include <cmath>

#include "filter/colour/colour_internal.h"

namespace {

constexpr float kMinGap = 5.0f;

float AfterHue(const HueEntry& e) { return WrapDegrees(e.baseHue + e.hueShift); }

bool AfterHuesOutOfOrder(const EditPars* p) {
  float total = 0.0f;
  for (int i = 0; i < kHueEntries; ++i)
    total += WrapDegrees(AfterHue(p->hue[(i + 1) % kHueEntries]) - AfterHue(p->hue[i]));
  return total >= 361.0f;
}

}  // namespace

int MaintainHueHandles(EditPars* p, int32_t movedHueId) {
  if (!p) return kErrParam;
  // Insertion sort keeps equal base hues in their order.
  for (int i = 1; i < kHueEntries; ++i)
    for (int j = i; j > 0 && p->hue[j].baseHue < p->hue[j - 1].baseHue; --j) std::swap(p->hue[j], p->hue[j - 1]);
  int m = -1;
  for (int i = 0; i < kHueEntries; ++i)
    if (p->hue[i].hueId == movedHueId) m = i;
  if (m < 0) return kErrParam;

  for (int k = 1; k < kHueEntries; ++k) {
    HueEntry& e = p->hue[(m + k) % kHueEntries];
    const HueEntry& pred = p->hue[(m + k - 1) % kHueEntries];
    if (std::fabs(SignedDegrees(e.baseHue - pred.baseHue)) < kMinGap) e.baseHue = WrapDegrees(pred.baseHue + kMinGap);
  }
  for (int k = 1; k < kHueEntries; ++k) {
    HueEntry& e = p->hue[(m - k + 2 * kHueEntries) % kHueEntries];
    const HueEntry& succ = p->hue[(m - k + 1 + 2 * kHueEntries) % kHueEntries];
    if (std::fabs(SignedDegrees(e.baseHue - succ.baseHue)) < kMinGap) e.baseHue = WrapDegrees(succ.baseHue - kMinGap);
  }

  HueEntry& moved = p->hue[m];
  moved.hueShift = SignedDegrees(moved.hueShift);
  while (AfterHuesOutOfOrder(p) && moved.hueShift != 0.0f) {
    if (std::fabs(moved.hueShift) <= 1.0f)
      moved.hueShift = 0.0f;
    else
      moved.hueShift -= moved.hueShift > 0.0f ? 1.0f : -1.0f;
  }

  for (int k = 0; k < 2 * kHueEntries; ++k) {
    const HueEntry& e = p->hue[(m + k) % kHueEntries];
    HueEntry& next = p->hue[(m + k + 1) % kHueEntries];
    const float gap = WrapDegrees(AfterHue(next) - AfterHue(e));
    if (gap < kMinGap) next.hueShift += kMinGap - gap;
  }
  return m;
}
