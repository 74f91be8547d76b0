// Reversible 5/3 lifting (rows and columns) and the per-level row pipelines
// that make a stripe-by-stripe transform equal to the whole-image transform.
// The decoder's hot loops come from the kernel set of the processor level.
#include <cstring>

#include "format/codec/sxf_kernels.h"
#include "format/codec/sxf_lifting_ops.h"
#include "format/codec/sxf_transform.h"

namespace sxf {
namespace {

// Samples per channel in one row at a level, halving with each level above the first: for
// codedWidth 512, level 3 gives 512 >> 2 = 128.
int32_t LevelWidth(int32_t codedWidth, int level) { return codedWidth >> (level - 1); }

// Each level's state holds one LevelWidth-long row per channel, one after another, so channel c
// starts c times that width into the level's block.
int32_t* LevelState(Pipeline& p, int level, int32_t channel, int32_t codedWidth) {
  return p.state[level] + static_cast<ptrdiff_t>(channel) * LevelWidth(codedWidth, level);
}

// Forward vertical step for the pair (even row a, odd row b) with the next
// even row c (null at the bottom edge). `prev` holds the previous high-pass row.
void ForwardColumnStep(int32_t* a, int32_t* b, const int32_t* c, int32_t* prev, ptrdiff_t stride, int32_t n,
                       bool first) {
  // Predicts the odd row from the rounded mean of its even neighbours, or from a alone at the
  // bottom edge. Then updates the even row from this and the previous high-pass row; the first
  // pair has no row above and uses HalfUp(d) instead.
  for (int32_t i = 0; i < n; ++i) {
    ptrdiff_t o = i * stride;
    int32_t d = c ? Sub(b[o], Half(a[o], c[o])) : Sub(b[o], a[o]);
    b[o] = d;
    a[o] = Add(a[o], first ? HalfUp(d) : Quarter(prev[i], d));
    prev[i] = d;
  }
}

// Grid row j of a level lies at plane row j * 2^(level-1). Level 1 receiving row 2 finishes the
// pair (0, 1) and hands row 0 on to level 2 as its row 0.
void ForwardReceive(Pipeline& p, const Planes& planes, int level, int32_t j) {
  const int32_t stride = 1 << (level - 1);
  const int32_t n = LevelWidth(planes.codedWidth, level);
  const int32_t rows = p.codedHeight >> (level - 1);
  // The next grid row this level expects.
  p.next[level] = j + 1;
  for (int32_t c = 0; c < planes.channels; ++c) LiftForward(planes.Row(c, j * stride), stride, n);

  int32_t emit = -1;
  // An even row j completes the pair above it, which needed j as its lower neighbour.
  if ((j & 1) == 0 && j >= 2) {
    int32_t k = j / 2 - 1;
    for (int32_t c = 0; c < planes.channels; ++c) {
      ForwardColumnStep(planes.Row(c, (j - 2) * stride), planes.Row(c, (j - 1) * stride),
                        planes.Row(c, j * stride), LevelState(p, level, c, planes.codedWidth), stride, n,
                        k == 0);
    }
    emit = j - 2;
  } else if ((j & 1) == 1 && j == rows - 1) {
    int32_t k = (j - 1) / 2;
    for (int32_t c = 0; c < planes.channels; ++c) {
      ForwardColumnStep(planes.Row(c, (j - 1) * stride), planes.Row(c, j * stride), nullptr,
                        LevelState(p, level, c, planes.codedWidth), stride, n, k == 0);
    }
    emit = j - 1;
  }
  // The finished even row is low-pass row emit / 2 of the next level; the coarsest level keeps it
  // in place.
  if (emit >= 0 && level < p.levels) ForwardReceive(p, planes, level + 1, emit / 2);
}
void InverseEmit(Pipeline& p, const Planes& planes, int level, int32_t j);

// Level `level` receives its even grid row j (k = j / 2): the low-pass row
// restored by the coarser level, with the detail row j + 1 from the stripe.
void InverseReceive(Pipeline& p, const Planes& planes, int level, int32_t j) {
  const int32_t stride = 1 << (level - 1);
  const int32_t n = LevelWidth(planes.codedWidth, level);
  const int32_t rows = p.codedHeight >> (level - 1);
  const int32_t k = j / 2;
  // j and j + 1 are the level's final pair when j + 2 reaches the row count.
  const bool last = j + 2 >= rows;
  const InverseKernels& kernels = ActiveKernels();
  p.next[level] = j + 2;
  for (int32_t c = 0; c < planes.channels; ++c) {
    int32_t* s = planes.Row(c, j * stride);
    int32_t* d = planes.Row(c, (j + 1) * stride);
    // A null dp selects the top-edge form of the column step.
    int32_t* dp = k == 0 ? nullptr : planes.Row(c, (j - 1) * stride);
    int32_t* x = LevelState(p, level, c, planes.codedWidth);
    // Strides 1, 2 and 4 use the processor's kernels; wider strides use the generic loop.
    if (stride == 1) {
      kernels.columnsUnit(s, d, dp, x, n, last);
    } else if (stride == 2) {
      kernels.columnsPairs(s, d, dp, x, n, last);
    } else if (stride == 4) {
      kernels.columnsQuads(s, d, dp, x, n, last);
    } else {
      InverseColumns<0>(s, d, dp, x, n, stride, last);
    }
  }
  // This step's update completes the detail row j - 1 above. It is lifted and emitted before row
  // j, so rows leave in increasing order.
  if (k > 0) {
    for (int32_t c = 0; c < planes.channels; ++c) LiftInverse(planes.Row(c, (j - 1) * stride), stride, n);
    InverseEmit(p, planes, level, j - 1);
  }
  for (int32_t c = 0; c < planes.channels; ++c) LiftInverse(planes.Row(c, j * stride), stride, n);
  InverseEmit(p, planes, level, j);
  // With last set, the column step also completed row j + 1, so it follows j.
  if (last) {
    for (int32_t c = 0; c < planes.channels; ++c) LiftInverse(planes.Row(c, (j + 1) * stride), stride, n);
    InverseEmit(p, planes, level, j + 1);
  }
}

// At or below stopLevel the row is output at that resolution. Otherwise it becomes even row 2j of
// the finer level.
void InverseEmit(Pipeline& p, const Planes& planes, int level, int32_t j) {
  if (level <= p.stopLevel) {
    p.emitted = j + 1;
    return;
  }
  InverseReceive(p, planes, level - 1, 2 * j);
}

}  // namespace

// Predicts the odd samples, then updates the even ones. The last odd sample has only its left
// neighbour, and x[0] only its right one; n is taken to be even.
void LiftForward(int32_t* x, ptrdiff_t st, int32_t n) {
  const int32_t half = n / 2;
  for (int32_t k = 0; k < half - 1; ++k) {
    x[(2 * k + 1) * st] = Sub(x[(2 * k + 1) * st], Half(x[2 * k * st], x[(2 * k + 2) * st]));
  }
  x[(n - 1) * st] = Sub(x[(n - 1) * st], x[(n - 2) * st]);
  x[0] = Add(x[0], HalfUp(x[st]));
  for (int32_t k = 1; k < half; ++k) {
    x[2 * k * st] = Add(x[2 * k * st], Quarter(x[(2 * k - 1) * st], x[(2 * k + 1) * st]));
  }
}

// Chooses the routine by stride, as the column step does.
void LiftInverse(int32_t* x, ptrdiff_t st, int32_t n) {
  if (st == 1) {
    ActiveKernels().liftUnit(x, n);
  } else if (st == 2) {
    ActiveKernels().liftPairs(x, n);
  } else if (st == 4) {
    ActiveKernels().liftQuads(x, n);
  } else {
    LiftInverseStrided(x, st, n);
  }
}

// For 3 levels, width 512 and 3 channels: 3 * (512 + 256 + 128) = 2688 samples.
size_t PipelineStateSamples(int32_t levels, int32_t codedWidth, int32_t channels) {
  size_t total = 0;
  for (int level = 1; level <= levels; ++level) {
    total += static_cast<size_t>(channels) * static_cast<size_t>(LevelWidth(codedWidth, level));
  }
  return total;
}

// stopLevel 1 means full-resolution output. State is carved in the same level order
// PipelineStateSamples sums, so stateMemory must hold that many samples.
void PipelineInit(Pipeline& p, int32_t levels, int32_t codedHeight, int32_t codedWidth, int32_t channels,
                  int32_t* stateMemory) {
  p = Pipeline{};
  p.levels = levels;
  p.codedHeight = codedHeight;
  p.stopLevel = 1;
  int32_t* at = stateMemory;
  for (int level = 1; level <= levels; ++level) {
    p.state[level] = at;
    at += static_cast<ptrdiff_t>(channels) * LevelWidth(codedWidth, level);
  }
}

void ForwardPushRow(Pipeline& p, const Planes& planes, int32_t row) { ForwardReceive(p, planes, 1, row); }

// gridRow is an even row of the coarsest level. For example, gridRow 4 means three low-band rows
// are ready.
void InversePushRow(Pipeline& p, const Planes& planes, int32_t gridRow) {
  if (p.stopLevel > p.levels) {
    // Reduced by every level: the coarsest low band is the output as it stands.
    p.emitted = gridRow / 2 + 1;
    return;
  }
  InverseReceive(p, planes, p.levels, gridRow);
}

}  // namespace sxf
