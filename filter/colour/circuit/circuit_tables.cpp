// The evaluation tables of a circuit: cell offsets and fractions per input
// value, output range tables, and the direct tables of curve circuits. They
// are built once per change of samples, range or depth so that evaluation
// never searches or divides.
#include <algorithm>
#include <cstring>

#include "filter/colour/circuit/circuit_internal.h"
#include "platform/sys/cpu_level.h"

namespace {

// Returns storage for n elements of T without initialising it, or null when GuardedAlloc fails;
// every caller checks for null and then fills the entries it uses.
template <typename T>
T* AllocArray(size_t n) {
  return static_cast<T*>(GuardedAlloc(n * sizeof(T)));
}

// Pixel values in 16-bit units: an 8-bit value v counts as (v * 65535 + 127) / 255.
inline uint32_t To16(uint32_t v) { return (v * 65535u + 127u) / 255u; }
// Inverse of To16 with round-to-nearest, capped at 255; e.g. To16(128) = 32896 and To8(32896) =
// (8388480 + 32767) / 65535 = 128, so 8-bit values survive the round trip.
inline uint32_t To8(uint32_t v) {
  uint32_t r = (v * 255u + 32767u) / 65535u;
  return r > 255u ? 255u : r;
}

// Clamps v into 0..hi before narrowing, so negative ranges or out-of-range sums cannot wrap.
inline uint32_t Clamp(int64_t v, int64_t hi) { return uint32_t(v < 0 ? 0 : v > hi ? hi : v); }

// The output range maps the full scale of the side linearly onto low..high.
inline uint32_t OutMap8(int low, int high, uint32_t i) {
  // Index 0 gives low and index 255 gives high, rounded to nearest; e.g. low 16, high 235, i 128
  // gives (4080 + 28032 + 127) / 255 = 126.
  return Clamp((int64_t(low) * 255 + int64_t(i) * (high - low) + 127) / 255, 255);
}
inline uint32_t OutMap16(int low, int high, uint32_t i) {
  return Clamp((int64_t(low) * 65535 + int64_t(i) * (high - low) + 32767) / 65535, 65535);
}

}  // namespace

// Releases every input table of the channel, storing back what GuardedFree returns, and clears
// tableDepth so the channel reads as having no tables.
void CCFreeInputTables(CCInChan* ch) {
  ch->cell8 = static_cast<CCCell8*>(GuardedFree(ch->cell8));
  ch->cell16 = static_cast<uint32_t*>(GuardedFree(ch->cell16));
  ch->cellOffset = static_cast<int32_t*>(GuardedFree(ch->cellOffset));
  ch->coarse = static_cast<uint32_t*>(GuardedFree(ch->coarse));
  ch->cells = static_cast<CCCell16*>(GuardedFree(ch->cells));
  ch->simd = static_cast<CCSimdChan*>(GuardedFree(ch->simd));
  ch->tableDepth = 0;
}

void CCFreeOutputTables(CCOutChan* ch) {
  ch->table = GuardedFree(ch->table);
  ch->direct = GuardedFree(ch->direct);
  ch->direct2 = static_cast<uint16_t*>(GuardedFree(ch->direct2));
  ch->tableDepth = 0;
  ch->identity = 0;
}

// True only when, on every channel with 2..kCCMaxSamples samples, each pair of neighbouring
// samples is at least kCCCompactGap apart in 16-bit units; 8-bit samples are scaled with To16
// first.
bool CCCompactInput(const ColorCircuit* cc) {
  for (int c = 0; c < cc->nIn; ++c) {
    const CCInChan& ch = cc->in[c];
    for (int j = 1; j < ch.n && ch.n <= kCCMaxSamples; ++j) {
      const uint32_t a = cc->precision == 2 ? ch.samples[j - 1] : To16(ch.samples[j - 1]);
      const uint32_t b = cc->precision == 2 ? ch.samples[j] : To16(ch.samples[j]);
      if (b - a < kCCCompactGap) return false;
    }
  }
  return true;
}

