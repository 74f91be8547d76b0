// The evaluation kernels: eighteen families chosen once per call by the
// circuit's shape, table precision and pixel depths, each a template
// instance over channel counts so that the pixel loop never branches on
// depth or precision. Interpolation is tetrahedral (four inputs: one of 24
// simplices) on 15-bit fractions with the circuit's shift and rounding.
#include <algorithm>
#include <array>

#include "filter/colour/circuit/circuit_internal.h"

namespace {

using u8 = uint8_t;
using u16 = uint16_t;

// Stands in for a missing 16-bit output table when the channels of one
// circuit mix full and narrowed ranges.
const u16* IdentityTable16() {
  static const std::array<u16, 65536> table = [] {
    std::array<u16, 65536> t{};
    for (uint32_t i = 0; i < 65536; ++i) t[i] = u16(i);
    return t;
  }();
  return table.data();
}

struct GridArgs {
  const int32_t* off[4];
  const u8* cell[4];
  const u16* frac[4];
  int32_t stride[4];
  const void* data;
  const void* table[4];
  int shift;
  uint32_t rounding;
};

// ---- grid, three inputs ----------------------------------------------------------------------

template <typename TIn, typename TNode, typename TOut, bool kIn16, int kOut, bool kTable>
void Grid3(const GridArgs& g, long count, const ChannelRun& in, const ChannelRun& out) {
  const TIn* p0 = static_cast<const TIn*>(in.chan[0]);
  const TIn* p1 = static_cast<const TIn*>(in.chan[1]);
  const TIn* p2 = static_cast<const TIn*>(in.chan[2]);
  TOut* q[4] = {};
  const TOut* tab[4] = {};
  for (int k = 0; k < kOut; ++k) {
    q[k] = static_cast<TOut*>(out.chan[k]);
    tab[k] = static_cast<const TOut*>(g.table[k]);
  }
  const ptrdiff_t is = in.step, os = out.step;
  const TNode* const data = static_cast<const TNode*>(g.data);
  const int32_t *off0 = g.off[0], *off1 = g.off[1], *off2 = g.off[2];
  const u8 *cell0 = g.cell[0], *cell1 = g.cell[1], *cell2 = g.cell[2];
  const u16 *fr0 = g.frac[0], *fr1 = g.frac[1], *fr2 = g.frac[2];
  const int32_t d0 = g.stride[0], d1 = g.stride[1], d2 = g.stride[2];
  const int32_t dAll = d0 + d1 + d2;
  // Second and third corners of the tetrahedron, indexed by the comparison
  // bits (f0 >= f1) | (f1 >= f2) << 1 | (f0 >= f2) << 2. Ties go to the
  // lower channel; slots 3 and 4 cannot occur.
  const int32_t c1[8] = {d2, d2, d1, d0, d0, d0, d1, d0};
  const int32_t c2[8] = {d2 + d1, d2 + d0, d1 + d2, d0 + d1, d0 + d1, d0 + d2, d1 + d0, d0 + d1};
  const int shift = g.shift;
  const uint32_t rnd = g.rounding;
  for (long i = 0; i < count; ++i) {
    const uint32_t v0 = *p0, v1 = *p1, v2 = *p2;
    p0 += is, p1 += is, p2 += is;
    int32_t o;
    if constexpr (kIn16)
      o = off0[cell0[v0]] + off1[cell1[v1]] + off2[cell2[v2]];
    else
      o = off0[v0] + off1[v1] + off2[v2];
    const uint32_t f0 = fr0[v0], f1 = fr1[v1], f2 = fr2[v2];
    const unsigned sel = unsigned(f0 >= f1) | unsigned(f1 >= f2) << 1 | unsigned(f0 >= f2) << 2;
    const uint32_t fa = std::max(std::max(f0, f1), f2);
    const uint32_t fc = std::min(std::min(f0, f1), f2);
    const uint32_t fb = f0 + f1 + f2 - fa - fc;
    const uint32_t w0 = uint32_t(kCCFracOne) - fa, w1 = fa - fb, w2 = fb - fc, w3 = fc;
    const TNode* b = data + o;
    const TNode* b1 = b + c1[sel];
    const TNode* b2 = b + c2[sel];
    const TNode* b3 = b + dAll;
    for (int k = 0; k < kOut; ++k) {
      const uint32_t sum = w0 * b[k] + w1 * b1[k] + w2 * b2[k] + w3 * b3[k] + rnd;
      const uint32_t v = sum >> shift;
      if constexpr (kTable)
        *q[k] = tab[k][v];
      else
        *q[k] = TOut(v);
      q[k] += os;
    }
  }
}

// ---- grid, four inputs -----------------------------------------------------------------------

template <typename TIn, typename TNode, typename TOut, bool kIn16, int kOut, bool kTable>
void Grid4(const GridArgs& g, long count, const ChannelRun& in, const ChannelRun& out) {
  const TIn* p[4];
  for (int c = 0; c < 4; ++c) p[c] = static_cast<const TIn*>(in.chan[c]);
  TOut* q[4] = {};
  const TOut* tab[4] = {};
  for (int k = 0; k < kOut; ++k) {
    q[k] = static_cast<TOut*>(out.chan[k]);
    tab[k] = static_cast<const TOut*>(g.table[k]);
  }
  const ptrdiff_t is = in.step, os = out.step;
  const TNode* const data = static_cast<const TNode*>(g.data);
  const int shift = g.shift;
  const uint32_t rnd = g.rounding;
  for (long i = 0; i < count; ++i) {
    int32_t o = 0;
    uint32_t f[4];
    for (int c = 0; c < 4; ++c) {
      const uint32_t v = *p[c];
      p[c] += is;
      if constexpr (kIn16)
        o += g.off[c][g.cell[c][v]];
      else
        o += g.off[c][v];
      f[c] = g.frac[c][v];
    }
    // Descending, stable: equal fractions keep the lower channel first.
    int ord[4] = {0, 1, 2, 3};
    for (int a = 1; a < 4; ++a)
      for (int j = a; j > 0 && f[ord[j - 1]] < f[ord[j]]; --j) std::swap(ord[j - 1], ord[j]);
    const TNode* corner[5];
    corner[0] = data + o;
    for (int j = 0; j < 4; ++j) corner[j + 1] = corner[j] + g.stride[ord[j]];
    const uint32_t w[5] = {uint32_t(kCCFracOne) - f[ord[0]], f[ord[0]] - f[ord[1]], f[ord[1]] - f[ord[2]],
                           f[ord[2]] - f[ord[3]], f[ord[3]]};
    for (int k = 0; k < kOut; ++k) {
      uint32_t sum = rnd;
      for (int j = 0; j < 5; ++j) sum += w[j] * corner[j][k];
      const uint32_t v = sum >> shift;
      if constexpr (kTable)
        *q[k] = tab[k][v];
      else
        *q[k] = TOut(v);
      q[k] += os;
    }
  }
}

template <typename TIn, typename TNode, typename TOut, bool kIn16, bool kTable>
int GridByCounts(const GridArgs& g, int nIn, int nOut, long count, const ChannelRun& in, const ChannelRun& out) {
  if (nIn == 3) {
    switch (nOut) {
      case 1: return Grid3<TIn, TNode, TOut, kIn16, 1, kTable>(g, count, in, out), 0;
      case 3: return Grid3<TIn, TNode, TOut, kIn16, 3, kTable>(g, count, in, out), 0;
      case 4: return Grid3<TIn, TNode, TOut, kIn16, 4, kTable>(g, count, in, out), 0;
    }
  } else if (nIn == 4) {
    switch (nOut) {
      case 1: return Grid4<TIn, TNode, TOut, kIn16, 1, kTable>(g, count, in, out), 0;
      case 3: return Grid4<TIn, TNode, TOut, kIn16, 3, kTable>(g, count, in, out), 0;
      case 4: return Grid4<TIn, TNode, TOut, kIn16, 4, kTable>(g, count, in, out), 0;
    }
  }
  return kColourErrParam;
}

// One grid family: node width TNode, input TIn, output TOut.
template <typename TIn, typename TNode, typename TOut>
int GridFamily(const ColorCircuit* cc, long count, const ChannelRun& in, const ChannelRun& out) {
  constexpr bool kIn16 = sizeof(TIn) == 2;
  GridArgs g{};
  for (int c = 0; c < cc->nIn; ++c) {
    g.off[c] = cc->in[c].cellOffset;
    g.cell[c] = cc->in[c].cellIndex;
    g.frac[c] = cc->in[c].fraction;
    g.stride[c] = cc->in[c].stride;
  }
  g.data = cc->data;
  g.shift = cc->shift;
  g.rounding = cc->rounding;
  bool anyTable = false;
  for (int k = 0; k < cc->nOut; ++k) anyTable |= cc->out[k].table != nullptr;
  if (!anyTable) {
    if constexpr (sizeof(TOut) == 2)
      return GridByCounts<TIn, TNode, TOut, kIn16, false>(g, cc->nIn, cc->nOut, count, in, out);
    return kColourErrParam;  // 8-bit output always has its tables
  }
  for (int k = 0; k < cc->nOut; ++k) {
    g.table[k] = cc->out[k].table;
    if constexpr (sizeof(TOut) == 2)
      if (!g.table[k]) g.table[k] = IdentityTable16();
    if (!g.table[k]) return kColourErrParam;
  }
  return GridByCounts<TIn, TNode, TOut, kIn16, true>(g, cc->nIn, cc->nOut, count, in, out);
}

// ---- curves and one-input grids -------------------------------------------------------------

template <typename TIn, typename TOut, int kN, bool kOneInput>
void DirectN(const ColorCircuit* cc, long count, const ChannelRun& in, const ChannelRun& out) {
  const ptrdiff_t is = in.step, os = out.step;
  for (int k = 0; k < kN; ++k) {
    const TOut* t = static_cast<const TOut*>(cc->out[k].direct);
    const TIn* p = static_cast<const TIn*>(in.chan[kOneInput ? 0 : k]);
    TOut* q = static_cast<TOut*>(out.chan[k]);
    for (long i = 0; i < count; ++i, p += is, q += os) *q = t[*p];
  }
}

template <int kN, bool kOneInput>
void TwoStageN(const ColorCircuit* cc, long count, const ChannelRun& in, const ChannelRun& out) {
  const ptrdiff_t is = in.step, os = out.step;
  for (int k = 0; k < kN; ++k) {
    const u8* t1 = static_cast<const u8*>(cc->out[k].direct);
    const u16* t2 = cc->out[k].direct2;
    const u16* p = static_cast<const u16*>(in.chan[kOneInput ? 0 : k]);
    u16* q = static_cast<u16*>(out.chan[k]);
    for (long i = 0; i < count; ++i, p += is, q += os) *q = t2[t1[*p]];
  }
}

template <typename TIn, typename TOut, bool kOneInput, bool kTwoStage>
int DirectFamily(const ColorCircuit* cc, long count, const ChannelRun& in, const ChannelRun& out) {
  switch (cc->nOut) {
    case 1:
      if constexpr (kTwoStage) return TwoStageN<1, kOneInput>(cc, count, in, out), 0;
      return DirectN<TIn, TOut, 1, kOneInput>(cc, count, in, out), 0;
    case 3:
      if constexpr (kTwoStage) return TwoStageN<3, kOneInput>(cc, count, in, out), 0;
      return DirectN<TIn, TOut, 3, kOneInput>(cc, count, in, out), 0;
    case 4:
      if constexpr (kTwoStage) return TwoStageN<4, kOneInput>(cc, count, in, out), 0;
      return DirectN<TIn, TOut, 4, kOneInput>(cc, count, in, out), 0;
  }
  return kColourErrParam;
}

using Kernel = int (*)(const ColorCircuit*, long, const ChannelRun&, const ChannelRun&);

// The eighteen families. Curves and one-input grids: [in16][out16], and the
// 16/16 pair split by precision; grids: [precision16][in16][out16].
constexpr Kernel kCurveKernels[5] = {
    DirectFamily<u8, u8, false, false>,    // 8 -> 8
    DirectFamily<u8, u16, false, false>,   // 8 -> 16
    DirectFamily<u16, u8, false, false>,   // 16 -> 8
    DirectFamily<u16, u16, false, true>,   // 16 -> 16 through 8-bit tables
    DirectFamily<u16, u16, false, false>,  // 16 -> 16, 16-bit tables
};
constexpr Kernel kOneInputKernels[5] = {
    DirectFamily<u8, u8, true, false>,   DirectFamily<u8, u16, true, false>,  DirectFamily<u16, u8, true, false>,
    DirectFamily<u16, u16, true, true>,  DirectFamily<u16, u16, true, false>,
};
constexpr Kernel kGridKernels[8] = {
    GridFamily<u8, u8, u8>,   GridFamily<u8, u8, u16>,   GridFamily<u16, u8, u8>,   GridFamily<u16, u8, u16>,
    GridFamily<u8, u16, u8>,  GridFamily<u8, u16, u16>,  GridFamily<u16, u16, u8>,  GridFamily<u16, u16, u16>,
};

}  // namespace

int CCRunKernel(const ColorCircuit* cc, long count, const ChannelRun& in, const ChannelRun& out) {
  const int in16 = cc->inDepth == 2, out16 = cc->outDepth == 2, prec16 = cc->precision == 2;
  if (CCInterpolates(cc)) return kGridKernels[prec16 * 4 + in16 * 2 + out16](cc, count, in, out);
  const int slot = in16 && out16 ? 3 + prec16 : in16 * 2 + out16;
  return (cc->hasGrid ? kOneInputKernels : kCurveKernels)[slot](cc, count, in, out);
}

int CCEvaluate(const ColorCircuit* cc, long count, const ChannelRun* in, const ChannelRun* out) {
  if (!cc || !in || !out || count < 0) return kColourErrParam;
  if (CCValidate(cc) != 0) return kColourErrParam;
  if ((in->count > 0 && in->count < count) || (out->count > 0 && out->count < count)) return kColourErrParam;
  for (int c = 0; c < cc->nIn; ++c)
    if (!in->chan[c]) return kColourErrParam;
  for (int k = 0; k < cc->nOut; ++k)
    if (!out->chan[k]) return kColourErrParam;
  if (count == 0) return kColourOk;
  return CCRunKernel(cc, count, *in, *out);
}
