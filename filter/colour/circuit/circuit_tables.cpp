// The evaluation tables of a circuit: cell offsets and fractions per input
// value, output range tables, and the direct tables of curve circuits. They
// are built once per change of samples, range or depth so that evaluation
// never searches or divides.
#include <cstring>

#include "filter/colour/circuit/circuit_internal.h"

namespace {

template <typename T>
T* AllocArray(size_t n) {
  return static_cast<T*>(GuardedAlloc(n * sizeof(T)));
}

// Pixel values in 16-bit units: an 8-bit value v counts as (v * 65535 + 127) / 255.
inline uint32_t To16(uint32_t v) { return (v * 65535u + 127u) / 255u; }
inline uint32_t To8(uint32_t v) {
  uint32_t r = (v * 255u + 32767u) / 65535u;
  return r > 255u ? 255u : r;
}

inline uint32_t Clamp(int64_t v, int64_t hi) { return uint32_t(v < 0 ? 0 : v > hi ? hi : v); }

// The output range maps the full scale of the side linearly onto low..high.
inline uint32_t OutMap8(int low, int high, uint32_t i) {
  return Clamp((int64_t(low) * 255 + int64_t(i) * (high - low) + 127) / 255, 255);
}
inline uint32_t OutMap16(int low, int high, uint32_t i) {
  return Clamp((int64_t(low) * 65535 + int64_t(i) * (high - low) + 32767) / 65535, 65535);
}

}  // namespace

void CCFreeInputTables(CCInChan* ch) {
  ch->cellOffset = static_cast<int32_t*>(GuardedFree(ch->cellOffset));
  ch->cellIndex = static_cast<uint8_t*>(GuardedFree(ch->cellIndex));
  ch->fraction = static_cast<uint16_t*>(GuardedFree(ch->fraction));
  ch->tableDepth = 0;
}

void CCFreeOutputTables(CCOutChan* ch) {
  ch->table = GuardedFree(ch->table);
  ch->direct = GuardedFree(ch->direct);
  ch->direct2 = static_cast<uint16_t*>(GuardedFree(ch->direct2));
  ch->tableDepth = 0;
}

int CCBuildInputTables(ColorCircuit* cc, int chan) {
  CCInChan* ch = &cc->in[chan];
  CCFreeInputTables(ch);
  const int n = ch->n;
  if (n < 2 || n > kCCMaxSamples) return kColourOk;  // nothing to build yet
  uint32_t s16[kCCMaxSamples];
  for (int j = 0; j < n; ++j) s16[j] = cc->precision == 2 ? ch->samples[j] : To16(ch->samples[j]);

  const bool wide = cc->inDepth == 2;
  const uint32_t values = wide ? 65536u : 256u;
  ch->cellOffset = AllocArray<int32_t>(256);
  ch->fraction = AllocArray<uint16_t>(values);
  if (wide) ch->cellIndex = AllocArray<uint8_t>(65536);
  if (!ch->cellOffset || !ch->fraction || (wide && !ch->cellIndex)) {
    CCFreeInputTables(ch);
    return kColourErrMemory;
  }
  int j = 0;
  for (uint32_t v = 0; v < values; ++v) {
    const uint32_t h = wide ? v : To16(v);
    while (j < n - 2 && h >= s16[j + 1]) ++j;
    const uint32_t span = s16[j + 1] - s16[j];
    const uint32_t f = ((h - s16[j]) * uint32_t(kCCFracOne) + span / 2) / span;
    ch->fraction[v] = uint16_t(f > uint32_t(kCCFracOne) ? kCCFracOne : f);
    if (wide)
      ch->cellIndex[v] = uint8_t(j);
    else
      ch->cellOffset[v] = int32_t(j) * ch->stride;
  }
  if (wide)
    for (int c = 0; c < 256; ++c) ch->cellOffset[c] = c * ch->stride;
  ch->tableDepth = cc->inDepth;
  return kColourOk;
}