// Old tables are freed first, so an early return or a failure leaves the channel with no tables
// and tableDepth 0.
int CCBuildInputTables(ColorCircuit* cc, int chan) {
  CCInChan* ch = &cc->in[chan];
  CCFreeInputTables(ch);
  const int n = ch->n;
  if (n < 2 || n > kCCMaxSamples) return kOk;  // nothing to build yet
  uint32_t s16[kCCMaxSamples];
  for (int j = 0; j < n; ++j) s16[j] = cc->precision == 2 ? ch->samples[j] : To16(ch->samples[j]);

  // Each cell stores its start as cell index times this step, so evaluation adds offsets instead
  // of multiplying.
  const int32_t nodeStep = ch->stride / cc->nOut;
  // Well-spaced 16-bit input gets a 256-entry table indexed by the high byte plus one record per
  // cell, instead of a 65536-entry table.
  if (cc->inDepth == 2 && CCCompactInput(cc)) {
    ch->coarse = AllocArray<uint32_t>(256);
    ch->cells = AllocArray<CCCell16>(size_t(n - 1));
    if (!ch->coarse || !ch->cells) {
      CCFreeInputTables(ch);
      return kErrMemory;
    }
    for (int j = 0; j < n - 1; ++j) {
      const uint32_t width = s16[j + 1] - s16[j];
      // Rounded-up reciprocal of the width scaled by 2^kCCCellMagicShift, so a multiply and shift
      // replace the division by width.
      const uint64_t magic = ((uint64_t(1) << kCCCellMagicShift) + width - 1) / width;
      // The first field is width/2 - start*kCCFracOne; adding v*kCCFracOne gives (v -
      // start)*kCCFracOne + width/2, the rounded numerator of the fraction within the cell.
      ch->cells[j] = CCCell16{int64_t(width / 2) - int64_t(s16[j]) * kCCFracOne, magic, int32_t(j) * nodeStep};
    }
    // j only moves forward because b ascends. For samples 0, 16384, 32768, 65535, bucket 64 gets
    // cell 1 with next boundary 32768, and bucket 128 reaches the last cell, whose next is 65536.
    int j = 0;
    for (uint32_t b = 0; b < 256; ++b) {
      while (j < n - 2 && b * 256 >= s16[j + 1]) ++j;
      // 65536 lies above any 16-bit value, so a value in the last cell never moves past it.
      const uint32_t next = j == n - 2 ? 65536u : s16[j + 1];
      ch->coarse[b] = uint32_t(j) | next << 8;
    }
    ch->tableDepth = 2;
    return CCBuildSimdChan(cc, chan, s16);
  }

  const bool wide = cc->inDepth == 2;
  const uint32_t values = wide ? 65536u : 256u;
  if (wide) {
    ch->cell16 = AllocArray<uint32_t>(65536);
    ch->cellOffset = AllocArray<int32_t>(256);
  } else {
    ch->cell8 = AllocArray<CCCell8>(256);
  }
  if (wide ? !ch->cell16 || !ch->cellOffset : !ch->cell8) {
    CCFreeInputTables(ch);
    return kErrMemory;
  }
  int j = 0;
  for (uint32_t v = 0; v < values; ++v) {
    // 8-bit values are scaled to 16 bits so they are compared against the same sample scale.
    const uint32_t h = wide ? v : To16(v);
    while (j < n - 2 && h >= s16[j + 1]) ++j;
    const uint32_t span = s16[j + 1] - s16[j];
    // Fraction within the cell, rounded to nearest; a value halfway between two samples gives
    // kCCFracOne/2, and values past the last sample are capped at kCCFracOne.
    const uint32_t f = ((h - s16[j]) * uint32_t(kCCFracOne) + span / 2) / span;
    const uint32_t frac = f > uint32_t(kCCFracOne) ? uint32_t(kCCFracOne) : f;
    if (wide)
      ch->cell16[v] = uint32_t(j) << 16 | frac;
    else
      ch->cell8[v] = CCCell8{int32_t(j) * nodeStep, frac};
  }
  if (wide)
    for (int c = 0; c < 256; ++c) ch->cellOffset[c] = c * nodeStep;
  // tableDepth is set only after every table is filled.
  ch->tableDepth = cc->inDepth;
  return CCBuildSimdChan(cc, chan, s16);
}

// Built only with AVX-512, three inputs and 2..kCCSimdMaxSamples samples; otherwise simd stays
// freed and kOk is returned, so the scalar tables are used alone.
int CCBuildSimdChan(ColorCircuit* cc, int chan, const uint32_t* s16) {
  CCInChan* ch = &cc->in[chan];
  ch->simd = static_cast<CCSimdChan*>(GuardedFree(ch->simd));
  const int n = ch->n;
  if (CpuLevelSupported() < kCpuAvx512 || cc->nIn != 3 || n < 2 || n > kCCSimdMaxSamples) return kOk;
  // 16-bit input looks at most one boundary past the cell of a run's first value.
  if (cc->inDepth == 2 && !CCCompactInput(cc)) return kOk;
  auto* t = AllocArray<CCSimdChan>(1);
  if (!t) return kErrMemory;
  std::memset(t, 0, sizeof *t);
  const int32_t nodeStep = ch->stride / cc->nOut;
  for (int j = 0; j < 32; ++j) {
    // Entries past the last cell keep next at 65536 and, after the memset, zero in every other
    // field.
    t->next[j] = 65536;
    if (j >= n - 1) continue;
    const uint32_t width = s16[j + 1] - s16[j];
    if (j < n - 2) t->next[j] = s16[j + 1];
    // Packs the cell start in the low 16 bits and the cell width above them; a float reciprocal of
    // the width replaces the division.
    t->startWidth[j] = s16[j] | width << 16;
    t->inverse[j] = 1.0f / float(width);
    t->offset[j] = int32_t(j) * nodeStep;
  }
  int j = 0;
  for (uint32_t b = 0; b < 256; ++b) {
    // First cell of the value run whose top byte is b. For 8-bit input b*257 equals To16(b)
    // exactly, e.g. 255*257 = 65535.
    const uint32_t h = cc->inDepth == 2 ? b * 256 : b * 257;
    while (j < n - 2 && h >= s16[j + 1]) ++j;
    t->first[b] = uint8_t(j);
  }
  ch->simd = t;
  return kOk;
}

