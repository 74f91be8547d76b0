// The evaluation kernels: eighteen families chosen once per call by the
// circuit's shape, table precision and pixel depths, each a template
// instance over channel counts so that the pixel loop never branches on
// depth or precision. Interpolation is tetrahedral (four inputs: one of 24
// simplices) on 15-bit fractions with the circuit's shift and rounding.
// These are the reference arithmetic; three-input grids hand whole blocks of
// pixels to the wide kernel (circuit_simd.cpp) where the processor has it.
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
  const CCCell8* cell8[4];
  const uint32_t* cell16[4];
  const int32_t* off[4];
  const uint32_t* coarse[4];
  const CCCell16* cells[4];
  int32_t node[4];  // nodes between neighbours along each channel
  const void* data;
  const uint64_t* packed;
  const void* table[4];
};

// ---- grid, three and four inputs -----------------------------------------------------------

// Shift and rounding of a family: 8-bit nodes 15/16384 (8-bit out) or 7/127
// (16-bit out); 16-bit nodes 23/0 or 15/16384. The circuit always agrees
// once its output side is set; GridFamily checks.
template <typename TNode, typename TOut>
constexpr int kShift = sizeof(TNode) == 1 ? (sizeof(TOut) == 1 ? 15 : 7) : (sizeof(TOut) == 1 ? 23 : 15);
template <typename TNode, typename TOut>
constexpr uint32_t kRound = sizeof(TNode) == 1 ? (sizeof(TOut) == 1 ? 16384u : 127u) : (sizeof(TOut) == 1 ? 0u : 16384u);

template <typename TOut, bool kTable>
inline void Put(uint32_t v, const TOut* tab, TOut* q) {
  if constexpr (kTable)
    *q = tab[v];
  else
    *q = TOut(v);
}

// How input values find their cell: 8-bit tables, 16-bit tables, or the
// compact 16-bit cells.
enum InMode { kIn8 = 0, kIn16Tables = 1, kIn16Cells = 2 };

inline void LocateCompact(const uint32_t* coarse, const CCCell16* cells, uint32_t h, int32_t* o, uint32_t* f) {
  const uint32_t x = coarse[h >> 8];
  const CCCell16& e = cells[(x & 0xFF) + (h >= (x >> 8))];
  *f = uint32_t((((uint64_t(h) << 15) + uint64_t(e.bias)) * e.magic) >> kCCCellMagicShift);
  *o += e.offset;
}

// Cell offset (in nodes) and fraction of one input value.
template <int kIn>
inline void Locate(const GridArgs& g, int c, uint32_t v, int32_t* o, uint32_t* f) {
  if constexpr (kIn == kIn16Cells) {
    LocateCompact(g.coarse[c], g.cells[c], v, o, f);
  } else if constexpr (kIn == kIn16Tables) {
    const uint32_t a = g.cell16[c][v];
    *o += g.off[c][a >> 16];
    *f = a & 0xFFFF;
  } else {
    const CCCell8 e = g.cell8[c][v];
    *o += e.offset;
    *f = e.fraction;
  }
}

