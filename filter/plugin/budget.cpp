// Memory budget. Fixed allowances for the transforms and the engine plus
// size-dependent ones for the preview, its masks and the row buffers; all
// in 32-bit unsigned arithmetic as the host's budget is.
#include "filter/plugin/budget.h"

#include <algorithm>

#include "filter/plugin/module_state.h"

namespace {

// Fixed allowance added to every buffer-space sum, whatever the image and preview size.
constexpr uint32_t kCeLibStackNeeds = 196608;
// Upper bound on the bytes of one strip's rows, rowSkip times inOutRow, however much the budget
// leaves.
constexpr uint32_t kMaxRowBytes = 0x1FFFFF;
// Sums saturate at this value, and a bufferSpace equal to it always counts as a failed fit.
constexpr uint32_t kLimit = 0x7FFFFFFF;

struct Needs {
  // Byte counts for each part of the need. cc, misc and inOutRow are set before the preview loop,
  // and the rest inside it.
  uint32_t cc, misc, inOutRow, inOutPrev = 0, mask2d = 0, zoom = 0, sharpenNoise = 0, bufferSpace = 0;
};

uint32_t CeilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// The reduction step of the host's sampling for a preview of pw x ph.
uint32_t f0Of(uint32_t w, uint32_t h, int pw, int ph) {
  // Uses the same factor as the fitting loop. For 3000 x 2000 in 400 x 300, f0 is max(8, 7) = 8
  // and the step is 4. An f0 of 1, 2 or 3 gives 1, and a non-positive preview side counts as 1.
  const uint32_t f0 = std::max(CeilDiv(w, uint32_t(std::max(pw, 1))), CeilDiv(h, uint32_t(std::max(ph, 1))));
  return f0 <= 1 ? 1 : f0 / 2;
}

void LogSizes(const Needs& n, uint32_t w, uint32_t h, int depth) {
  Ui_Debug_Logf(Diag(), "image: %d x %d, depth = %d", int(w), int(h), depth);
  Ui_Debug_Logf(Diag(),
                "ccNeeds = %ld, ceLibStackNeeds = %ld, mask2dNeeds = %ld, miscNeeds = %ld, zoomNeeds = %ld -> "
                "ulBufferSpace = %ld",
                long(n.cc), long(kCeLibStackNeeds), long(n.mask2d), long(n.misc), long(n.zoom), long(n.bufferSpace));
  Ui_Debug_Logf(Diag(), "inOutRowNeeds = %ld, inOutPrevNeeds = %ld", long(n.inOutRow), long(n.inOutPrev));
  Ui_Debug_Logf(Diag(), "sharpenNoiseNeeds = %ld (in ulBufferSpace)", long(n.sharpenNoise));
}

}  // namespace