// 8-bit output always gets a table, and identity stays set only if every entry maps to itself, as
// with low 0 and high 255. 16-bit output with the full 0..65535 range gets no table, since
// OutMap16 would return i unchanged.
int CCBuildOutputTable(ColorCircuit* cc, int chan) {
  CCOutChan* ch = &cc->out[chan];
  ch->table = GuardedFree(ch->table);
  ch->tableDepth = 0;
  ch->identity = 0;
  if (cc->outDepth == 1) {
    auto* t = AllocArray<uint8_t>(256);
    if (!t) return kErrMemory;
    ch->identity = 1;
    for (uint32_t i = 0; i < 256; ++i) {
      t[i] = uint8_t(OutMap8(ch->low, ch->high, i));
      ch->identity &= t[i] == i;
    }
    ch->table = t;
  } else if (!(ch->low == 0 && ch->high == 65535)) {
    auto* t = AllocArray<uint16_t>(65536);
    if (!t) return kErrMemory;
    for (uint32_t i = 0; i < 65536; ++i) t[i] = uint16_t(OutMap16(ch->low, ch->high, i));
    ch->table = t;
  }
  ch->tableDepth = cc->outDepth;
  return kOk;
}

// The direct tables of all kCCMaxChan channels are released first. Without data or completion the
// function returns with directIn and directOut at 0, so no direct path is used.
int CCBuildDirectTables(ColorCircuit* cc) {
  cc->directIn = cc->directOut = 0;
  for (int k = 0; k < kCCMaxChan; ++k) {
    cc->out[k].direct = GuardedFree(cc->out[k].direct);
    cc->out[k].direct2 = static_cast<uint16_t*>(GuardedFree(cc->out[k].direct2));
  }
  if (!cc->data || !cc->complete) return kOk;
  const bool prec16 = cc->precision == 2;
  const size_t curveLen = prec16 ? 65536 : 256;
  const bool in16 = cc->inDepth == 2, out16 = cc->outDepth == 2;
  const uint32_t inValues = in16 ? 65536u : 256u;
  // For 16-bit input and output with 8-bit curves, one table maps each 16-bit input to an 8-bit
  // curve value and a 256-entry table expands that value, instead of a 65536-word table per
  // channel.
  const bool twoStage = in16 && out16 && !prec16;

  for (int k = 0; k < cc->nOut; ++k) {
    CCOutChan* ch = &cc->out[k];
    // Curve k of a curve circuit, or output k of a one-input grid.
    auto curve = [&](uint32_t idx) -> uint32_t {
      // A one-input grid interleaves outputs per node (idx*nOut + k); curve circuits store each
      // curve as a block of curveLen entries.
      const size_t at = cc->hasGrid ? size_t(idx) * size_t(cc->nOut) + size_t(k) : size_t(k) * curveLen + idx;
      return prec16 ? static_cast<const uint16_t*>(cc->data)[at] : static_cast<const uint8_t*>(cc->data)[at];
    };
    // Moves an input value into the curve's index scale; e.g. 8-bit input with 16-bit curves
    // indexes at To16(v).
    auto toTable = [&](uint32_t v) { return in16 == prec16 ? v : in16 ? To8(v) : To16(v); };
    // Curve value (table scale) to the output value.
    auto toOut = [&](uint32_t c) {
      if (out16) return OutMap16(ch->low, ch->high, prec16 ? c : To16(c));
      return OutMap8(ch->low, ch->high, prec16 ? To8(c) : c);
    };
    if (twoStage) {
      auto* t1 = AllocArray<uint8_t>(65536);
      auto* t2 = AllocArray<uint16_t>(256);
      // Pointers are stored before the null check, so if only one allocation succeeds it is still
      // released by the next rebuild or by CCFreeOutputTables.
      ch->direct = t1;
      ch->direct2 = t2;
      if (!t1 || !t2) return kErrMemory;
      for (uint32_t v = 0; v < 65536; ++v) t1[v] = uint8_t(curve(To8(v)));
      for (uint32_t c = 0; c < 256; ++c) t2[c] = uint16_t(toOut(c));
    } else if (out16) {
      auto* t = AllocArray<uint16_t>(inValues);
      ch->direct = t;
      if (!t) return kErrMemory;
      for (uint32_t v = 0; v < inValues; ++v) t[v] = uint16_t(toOut(curve(toTable(v))));
    } else {
      auto* t = AllocArray<uint8_t>(inValues);
      ch->direct = t;
      if (!t) return kErrMemory;
      for (uint32_t v = 0; v < inValues; ++v) t[v] = uint8_t(toOut(curve(toTable(v))));
    }
  }
  // Set only after every channel is built, so a failure above leaves directIn and directOut at 0.
  cc->directIn = cc->inDepth;
  cc->directOut = cc->outDepth;
  return kOk;
}