template <typename TIn, typename TNode, typename TOut, int kIn, int kOut, bool kTable>
void Grid3(const GridArgs& g, long count, const ChannelRun& in, const ChannelRun& out) {
  // Everything the loop needs lives in locals: 8-bit stores may alias any
  // memory, so values read through g would be reloaded after every store.
  const TIn* const p0 = static_cast<const TIn*>(in.chan[0]);
  const TIn* const p1 = static_cast<const TIn*>(in.chan[1]);
  const TIn* const p2 = static_cast<const TIn*>(in.chan[2]);
  TOut* const q0 = static_cast<TOut*>(out.chan[0]);
  TOut* const q1 = static_cast<TOut*>(out.chan[kOut > 1 ? 1 : 0]);
  TOut* const q2 = static_cast<TOut*>(out.chan[kOut > 2 ? 2 : 0]);
  TOut* const q3 = static_cast<TOut*>(out.chan[kOut > 3 ? 3 : 0]);
  const TOut* const t0 = static_cast<const TOut*>(g.table[0]);
  const TOut* const t1 = static_cast<const TOut*>(g.table[kOut > 1 ? 1 : 0]);
  const TOut* const t2 = static_cast<const TOut*>(g.table[kOut > 2 ? 2 : 0]);
  const TOut* const t3 = static_cast<const TOut*>(g.table[kOut > 3 ? 3 : 0]);
  const CCCell8 *const e0 = g.cell8[0], *const e1 = g.cell8[1], *const e2 = g.cell8[2];
  const uint32_t *const x0 = g.cell16[0], *const x1 = g.cell16[1], *const x2 = g.cell16[2];
  const int32_t *const off0 = g.off[0], *const off1 = g.off[1], *const off2 = g.off[2];
  const uint32_t *const k0 = g.coarse[0], *const k1 = g.coarse[1], *const k2 = g.coarse[2];
  const CCCell16 *const m0 = g.cells[0], *const m1 = g.cells[1], *const m2 = g.cells[2];
  const TNode* const data = static_cast<const TNode*>(g.data);
  const uint64_t* const packed = g.packed;
  const ptrdiff_t is = in.step, os = out.step;
  const int32_t d0 = g.node[0], d1 = g.node[1], d2 = g.node[2];
  const int32_t dAll = d0 + d1 + d2;
  // Second and third corners of the tetrahedron (in nodes), indexed by the
  // comparison bits (f0 < f1) | (f1 < f2) << 1 | (f0 < f2) << 2; slots 3
  // and 4 cannot occur.
  const int32_t c1[8] = {d0, d1, d0, d0, d0, d1, d2, d2};
  const int32_t c2[8] = {d0 + d1, d1 + d0, d0 + d2, d0 + d1, d0 + d1, d1 + d2, d2 + d0, d2 + d1};
  constexpr int shift = kShift<TNode, TOut>;
  constexpr uint32_t rnd = kRound<TNode, TOut>;
  // Lanes of packed results: the low 16 (16-bit out) or 8 (8-bit out) bits
  // are the value, the rest is spill of the upper lane.
  constexpr uint64_t mask = sizeof(TOut) == 1 ? 0xFF : 0xFFFF;
  constexpr uint64_t rnd2 = uint64_t(rnd) | uint64_t(rnd) << 32;
  ptrdiff_t ii = 0, oi = 0;
  for (long i = 0; i < count; ++i, ii += is, oi += os) {
    int32_t o;
    uint32_t f0, f1, f2;
    if constexpr (kIn == kIn16Cells) {
      o = 0;
      LocateCompact(k0, m0, p0[ii], &o, &f0);
      LocateCompact(k1, m1, p1[ii], &o, &f1);
      LocateCompact(k2, m2, p2[ii], &o, &f2);
    } else if constexpr (kIn == kIn16Tables) {
      const uint32_t a0 = x0[p0[ii]], a1 = x1[p1[ii]], a2 = x2[p2[ii]];
      o = off0[a0 >> 16] + off1[a1 >> 16] + off2[a2 >> 16];
      f0 = a0 & 0xFFFF, f1 = a1 & 0xFFFF, f2 = a2 & 0xFFFF;
    } else {
      const CCCell8 a0 = e0[p0[ii]], a1 = e1[p1[ii]], a2 = e2[p2[ii]];
      o = a0.offset + a1.offset + a2.offset;
      f0 = a0.fraction, f1 = a1.fraction, f2 = a2.fraction;
    }
    // The fractions in descending order pick the tetrahedron; equal ones keep
    // index order. Fractions are at most 32768, so the sign bits of their
    // differences are the comparisons, and everything stays free of branches
    // (a mispredicted branch per pixel would cost more than the arithmetic).
    const int32_t d01 = int32_t(f0) - int32_t(f1), d12 = int32_t(f1) - int32_t(f2), d02 = int32_t(f0) - int32_t(f2);
    const uint32_t sel = uint32_t(d01) >> 31 | (uint32_t(d12) >> 31) << 1 | (uint32_t(d02) >> 31) << 2;
    const int32_t hi01 = int32_t(f0) - (d01 & (d01 >> 31));  // max(f0, f1)
    const int32_t lo01 = int32_t(f1) + (d01 & (d01 >> 31));  // min(f0, f1)
    const int32_t dh = hi01 - int32_t(f2), dl = lo01 - int32_t(f2);
    const uint32_t fa = uint32_t(hi01 - (dh & (dh >> 31)));
    const uint32_t fc = uint32_t(int32_t(f2) + (dl & (dl >> 31)));
    const uint32_t fb = f0 + f1 + f2 - fa - fc;
    const int32_t da = c1[sel], dab = c2[sel];
    const uint32_t w0 = uint32_t(kCCFracOne) - fa, w1 = fa - fb, w2 = fb - fc, w3 = fc;
    if constexpr (kOut == 1) {
      const TNode* b = data + o;
      const uint32_t sum = w0 * b[0] + w1 * b[da] + w2 * b[dab] + w3 * b[dAll] + rnd;
      Put<TOut, kTable>(sum >> shift, t0, q0 + oi);
    } else {
      // Two output channels per multiply: each 32-bit lane stays below 2^31.
      const uint64_t* b0 = packed + 2 * ptrdiff_t(o);
      const uint64_t* b1 = b0 + 2 * ptrdiff_t(da);
      const uint64_t* b2 = b0 + 2 * ptrdiff_t(dab);
      const uint64_t* b3 = b0 + 2 * ptrdiff_t(dAll);
      const uint64_t s01 = (w0 * b0[0] + w1 * b1[0] + w2 * b2[0] + w3 * b3[0] + rnd2) >> shift;
      Put<TOut, kTable>(uint32_t(s01 & mask), t0, q0 + oi);
      Put<TOut, kTable>(uint32_t((s01 >> 32) & mask), t1, q1 + oi);
      if constexpr (kOut > 2) {
        const uint64_t s23 = (w0 * b0[1] + w1 * b1[1] + w2 * b2[1] + w3 * b3[1] + rnd2) >> shift;
        Put<TOut, kTable>(uint32_t(s23 & mask), t2, q2 + oi);
        if constexpr (kOut > 3) Put<TOut, kTable>(uint32_t((s23 >> 32) & mask), t3, q3 + oi);
      }
    }
  }
}

