// Compiles an edit record into a circuit: curves when only the linear step
// and the colour balance are active on an 8-bit image, otherwise a 3-D grid
// whose nodes are placed where the response of each channel bends most.
#include <cmath>
#include <memory>

#include "filter/colour/circuit/circuit_internal.h"

namespace {

// Requested node count per channel for grid index 0..7. PlaceSamples can return fewer when it runs
// out of gaps to split or when quantised positions coincide.
constexpr int kGridSizes[8] = {7, 9, 11, 15, 17, 23, 27, 33};
// Largest miss, in 0..1 units, between the node polyline and the response that still counts as a
// fit. Once every miss is at or below it, node placement turns from seeking bends to splitting
// gaps.
constexpr float kPlacementTolerance = 0.005f;

struct Node {
  float x, y;
};

// Lets CircuitPtr free a partly built circuit on every early return of the builders; release()
// hands the circuit on only at success.
struct CircuitOwner {
  void operator()(ColorCircuit* cc) const { CCFree(cc); }
};
using CircuitPtr = std::unique_ptr<ColorCircuit, CircuitOwner>;

float Clip01(float x) {
  // The negated test sends NaN as well as negatives to 0.
  if (!(x > 0.0f)) return 0.0f;  // NaN too
  return x > 1.0f ? 1.0f : x;
}

// Clipping each result to 0..1 keeps Quantise within 0..full for every table entry.
void Correct(EditPars* editPars, uint32_t mask, float a, float b, float c, float out[3]) {
  const float in[3] = {a, b, c};
  ApplyCorrectionValidated(editPars, mask, in, out);
  for (int i = 0; i < 3; ++i) out[i] = Clip01(out[i]);
}

// Rounds half up: 0.5 at full 255 gives floor(128.0) = 128.
uint16_t Quantise(float x, int full) { return uint16_t(std::floor(double(x) * full + 0.5)); }

// A short node list kept sorted by position (no heap: it holds at most the
// largest grid size plus the clipping nodes).
struct NodeList {
  // The largest grid (33) plus the four seeded nodes (0, low clip end, high clip start, 1) is 37,
  // so 40 suffices; Insert silently drops a node once full.
  static constexpr int kCap = 40;
  Node node[kCap];
  int n = 0;
  void Insert(float x, float y) {
    if (n == kCap) return;
    // Insertion step: larger positions shift right, and a new node goes after any node with an
    // equal position.
    int i = n++;
    while (i > 0 && node[i - 1].x > x) node[i] = node[i - 1], --i;
    node[i] = {x, y};
  }
};

// Piecewise-linear value of the node list at x.
float Interpolate(const NodeList& list, float x, bool* ok) {
  // Copies the nodes into separate position and value arrays, the form CmTableInvert and
  // CmTableEval take.
  float pos[NodeList::kCap], val[NodeList::kCap];
  for (int i = 0; i < list.n; ++i) pos[i] = list.node[i].x, val[i] = list.node[i].y;
  // Finds the table parameter t at which the positions reach x, then reads the values at t; ok is
  // false when either call fails, and the caller skips that point.
  float t = 0.0f, y = 0.0f;
  *ok = CmTableInvert(x, pos, list.n, &t) == 0 && CmTableEval(t, val, list.n, &y) == 0;
  return y;
}

// Node positions of one channel in table units, from its grey response.
int PlaceSamples(const float* response, int requested, int full, uint16_t* samples) {
  NodeList nodes;
  nodes.Insert(0.0f, 0.0f);
  // A low clip: if the response is already 0 at index 1, k walks to the last index of the run of
  // zeros. For zeros through index 10, k ends at 10 and a node at 10/255 keeps the flat part
  // exact.
  if (response[1] == 0.0f) {
    int k = 1;
    while (k < 255 && response[k + 1] == 0.0f) ++k;
    nodes.Insert(float(k) / 255.0f, 0.0f);
  }
  // A high clip: for a run of 1s from index 240 upwards, k walks down to 240 and a node at 240/255
  // with value 1 is added.
  if (response[254] == 1.0f) {
    int k = 254;
    while (k > 0 && response[k - 1] == 1.0f) --k;
    nodes.Insert(float(k) / 255.0f, 1.0f);
  }
  // The last node takes the actual response at 255, which need not be 1.
  nodes.Insert(1.0f, response[255]);

  // Where the straight pieces miss the response most.
  while (nodes.n < requested) {
    // Starting at -1 lets any interpolated point, even one with zero error, set at; the tolerance
    // test then decides whether to stop.
    float worst = -1.0f;
    int at = -1;
    for (int j = 0; j < 256; ++j) {
      bool ok = false;
      const float y = Interpolate(nodes, float(j) / 255.0f, &ok);
      if (!ok) continue;
      const float err = std::fabs(y - response[j]);
      if (err > worst) worst = err, at = j;
    }
    // Stops when no point could be interpolated or the worst miss is within tolerance.
    if (at < 0 || !(worst > kPlacementTolerance)) break;
    nodes.Insert(float(at) / 255.0f, response[at]);
  }
  // Then split the widest gaps, leaving flat clipped ends alone.
  while (nodes.n < requested) {
    const Node* v = nodes.node;
    const int n = nodes.n;
    // first and last skip neighbouring nodes both at 0 on the left and both at 1 on the right, so
    // clipped flats get no extra nodes.
    int first = 0, last = n - 1;
    while (first + 1 < n && v[first + 1].y == 0.0f && v[first].y == 0.0f) ++first;
    while (last - 1 >= 0 && v[last - 1].y == 1.0f && v[last].y == 1.0f) --last;
    float widest = 0.0f;
    int gap = -1;
    // The strict comparison keeps the leftmost of equally wide gaps.
    for (int i = first; i < last; ++i)
      if (v[i + 1].x - v[i].x > widest) widest = v[i + 1].x - v[i].x, gap = i;
    // No gap of positive width remains, for instance when every span lies inside a clipped flat.
    if (gap < 0) break;
    // Midpoint rounded to the nearest 1/255 step: a gap from 0 to 32/255 gives j = floor(16 + 0.5)
    // = 16.
    const int j = int(std::floor((double(v[gap].x) + v[gap + 1].x) * 0.5 * 255.0 + 0.5));
    nodes.Insert(float(j) / 255.0f, response[j]);
  }

  int count = 0;
  for (int i = 0; i < nodes.n; ++i) {
    // Converts positions to table units: at precision 2, 128/255 becomes 128 × 257 = 32896.
    const uint16_t v = Quantise(nodes.node[i].x, full);
    // Since the nodes are sorted, dropping a position equal to the previous one leaves the list
    // strictly rising, as CCSetChanSamples asks.
    if (count > 0 && v == samples[count - 1]) continue;
    samples[count++] = v;
  }
  for (int i = 1; i < count; ++i)
    if (samples[i] == samples[i - 1] && !(i == count - 1 && samples[i] == full)) ++samples[i];
  for (int i = count - 2; i >= 0; --i)
    if (samples[i] == samples[i + 1] && !(i == 0 && samples[i] == 0)) --samples[i];
  return count;
}

// Builds an 8-bit curve circuit without a grid. The sample list is null because curve circuits
// only record the size. Each grey level j is corrected once and its three outputs are stored as
// entry j.
int BuildCurves(EditPars* editPars, uint32_t mask, ColorCircuit** out) {
  ColorCircuit* raw = nullptr;
  int status = CCInit(&raw, 3, 3, kCCSpaceRgb, kCCSpaceRgb, 0, 2, 1);
  if (status) return status;
  CircuitPtr cc(raw);
  for (int c = 0; c < 3; ++c)
    if ((status = CCSetChanSamples(cc.get(), c, 256, nullptr))) return status;
  for (int j = 0; j < 256; ++j) {
    const float g = float(j) / 255.0f;
    float rgb[3];
    Correct(editPars, mask, g, g, g, rgb);
    const uint16_t v[3] = {Quantise(rgb[0], 255), Quantise(rgb[1], 255), Quantise(rgb[2], 255)};
    if ((status = CCSetDataTableValue(cc.get(), j, v))) return status;
  }
  *out = cc.release();
  return kOk;
}

// Samples the grey response 256 times per channel, places each channel's nodes where that response
// bends, then corrects every node of the grid.
int BuildGrid(EditPars* editPars, uint32_t mask, int gridIndex, int precision, ColorCircuit** out) {
  ColorCircuit* raw = nullptr;
  int status = CCInit(&raw, 3, 3, kCCSpaceRgb, kCCSpaceRgb, 1, 2, precision);
  if (status) return status;
  CircuitPtr cc(raw);
  const int full = CCFullScale(precision);
  float response[3][256];
  for (int j = 0; j < 256; ++j) {
    const float g = float(j) / 255.0f;
    float rgb[3];
    Correct(editPars, mask, g, g, g, rgb);
    for (int c = 0; c < 3; ++c) response[c][j] = rgb[c];
  }
  uint16_t samples[3][kCCMaxSamples];
  int n[3];
  for (int c = 0; c < 3; ++c) {
    n[c] = PlaceSamples(response[c], kGridSizes[gridIndex], full, samples[c]);
    if ((status = CCSetChanSamples(cc.get(), c, n[c], samples[c]))) return status;
  }
  // Channel 0 varies fastest: with 17 nodes per channel there are 4913 entries, and node (i, j, k)
  // is entry i + 17 j + 289 k.
  const float f = float(full);
  long index = 0;
  for (int k = 0; k < n[2]; ++k)
    for (int j = 0; j < n[1]; ++j)
      for (int i = 0; i < n[0]; ++i) {
        float rgb[3];
        // Dividing sample positions by full hands the correction inputs in 0..1 whatever the
        // precision.
        Correct(editPars, mask, samples[0][i] / f, samples[1][j] / f, samples[2][k] / f, rgb);
        const uint16_t v[3] = {Quantise(rgb[0], full), Quantise(rgb[1], full), Quantise(rgb[2], full)};
        if ((status = CCSetDataTableValue(cc.get(), index++, v))) return status;
      }
  *out = cc.release();
  return kOk;
}

}  // namespace