// Missing outputs read as 0. packed holds 32-bit lanes in two words per node; simdNodes holds
// 16-bit lanes in one word per node.
void CCPackNode(ColorCircuit* cc, size_t node) {
  uint32_t v[4] = {0, 0, 0, 0};
  for (int k = 0; k < cc->nOut; ++k) {
    const size_t at = node * size_t(cc->nOut) + size_t(k);
    v[k] = cc->precision == 2 ? static_cast<const uint16_t*>(cc->data)[at] : static_cast<const uint8_t*>(cc->data)[at];
  }
  if (cc->packed) {
    cc->packed[2 * node] = uint64_t(v[0]) | uint64_t(v[1]) << 32;
    cc->packed[2 * node + 1] = uint64_t(v[2]) | uint64_t(v[3]) << 32;
  }
  if (cc->simdNodes)
    cc->simdNodes[node] = uint64_t(v[0]) | uint64_t(v[1]) << 16 | uint64_t(v[2]) << 32 | uint64_t(v[3]) << 48;
}

// Both arrays are freed first, so each rebuild starts empty. packed is built only for more than
// one output, and simdNodes only for three-input circuits on AVX-512.
int CCBuildPacked(ColorCircuit* cc) {
  cc->packed = static_cast<uint64_t*>(GuardedFree(cc->packed));
  cc->simdNodes = static_cast<uint64_t*>(GuardedFree(cc->simdNodes));
  if (!CCInterpolates(cc) || !cc->data || !cc->complete) return kOk;
  if (cc->nOut > 1) {
    cc->packed = AllocArray<uint64_t>(2 * cc->dataEntries);
    if (!cc->packed) return kErrMemory;
  }
  if (cc->nIn == 3 && CpuLevelSupported() >= kCpuAvx512) {
    cc->simdNodes = AllocArray<uint64_t>(cc->dataEntries);
    if (!cc->simdNodes) return kErrMemory;
  }
  for (size_t node = 0; node < cc->dataEntries; ++node) CCPackNode(cc, node);
  return kOk;
}

// Depends only on precision and output depth, so it needs to run once, before any tables are
// built.
void CCChooseShift(ColorCircuit* cc) {
  if (cc->precision == 1) {
    cc->shift = cc->outDepth == 1 ? 15 : 7;
    cc->rounding = cc->outDepth == 1 ? 16384u : 127u;
  } else {
    cc->shift = cc->outDepth == 1 ? 23 : 15;
    cc->rounding = cc->outDepth == 1 ? 0u : 16384u;
  }
}

// Curve circuits get only direct tables; grid circuits get input tables per channel, then output
// tables, then packed nodes, stopping at the first error.
int CCRebuildAll(ColorCircuit* cc) {
  if (!CCInterpolates(cc)) return CCBuildDirectTables(cc);
  for (int c = 0; c < cc->nIn; ++c) {
    int status = CCBuildInputTables(cc, c);
    if (status) return status;
  }
  for (int k = 0; k < cc->nOut; ++k) {
    int status = CCBuildOutputTable(cc, k);
    if (status) return status;
  }
  return CCBuildPacked(cc);
}

// complete must be set before the rebuild, because CCBuildDirectTables and CCBuildPacked build
// nothing when it is 0; it is cleared again if the rebuild fails.
int CCFinish(ColorCircuit* cc) {
  CCChooseShift(cc);
  cc->complete = 1;
  int status = CCRebuildAll(cc);
  if (status) cc->complete = 0;
  return status;
}