// ---- grid, four inputs -----------------------------------------------------------------------

template <typename TIn, typename TNode, typename TOut, int kIn, int kOut, bool kTable>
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
  constexpr int shift = kShift<TNode, TOut>;
  constexpr uint32_t rnd = kRound<TNode, TOut>;
  for (long i = 0; i < count; ++i) {
    int32_t o = 0;
    uint32_t f[4];
    for (int c = 0; c < 4; ++c) {
      Locate<kIn>(g, c, *p[c], &o, &f[c]);
      p[c] += is;
    }
    // Descending, stable: equal fractions keep the lower channel first.
    int ord[4] = {0, 1, 2, 3};
    for (int a = 1; a < 4; ++a)
      for (int j = a; j > 0 && f[ord[j - 1]] < f[ord[j]]; --j) std::swap(ord[j - 1], ord[j]);
    const TNode* corner[5];
    corner[0] = data + ptrdiff_t(o) * kOut;
    for (int j = 0; j < 4; ++j) corner[j + 1] = corner[j] + ptrdiff_t(g.node[ord[j]]) * kOut;
    const uint32_t w[5] = {uint32_t(kCCFracOne) - f[ord[0]], f[ord[0]] - f[ord[1]], f[ord[1]] - f[ord[2]],
                           f[ord[2]] - f[ord[3]], f[ord[3]]};
    for (int k = 0; k < kOut; ++k) {
      uint32_t sum = rnd;
      for (int j = 0; j < 5; ++j) sum += w[j] * corner[j][k];
      Put<TOut, kTable>(sum >> shift, tab[k], q[k]);
      q[k] += os;
    }
  }
}

template <typename TIn, typename TNode, typename TOut, int kIn, bool kTable>
int GridByCounts(const GridArgs& g, int nIn, int nOut, long count, const ChannelRun& in, const ChannelRun& out) {
  if (nIn == 3) {
    switch (nOut) {
      case 1: return Grid3<TIn, TNode, TOut, kIn, 1, kTable>(g, count, in, out), 0;
      case 3: return Grid3<TIn, TNode, TOut, kIn, 3, kTable>(g, count, in, out), 0;
      case 4: return Grid3<TIn, TNode, TOut, kIn, 4, kTable>(g, count, in, out), 0;
    }
  } else if (nIn == 4) {
    switch (nOut) {
      case 1: return Grid4<TIn, TNode, TOut, kIn, 1, kTable>(g, count, in, out), 0;
      case 3: return Grid4<TIn, TNode, TOut, kIn, 3, kTable>(g, count, in, out), 0;
      case 4: return Grid4<TIn, TNode, TOut, kIn, 4, kTable>(g, count, in, out), 0;
    }
  }
  return kErrParam;
}