int CCBuildOutputTable(ColorCircuit* cc, int chan) {
  CCOutChan* ch = &cc->out[chan];
  ch->table = GuardedFree(ch->table);
  ch->tableDepth = 0;
  if (cc->outDepth == 1) {
    auto* t = AllocArray<uint8_t>(256);
    if (!t) return kColourErrMemory;
    for (uint32_t i = 0; i < 256; ++i) t[i] = uint8_t(OutMap8(ch->low, ch->high, i));
    ch->table = t;
  } else if (!(ch->low == 0 && ch->high == 65535)) {
    auto* t = AllocArray<uint16_t>(65536);
    if (!t) return kColourErrMemory;
    for (uint32_t i = 0; i < 65536; ++i) t[i] = uint16_t(OutMap16(ch->low, ch->high, i));
    ch->table = t;
  }
  ch->tableDepth = cc->outDepth;
  return kColourOk;
}

int CCBuildDirectTables(ColorCircuit* cc) {
  cc->directIn = cc->directOut = 0;
  for (int k = 0; k < kCCMaxChan; ++k) {
    cc->out[k].direct = GuardedFree(cc->out[k].direct);
    cc->out[k].direct2 = static_cast<uint16_t*>(GuardedFree(cc->out[k].direct2));
  }
  if (!cc->data || !cc->complete) return kColourOk;
  const bool prec16 = cc->precision == 2;
  const size_t curveLen = prec16 ? 65536 : 256;
  const bool in16 = cc->inDepth == 2, out16 = cc->outDepth == 2;
  const uint32_t inValues = in16 ? 65536u : 256u;
  const bool twoStage = in16 && out16 && !prec16;

  for (int k = 0; k < cc->nOut; ++k) {
    CCOutChan* ch = &cc->out[k];
    // Curve k of a curve circuit, or output k of a one-input grid.
    auto curve = [&](uint32_t idx) -> uint32_t {
      const size_t at = cc->hasGrid ? size_t(idx) * size_t(cc->nOut) + size_t(k) : size_t(k) * curveLen + idx;
      return prec16 ? static_cast<const uint16_t*>(cc->data)[at] : static_cast<const uint8_t*>(cc->data)[at];
    };
    auto toTable = [&](uint32_t v) { return in16 == prec16 ? v : in16 ? To8(v) : To16(v); };
    // Curve value (table scale) to the output value.
    auto toOut = [&](uint32_t c) {
      if (out16) return OutMap16(ch->low, ch->high, prec16 ? c : To16(c));
      return OutMap8(ch->low, ch->high, prec16 ? To8(c) : c);
    };
    if (twoStage) {
      auto* t1 = AllocArray<uint8_t>(65536);
      auto* t2 = AllocArray<uint16_t>(256);
      ch->direct = t1;
      ch->direct2 = t2;
      if (!t1 || !t2) return kColourErrMemory;
      for (uint32_t v = 0; v < 65536; ++v) t1[v] = uint8_t(curve(To8(v)));
      for (uint32_t c = 0; c < 256; ++c) t2[c] = uint16_t(toOut(c));
    } else if (out16) {
      auto* t = AllocArray<uint16_t>(inValues);
      ch->direct = t;
      if (!t) return kColourErrMemory;
      for (uint32_t v = 0; v < inValues; ++v) t[v] = uint16_t(toOut(curve(toTable(v))));
    } else {
      auto* t = AllocArray<uint8_t>(inValues);
      ch->direct = t;
      if (!t) return kColourErrMemory;
      for (uint32_t v = 0; v < inValues; ++v) t[v] = uint8_t(toOut(curve(toTable(v))));
    }
  }
  cc->directIn = cc->inDepth;
  cc->directOut = cc->outDepth;
  return kColourOk;
}

void CCChooseShift(ColorCircuit* cc) {
  if (cc->precision == 1) {
    cc->shift = cc->outDepth == 1 ? 15 : 7;
    cc->rounding = cc->outDepth == 1 ? 16384u : 127u;
  } else {
    cc->shift = cc->outDepth == 1 ? 23 : 15;
    cc->rounding = cc->outDepth == 1 ? 0u : 16384u;
  }
}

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
  return kColourOk;
}

int CCFinish(ColorCircuit* cc) {
  CCChooseShift(cc);
  cc->complete = 1;
  int status = CCRebuildAll(cc);
  if (status) cc->complete = 0;
  return status;
}