// Until a step succeeds, *out holds noErr, the host's maxSpace, rowSkip 1 and a zero preview;
// every early return sets memFullErr.
void ComputeBudget(const BudgetInput& in, BudgetResult* out) {
  *out = BudgetResult{noErr, in.maxSpace, 0, 1, 0, 0, false};
  const uint32_t maxSpace = uint32_t(in.maxSpace);
  // Divides before multiplying so 75 % cannot overflow: 100,000,000 gives 75,000,000.
  uint32_t budget = (maxSpace / 4) * 3;
  Ui_Debug_Logf(Diag(), "available memory = %d, (75 percent = %ld)", in.maxSpace, long(budget));
  const bool deep = in.depth == 16;
  const Rect& fr = in.filterRect;
  // An empty or inverted filter rectangle gives a zero side rather than a wrapped one.
  const uint32_t w = uint32_t(std::max(fr.right - fr.left, 0));
  const uint32_t h = uint32_t(std::max(fr.bottom - fr.top, 0));
  Needs n;
  n.cc = deep ? 2752512 : 393216;
  n.misc = deep ? 1916828 : 1781996;
  // One input and one output row: 4 planes of 3000 16-bit samples need 4 * 3000 * 2 * 2 = 48,000
  // bytes.
  n.inOutRow = uint32_t(in.planes) * w * (deep ? 2 : 1) * 2;
  n.sharpenNoise = std::min(in.sharpenNoiseNeeds, kLimit);

  UiRect prev = in.maxPreview.right > in.maxPreview.left ? in.maxPreview : in.minPreview;
  const int minW = in.minPreview.right - in.minPreview.left;
  const int minH = in.minPreview.bottom - in.minPreview.top;
  // Each round shrinks the preview by one pixel on each side still above the minimum, until the
  // need fits or both sides reach the minimum.
  for (;;) {
    const uint32_t pw = uint32_t(std::max(prev.right - prev.left, 1));
    const uint32_t ph = uint32_t(std::max(prev.bottom - prev.top, 1));
    const uint32_t f0 = std::max(CeilDiv(w, pw), CeilDiv(h, ph));
    const uint32_t f = f0 <= 1 ? 1 : f0 / 2;
    out->canZoom = f0 > 1;
    const int32_t fi = int32_t(f);
    // Each edge is divided by the step on its own, and each reduced pixel costs 12 bytes at 16
    // bits or 6 at 8.
    n.inOutPrev = uint32_t((fr.right / fi - fr.left / fi) * (fr.bottom / fi - fr.top / fi)) * (deep ? 12 : 6);
    // One bit per preview pixel, with each row rounded up to whole bytes: 401 wide needs 51 bytes
    // a row.
    n.mask2d = ((pw + 7) / 8) * ph;
    n.zoom = pw * ph * 3;
    // In 64 bits: a huge preview must fail the fit, not wrap around it.
    const uint64_t space = uint64_t(n.mask2d) + n.cc + kCeLibStackNeeds + n.misc + n.zoom + n.sharpenNoise;
    n.bufferSpace = uint32_t(std::min<uint64_t>(space, kLimit));
    out->previewWidth = int(pw);
    out->previewHeight = int(ph);
    // The reduced preview and the row buffers are never counted together, only the larger of the
    // two.
    if (n.bufferSpace < kLimit && std::max(n.inOutPrev, n.inOutRow) + n.bufferSpace <= budget) break;
    if (int(pw) <= minW && int(ph) <= minH) {
      Ui_Debug_Logf(Diag(), "not enough memory: need %ld, have %ld",
                    long(std::max(n.inOutPrev, n.inOutRow) + n.bufferSpace), long(budget));
      LogSizes(n, w, h, in.depth);
      out->result = memFullErr;
      return;
    }
    if (int(pw) > minW) --prev.right;
    if (int(ph) > minH) --prev.bottom;
  }
  {
    // The fit counts in 32 bits as the host does; the fitted size is checked
    // once more in 64, so a reduced read whose size wrapped around cannot pass.
    const uint64_t fi = f0Of(w, h, out->previewWidth, out->previewHeight);
    const uint64_t prevBytes = uint64_t(fr.right / int64_t(fi) - fr.left / int64_t(fi)) *
                               uint64_t(fr.bottom / int64_t(fi) - fr.top / int64_t(fi)) * (deep ? 12 : 6);
    const uint64_t need = std::max<uint64_t>(prevBytes, n.inOutRow) + n.bufferSpace;
    if (need > budget) {
      Ui_Debug_Logf(Diag(), "Not enough memory: need %ld, have %ld", long(std::min<uint64_t>(need, INT64_MAX)),
                    long(budget));
      LogSizes(n, w, h, in.depth);
      out->result = memFullErr;
      return;
    }
  }
  out->bufferSpace = int32_t(n.bufferSpace);

  const uint32_t left = budget - n.bufferSpace;
  uint32_t k = 1;
  while (k + 1 <= h && (k + 1) * n.inOutRow < left && (k + 1) * n.inOutRow <= kMaxRowBytes) ++k;
  out->rowSkip = int16_t(std::min<uint32_t>(k, 0x7FFF));

  const uint32_t maxInOut = std::max(uint32_t(out->rowSkip) * n.inOutRow, n.inOutPrev);
  const uint32_t mostWeNeed = maxInOut + n.bufferSpace;
  LogSizes(n, w, h, in.depth);
  Ui_Debug_Logf(Diag(), "rowSkip = %d, maxInOutNeeds = %ld, mostWeNeed = %ld", out->rowSkip, long(maxInOut),
                long(mostWeNeed));
  // A small need asks the host for half of maxSpace. Otherwise the host is told the 75 % budget,
  // raised to mostWeNeed when that is larger, which must still fit within maxSpace and kLimit.
  if (mostWeNeed < maxSpace / 2) {
    out->maxSpace = int32_t(maxSpace / 2);
  } else {
    budget = std::max(budget, mostWeNeed);
    if (budget > kLimit || budget > maxSpace) {
      Ui_Debug_Logf(Diag(), "Not enough memory?: need %ld, have %ld", long(mostWeNeed), long(maxSpace));
      out->result = memFullErr;
      return;
    }
    out->maxSpace = int32_t(budget);
  }
}