template <typename TIn, typename TNode, typename TOut, bool kTable>
int RunGrid(const GridArgs& g, bool compact, const ColorCircuit* cc, long count, const ChannelRun& in,
            const ChannelRun& out) {
  if constexpr (sizeof(TIn) == 1) {
    return GridByCounts<TIn, TNode, TOut, kIn8, kTable>(g, cc->nIn, cc->nOut, count, in, out);
  } else {
    if (compact) return GridByCounts<TIn, TNode, TOut, kIn16Cells, kTable>(g, cc->nIn, cc->nOut, count, in, out);
    return GridByCounts<TIn, TNode, TOut, kIn16Tables, kTable>(g, cc->nIn, cc->nOut, count, in, out);
  }
}

// One grid family: node width TNode, input TIn, output TOut.
template <typename TIn, typename TNode, typename TOut>
int GridFamily(const ColorCircuit* cc, long count, const ChannelRun& in, const ChannelRun& out) {
  // 16-bit input: every channel has the same kind of tables (the builder
  // decides for the whole circuit).
  const bool compact = cc->in[0].coarse != nullptr;
  GridArgs g{};
  for (int c = 0; c < cc->nIn; ++c) {
    g.cell8[c] = cc->in[c].cell8;
    g.cell16[c] = cc->in[c].cell16;
    g.off[c] = cc->in[c].cellOffset;
    g.coarse[c] = cc->in[c].coarse;
    g.cells[c] = cc->in[c].cells;
    g.node[c] = cc->in[c].stride / cc->nOut;
  }
  g.data = cc->data;
  g.packed = cc->packed;
  if (cc->shift != kShift<TNode, TOut> || cc->rounding != kRound<TNode, TOut>) return kErrParam;
  bool anyTable = false;
  for (int k = 0; k < cc->nOut; ++k) anyTable |= cc->out[k].table != nullptr;
  if (!anyTable) {
    if constexpr (sizeof(TOut) == 2)
      return RunGrid<TIn, TNode, TOut, false>(g, compact, cc, count, in, out);
    return kErrParam;  // 8-bit output always has its tables
  }
  for (int k = 0; k < cc->nOut; ++k) {
    g.table[k] = cc->out[k].table;
    if constexpr (sizeof(TOut) == 2)
      if (!g.table[k]) g.table[k] = IdentityTable16();
    if (!g.table[k]) return kErrParam;
  }
  return RunGrid<TIn, TNode, TOut, true>(g, compact, cc, count, in, out);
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
  return kErrParam;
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

// The run without its first `done` pixels.
ChannelRun Skip(const ChannelRun& run, long done, int depth) {
  ChannelRun rest = run;
  for (void*& p : rest.chan)
    if (p) p = static_cast<uint8_t*>(p) + ptrdiff_t(done) * run.step * depth;
  if (rest.count > 0) rest.count -= done;
  return rest;
}

}  // namespace

int CCRunKernel(const ColorCircuit* cc, long count, const ChannelRun& in, const ChannelRun& out) {
  const int in16 = cc->inDepth == 2, out16 = cc->outDepth == 2, prec16 = cc->precision == 2;
  if (CCInterpolates(cc)) {
    // Whole blocks go to the wide kernel where the processor has one; the
    // scalar kernel takes the rest (and everything elsewhere).
    const Kernel scalar = kGridKernels[prec16 * 4 + in16 * 2 + out16];
    const long done = CCRunSimdGrid(cc, count, in, out);
    if (done == count) return kOk;
    return scalar(cc, count - done, Skip(in, done, cc->inDepth), Skip(out, done, cc->outDepth));
  }
  const int slot = in16 && out16 ? 3 + prec16 : in16 * 2 + out16;
  return (cc->hasGrid ? kOneInputKernels : kCurveKernels)[slot](cc, count, in, out);
}

int CCEvaluate(const ColorCircuit* cc, long count, const ChannelRun* in, const ChannelRun* out) {
  if (!cc || !in || !out || count < 0) return kErrParam;
  if (CCValidate(cc) != 0) return kErrParam;
  if ((in->count > 0 && in->count < count) || (out->count > 0 && out->count < count)) return kErrParam;
  for (int c = 0; c < cc->nIn; ++c)
    if (!in->chan[c]) return kErrParam;
  for (int k = 0; k < cc->nOut; ++k)
    if (!out->chan[k]) return kErrParam;
  if (count == 0) return kOk;
  return CCRunKernel(cc, count, *in, *out);
}
