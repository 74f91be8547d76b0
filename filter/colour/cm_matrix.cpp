// Small dense square arrays (dimension 1..6, 1..4 indices) in double or
// single precision, and Gauss-Jordan inversion. Inversion works on scratch
// copies kept in a process-wide cache of three slots per element width;
// CmScratchRelease empties it at the end of every engine operation.
#include <cmath>

#include "filter/colour/colour_internal.h"

namespace {

struct ScratchSlot {
  CmMatrix* m;
};
// Indexed directly by the CmElem value, with three slots for each element width.
ScratchSlot gScratch[2][3];  // [element width][slot]

size_t ElemSize(CmElem e) { return e == kCmDouble ? sizeof(double) : sizeof(float); }

// A cached matrix of this shape, or a new one put into a free (or the first)
// slot. Null when memory runs out.
CmMatrix* Scratch(int dim, int nIndices, CmElem elem) {
  // Slots are already split by element width, so a match needs only dim and index count. When
  // nothing matches and all slots are full, slot 0 is freed and replaced. If CmMatrixNew fails,
  // the slot stays null and null is returned.
  ScratchSlot* slots = gScratch[elem];
  for (int i = 0; i < 3; ++i)
    if (slots[i].m && slots[i].m->dim == dim && slots[i].m->nIndices == nIndices) return slots[i].m;
  int target = 0;
  for (int i = 0; i < 3; ++i)
    if (!slots[i].m) {
      target = i;
      break;
    }
  slots[target].m = CmMatrixFree(slots[target].m);
  CmMatrixNew(dim, nIndices, elem, &slots[target].m);
  return slots[target].m;
}

template <typename T>
int GaussJordan(T* a, T* inv, int n) {
  if (n == 1) {
    // The 1x1 case refuses magnitudes up to 1e-6, a far looser limit than the 1e-30 pivot test
    // below.
    if (std::fabs(double(a[0])) <= 1e-6) return kErrSystem;
    inv[0] = T(1) / a[0];
    return kOk;
  }
  for (int i = 0; i < n * n; ++i) inv[i] = T(0);
  for (int i = 0; i < n; ++i) inv[i * n + i] = T(1);
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    // Partial pivoting: the row with the largest magnitude in this column, from col down, is
    // swapped up. A pivot below 1e-30, or NaN, returns kErrSystem with inv partly written.
    for (int r = col + 1; r < n; ++r)
      if (std::fabs(double(a[r * n + col])) > std::fabs(double(a[pivot * n + col]))) pivot = r;
    if (!(std::fabs(double(a[pivot * n + col])) >= 1e-30)) return kErrSystem;
    if (pivot != col)
      for (int c = 0; c < n; ++c) {
        std::swap(a[pivot * n + c], a[col * n + c]);
        std::swap(inv[pivot * n + c], inv[col * n + c]);
      }
    T p = a[col * n + col];
    for (int c = 0; c < n; ++c) {
      a[col * n + c] /= p;
      inv[col * n + c] /= p;
    }
    for (int r = 0; r < n; ++r) {
      if (r == col) continue;
      T f = a[r * n + col];
      // A row already zero in this column needs no elimination.
      if (f == T(0)) continue;
      for (int c = 0; c < n; ++c) {
        a[r * n + c] -= f * a[col * n + c];
        inv[r * n + c] -= f * inv[col * n + c];
      }
    }
  }
  return kOk;
}

}  // namespace

int CmMatrixNew(int dim, int nIndices, CmElem elem, CmMatrix** out) {
  if (!out) return kErrParam;
  *out = nullptr;
  if (dim < 1 || dim > 6 || nIndices < 1 || nIndices > 4 || (elem != kCmDouble && elem != kCmFloat))
    return kErrParam;
  // count is dim raised to nIndices; for example dim 3 with 2 indices gives 9 elements, and the
  // largest shape, 6 with 4 indices, gives 1296.
  size_t count = 1;
  for (int i = 0; i < nIndices; ++i) count *= size_t(dim);
  // Header and elements in one block; the header size keeps doubles aligned.
  const size_t header = (sizeof(CmMatrix) + 15) & ~size_t(15);
  auto* raw = static_cast<unsigned char*>(GuardedAlloc(header + count * ElemSize(elem)));
  if (!raw) return kErrMemory;
  auto* m = reinterpret_cast<CmMatrix*>(raw);
  m->dim = dim;
  m->nIndices = nIndices;
  m->elem = elem;
  m->count = count;
  m->data = raw + header;
  std::memset(m->data, 0, count * ElemSize(elem));
  *out = m;
  return kOk;
}

// Returns null, so callers can free and clear a pointer in one assignment, as Scratch and
// CmScratchRelease do.
CmMatrix* CmMatrixFree(CmMatrix* m) {
  GuardedFree(m);
  return nullptr;
}

int CmMatrixCopy(const CmMatrix* src, CmMatrix* dst) {
  // Shape and element type must match exactly, because the whole element block is copied.
  if (!src || !dst || src->dim != dst->dim || src->nIndices != dst->nIndices || src->elem != dst->elem)
    return kErrParam;
  std::memcpy(dst->data, src->data, src->count * ElemSize(src->elem));
  return kOk;
}

int CmMatrixIdentity(CmMatrix* m) {
  // Only two-index matrices; any dim is allowed.
  if (!m || m->nIndices != 2) return kErrParam;
  const int n = m->dim;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      if (m->elem == kCmDouble)
        static_cast<double*>(m->data)[r * n + c] = r == c ? 1.0 : 0.0;
      else
        static_cast<float*>(m->data)[r * n + c] = r == c ? 1.0f : 0.0f;
    }
  return kOk;
}

int CmMatrixInvert(const CmMatrix* in, CmMatrix* out) {
  if (!in || !out || in->nIndices != 2 || out->nIndices != 2 || in->dim != out->dim || in->elem != out->elem)
    return kErrParam;
  // in is copied into scratch, so it stays unchanged. The copy's status is not checked, since the
  // scratch matrix has in's shape and width by construction.
  CmMatrix* work = Scratch(in->dim, 2, in->elem);
  if (!work) return kErrMemory;
  CmMatrixCopy(in, work);
  if (in->elem == kCmDouble)
    return GaussJordan(static_cast<double*>(work->data), static_cast<double*>(out->data), in->dim);
  return GaussJordan(static_cast<float*>(work->data), static_cast<float*>(out->data), in->dim);
}

// Must be called after any CmMatrixInvert, because the cache keeps its matrices until this runs.
void CmScratchRelease() {
  for (auto& kind : gScratch)
    for (auto& slot : kind) slot.m = CmMatrixFree(slot.m);
}
