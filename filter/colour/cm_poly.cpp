// Least-squares polynomial fit of degree 0..5 from running power and moment
// sums, in double precision.
#include "filter/colour/colour_internal.h"

int CmPolyInit(CmPoly* poly, int degree) {
  if (!poly || degree < 0 || degree > 5) return kErrParam;
  std::memset(poly, 0, sizeof *poly);
  poly->degree = degree;
  return kOk;
}

// Each sample adds 1, x, ..., x^(2d) to powSum and y·x^k for k ≤ d to momSum, building the normal
// equations incrementally. For example, with d = 1, x = 2 and y = 3, it adds 1, 2 and 4 to powSum
// and 3 and 6 to momSum.
int CmPolyAdd(CmPoly* poly, double x, double y) {
  if (!poly || poly->degree < 0 || poly->degree > 5) return kErrParam;
  double p = 1.0;
  for (int k = 0; k <= 2 * poly->degree; ++k) {
    poly->powSum[k] += p;
    if (k <= poly->degree) poly->momSum[k] += y * p;
    p *= x;
  }
  poly->ySquares += y * y;
  ++poly->samples;
  return kOk;
}

int CmPolySolve(CmPoly* poly) {
  if (!poly || poly->degree < 0 || poly->degree > 5) return kErrParam;
  const int d = poly->degree;
  // At least d + 1 samples are needed before the (d+1)×(d+1) system is attempted.
  if (poly->samples <= d) return kErrParam;
  for (double& c : poly->coef) c = 0.0;
  // Degree 0 is the mean of y: the sum of y divided by the sample count.
  if (d == 0) {
    poly->coef[0] = poly->momSum[0] / poly->powSum[0];
    return kOk;
  }
  CmMatrix* a = nullptr;
  CmMatrix* inv = nullptr;
  int status = CmMatrixNew(d + 1, 2, kCmDouble, &a);
  if (status == 0) status = CmMatrixNew(d + 1, 2, kCmDouble, &inv);
  if (status == 0) {
    auto* m = static_cast<double*>(a->data);
    for (int r = 0; r <= d; ++r)
      for (int c = 0; c <= d; ++c) m[r * (d + 1) + c] = poly->powSum[r + c];
    status = CmMatrixInvert(a, inv);
    if (status == 0) {
      auto* mi = static_cast<double*>(inv->data);
      for (int r = 0; r <= d; ++r) {
        double s = 0.0;
        for (int c = 0; c <= d; ++c) s += mi[r * (d + 1) + c] * poly->momSum[c];
        poly->coef[r] = s;
      }
    }
  }
  CmMatrixFree(a);
  CmMatrixFree(inv);
  return status;
}

int CmPolyEval(const CmPoly* poly, double x, float* out) {
  if (!poly || !out || poly->degree < 0 || poly->degree > 5) return kErrParam;
  double v = 0.0;
  // Horner's scheme runs from the highest coefficient down to coef[0].
  for (int k = poly->degree; k >= 0; --k) v = v * x + poly->coef[k];
  *out = float(v);
  return kOk;
}
