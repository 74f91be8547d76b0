// Sampling by clicking the image: a region of similar colour grows from the
// clicked pixel and its colours go into luminance bins, either the colour
// balance's neutral samples or the samples of one hue handle.
#include <climits>
#include <cmath>

#include "filter/colour/colour_internal.h"
#include "filter/colour/tool_internal.h"

namespace {

// Fixed capacity of the pending-pixel stack.
constexpr int kStackSize = 16384;
// Colour components are 0..1, so one channel differing by 16/255 alone already reaches this
// squared distance.
constexpr float kStepLimit = 0.003936947327950788f;  // (16/255)^2
constexpr float kSeedLimit = 0.007443291041906958f;  // (22/255)^2
// Bins whose mean colour has less chroma than this give no hue in MeanHue.
constexpr float kMinHueChroma = 0.075f;

// A pixel still to be visited, carrying the accepted colour it was reached from.
struct Pending {
  float colour[3];
  int32_t x, y;
  int32_t dir;  // direction of travel: 0 right, 1 down, 2 left, 3 up
};
// Indexed by dir. (dir+1)&3 turns right and (dir+3)&3 turns left.
constexpr int kDx[4] = {1, 0, -1, 0};
constexpr int kDy[4] = {0, 1, 0, -1};

// Uses the same size limits as SampleRegionCreate, so a region can always be made for an accepted
// image.
bool ImageValid(const ToolImage* im) {
  if (!im || im->width < 1 || im->height < 1 || im->width > 32766 || im->height > 32766) return false;
  if (im->depth != 8 && im->depth != 16) return false;
  for (const ToolImagePlane& plane : im->plane)
    if (!plane.base) return false;
  return true;
}

float Dist2(const float a[3], const float b[3]) {
  float s = 0.0f;
  for (int i = 0; i < 3; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
  return s;
}

// Bits run from the most significant bit down: x=10 sets 0x20 in byte 1. The empty-region
// sentinels make the first mark set all four bounds.
void Mark(SampleRegion* r, int32_t x, int32_t y) {
  r->bits[size_t(y) * size_t(r->rowBytes) + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
  if (x < r->left) r->left = x;
  if (x > r->right) r->right = x;
  if (y < r->top) r->top = y;
  if (y > r->bottom) r->bottom = y;
}

void AddToBin(LumaBin* bins, const float c[3]) {
  LumaBin& bin = bins[LumaBinIndex(Luma(c))];
  for (int i = 0; i < 3; ++i) bin.sum[i] += c[i];
  // The count saturates while the sums keep growing.
  if (bin.count < INT32_MAX) ++bin.count;
}

// Grows the region from (x, y) into bins; colours are read through the tools
// of mask. The record must have been validated.
int GrowRegion(EditPars* p, uint32_t mask, const ToolImage* im, int32_t x, int32_t y, SampleRegion* region,
               LumaBin* bins) {
  // Depth-first growth. Each accepted pixel pushes its left, right and straight-ahead neighbours,
  // never the one it came from; straight ahead is pushed last, so it is visited first.
  GuardedArray<Pending> stack(kStackSize);
  if (!stack) return kErrMemory;
  auto colourAt = [&](int32_t px, int32_t py, float c[3]) {
    float raw[3];
    ReadToolPixel(im, px, py, raw);
    ApplyCorrectionValidated(p, mask, raw, c);
  };
  float seed[3];
  colourAt(x, y, seed);
  Mark(region, x, y);
  AddToBin(bins, seed);
  int top = 0;
  auto push = [&](const float c[3], int32_t px, int32_t py, int32_t dir) {
    if (top >= kStackSize) return;  // a full stack makes the region smaller
    Pending& e = stack[size_t(top++)];
    std::memcpy(e.colour, c, sizeof e.colour);
    e.x = px;
    e.y = py;
    e.dir = dir;
  };
  for (int d = 0; d < 4; ++d) push(seed, x + kDx[d], y + kDy[d], d);
  while (top > 0) {
    const Pending e = stack[size_t(--top)];
    // Pushes do no bounds checks, so off-image entries are dropped here.
    if (e.x < 0 || e.y < 0 || e.x >= im->width || e.y >= im->height) continue;
    if (SampleRegionTest(region, e.x, e.y)) continue;
    float c[3];
    colourAt(e.x, e.y, c);
    // Both tests must pass: close to the pixel it came from and close to the seed. A rejected
    // pixel stays unmarked and may still be accepted later from another neighbour.
    if (Dist2(c, e.colour) > kStepLimit || Dist2(c, seed) > kSeedLimit) continue;
    Mark(region, e.x, e.y);
    AddToBin(bins, c);
    const int32_t left = (e.dir + 3) & 3, right = (e.dir + 1) & 3;
    push(c, e.x + kDx[left], e.y + kDy[left], left);
    push(c, e.x + kDx[right], e.y + kDy[right], right);
    push(c, e.x + kDx[e.dir], e.y + kDy[e.dir], e.dir);
  }
  return kOk;
}

// Common start of both samplings: checks, and the region to grow into
// (the caller's, cleared, or a temporary one).
int PrepareSampling(EditPars* p, const ToolImage* im, int32_t x, int32_t y, SampleRegion* given,
                    SampleRegion* temp, SampleRegion** use) {
  // The record is validated and its derived data updated here, which GrowRegion requires. A
  // caller's region is cleared to the empty sentinels; otherwise temp is created and *use points
  // at it even when creation fails.
  if (!p || !ImageValid(im) || x < 0 || y < 0 || x >= im->width || y >= im->height) return kErrParam;
  if (EditParsValidate(p) != 0 || EditParsUpdateDerived(p) != 0) return kErrParam;
  if (given) {
    if (!given->bits || given->width != im->width || given->height != im->height) return kErrParam;
    std::memset(given->bits, 0, size_t(given->rowBytes) * size_t(given->height));
    given->left = given->width + 1;
    given->right = -1;
    given->top = given->height + 1;
    given->bottom = -1;
    *use = given;
    return kOk;
  }
  int status = SampleRegionCreate(temp, im->width, im->height);
  *use = temp;
  return status;
}

// Count-weighted circular mean of the model-1 hues (degrees) of the bins'
// mean colours, relative to the first bin with enough chroma. Bins below
// that chroma are cleared when clearWeak is set. False when none qualifies.
bool MeanHue(LumaBin* bins, bool clearWeak, float* mean) {
  // Hues are taken as offsets from the first qualifying hue so they average without wrapping. E.g.
  // hue 10 with count 1 and hue 40 with count 3: ref 10, sum 0+90 over weight 4, mean 32.5.
  bool haveRef = false;
  float ref = 0.0f;
  double sum = 0.0, weight = 0.0;
  for (int i = 0; i < kLumaBins; ++i) {
    LumaBin& bin = bins[i];
    if (bin.count <= 0) continue;
    float m[3], hcl[3];
    for (int c = 0; c < 3; ++c) m[c] = bin.sum[c] / float(bin.count);
    CmRgbToHsx(m, 1, hcl);
    if (hcl[1] < kMinHueChroma) {
      // Clearing weak bins keeps them from being merged into a handle's samples.
      if (clearWeak) bin = LumaBin{{0, 0, 0}, 0};
      continue;
    }
    const float h = hcl[0] * 360.0f;
    if (!haveRef) {
      ref = h;
      haveRef = true;
    }
    sum += double(bin.count) * SignedDegrees(h - ref);
    weight += bin.count;
  }
  if (!haveRef) return false;
  *mean = WrapDegrees(ref + float(sum / weight));
  return true;
}

}  // namespace

void ReadToolPixel(const ToolImage* im, int32_t x, int32_t y, float rgb[3]) {
  for (int c = 0; c < 3; ++c) {
    const ToolImagePlane& plane = im->plane[c];
    // Row and column steps are byte offsets from the plane base. Pixel positions are not checked;
    // callers must keep them in range.
    const auto* at = static_cast<const unsigned char*>(plane.base) + ptrdiff_t(y) * plane.rowStep +
                     ptrdiff_t(x) * plane.colStep;
    if (im->depth == 8) {
      rgb[c] = float(*at) / 255.0f;
    } else {
      uint16_t v;
      // memcpy allows 16-bit samples at any alignment.
      std::memcpy(&v, at, sizeof v);
      rgb[c] = float(v) / 65535.0f;
    }
  }
}

int SampleRegionCreate(SampleRegion* r, int32_t width, int32_t height) {
  if (!r) return kErrParam;
  // Zeroing first leaves bits null if a check fails.
  std::memset(r, 0, sizeof *r);
  if (width < 1 || height < 1 || width > 32766 || height > 32766) return kErrParam;
  r->width = width;
  r->height = height;
  // Whole bytes per row: width 10 needs 2.
  r->rowBytes = (width + 7) / 8;
  const size_t bytes = size_t(r->rowBytes) * size_t(height);
  r->bits = static_cast<uint8_t*>(GuardedAlloc(bytes));
  if (!r->bits) return kErrMemory;
  std::memset(r->bits, 0, bytes);
  r->left = width + 1;
  r->right = -1;
  r->top = height + 1;
  r->bottom = -1;
  return kOk;
}

void SampleRegionFree(SampleRegion* r) {
  if (!r) return;
  r->bits = static_cast<uint8_t*>(GuardedFree(r->bits));
}

bool SampleRegionTest(const SampleRegion* r, int32_t x, int32_t y) {
  // Positions outside the region, or a region without bits, test as unmarked.
  if (!r || !r->bits || x < 0 || y < 0 || x >= r->width || y >= r->height) return false;
  return (r->bits[size_t(y) * size_t(r->rowBytes) + size_t(x >> 3)] & (0x80 >> (x & 7))) != 0;
}

int AddNeutralSample(EditPars* p, const ToolImage* im, int32_t x, int32_t y, SampleRegion* region) {
  SampleRegion temp{};
  SampleRegion* use = nullptr;
  int status = PrepareSampling(p, im, x, y, region, &temp, &use);
  if (status == 0) {
    // Grows straight into p->balBin, adding to any earlier neutral samples, so the balance tables
    // must be rebuilt.
    status = GrowRegion(p, kGroupLinear, im, x, y, use, p->balBin);
    p->balanceTablesValid = 0;
  }
  // Runs on every path; temp holds nothing when a caller's region was used.
  SampleRegionFree(&temp);
  CmScratchRelease();
  return status;
}

int AddHueSample(EditPars* p, const ToolImage* im, int* handle, int32_t x, int32_t y, SampleRegion* region) {
  // A handle of -1 means the handle whose base hue is nearest the sampled hue is chosen. On
  // success *handle receives that handle's index after re-sorting.
  if (!handle || *handle < -1 || *handle >= kHueEntries) return kErrParam;
  SampleRegion temp{};
  SampleRegion* use = nullptr;
  int status = PrepareSampling(p, im, x, y, region, &temp, &use);
  // Local bins let the sampled hue be checked before anything is merged into a handle.
  LumaBin bins[kLumaBins] = {};
  float mean = 0.0f;
  if (status == 0) status = GrowRegion(p, kToolMaskTone, im, x, y, use, bins);
  // A region with no bin of enough chroma fails with kErrParam, and the handles stay unchanged.
  if (status == 0 && !MeanHue(bins, true, &mean)) status = kErrParam;
  if (status == 0) {
    int target = *handle;
    if (target < 0) {
      // Larger than any hue distance, so some handle is always picked.
      float best = 1000.0f;
      for (int i = 0; i < kHueEntries; ++i) {
        const float d = std::fabs(SignedDegrees(p->hue[i].baseHue - mean));
        if (d < best) {
          best = d;
          target = i;
        }
      }
    }
    HueEntry& entry = p->hue[target];
    for (int b = 0; b < kLumaBins; ++b) {
      for (int c = 0; c < 3; ++c) entry.hueBin[b].sum[c] += bins[b].sum[c];
      // Added in 64 bits and clamped, so large counts cannot wrap.
      const int64_t count = int64_t(entry.hueBin[b].count) + bins[b].count;
      entry.hueBin[b].count = count > INT32_MAX ? INT32_MAX : int32_t(count);
    }
    // The base hue is recomputed from all accumulated samples of the handle, not only this
    // region's; it is left as it was if none qualifies.
    float all = entry.baseHue;
    if (MeanHue(entry.hueBin, false, &all)) entry.baseHue = all;
    *handle = MaintainHueHandles(p, entry.hueId);
  }
  SampleRegionFree(&temp);
  CmScratchRelease();
  return status;
}