// Returns 0 for an index outside 0..7.
int CCGridSizeForIndex(int gridIndex) { return gridIndex >= 0 && gridIndex < 8 ? kGridSizes[gridIndex] : 0; }

int CCBuildFromEdit(EditPars* editPars, uint32_t toolMask, int gridIndex, int precision, CCHandle** out) {
  if (!out) return kErrParam;
  *out = nullptr;
  if (!editPars || gridIndex < 0 || gridIndex > 7 || (precision != 1 && precision != 2)) return kErrParam;
  // Scratch is released on this failure as well as after building below, so both paths end with
  // the release.
  if (EditParsValidate(editPars) != 0 || EditParsUpdateDerived(editPars) != 0) {
    CmScratchRelease();
    return kErrParam;
  }
  // The trimmed mask, not toolMask, chooses the path and is passed to every correction.
  const uint32_t mask = TrimToolMask(editPars, toolMask);
  ColorCircuit* raw = nullptr;
  // Curves only for masks 1 to 3 at precision 1. Anything else, mask 0 included, builds a grid;
  // mask 2 at precision 2, for example, takes the grid path.
  int status = (mask >= 1 && mask <= 3 && precision == 1) ? BuildCurves(editPars, mask, &raw)
                                                           : BuildGrid(editPars, mask, gridIndex, precision, &raw);
  CmScratchRelease();
  if (status) return status;
  CircuitPtr cc(raw);
  const int full = CCFullScale(precision);
  // Both data paths take the precision as depth, then every channel gets the full range 0..full on
  // each side.
  if ((status = CCSetPhysicalDataPath(cc.get(), kCCSideIn, precision)) ||
      (status = CCSetPhysicalDataPath(cc.get(), kCCSideOut, precision)))
    return status;
  for (int c = 0; c < 3; ++c)
    if ((status = CCSetChanRange(cc.get(), kCCSideIn, c, 0, full)) ||
        (status = CCSetChanRange(cc.get(), kCCSideOut, c, 0, full)))
      return status;
  // Ownership passes to the handle, and CCHandleWrap frees the circuit if wrapping fails.
  return CCHandleWrap(cc.release(), out);
}
