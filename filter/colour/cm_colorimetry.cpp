// Colorimetric conversions: daylight whites from a temperature, xyY, XYZ,
// CIE lightness, Lab and LCh, the working-space matrices and chromatic
// adaptation. Out-of-range input is clipped, never refused.
#include <cmath>

#include "filter/colour/colour_internal.h"

namespace {

// kEpsilon and kKappa join the cube-root and linear pieces of CIE lightness. At t = kEpsilon, 116
// x cbrt(t) - 16 and kKappa x t both equal 8, so the inverse functions below switch at L = 8.
constexpr double kEpsilon = 0.008856451679035631;  // (6/29)^3
constexpr double kKappa = 903.2962962962963;       // (29/3)^3

// Row-major 3x3, read by Mul3 as m[3 * row + col]. CmAdaptWhite uses it for method 1 and uses
// kBradfordInv to return to XYZ.
const CmMat3 kBradford = {{0.8951f, 0.2664f, -0.1614f, -0.7502f, 1.7135f, 0.0367f, 0.0389f, -0.0685f, 1.0296f}};
const CmMat3 kBradfordInv = {
    {0.986993f, -0.147054f, 0.159963f, 0.432305f, 0.51836f, 0.0492912f, -0.00852866f, 0.0400428f, 0.968487f}};
// The matrix pair CmAdaptWhite takes for method 2, in the same row-major layout.
const CmMat3 kHpe = {{0.40024f, 0.7076f, -0.08081f, -0.2263f, 1.16532f, 0.0457f, 0.0f, 0.0f, 0.91822f}};
const CmMat3 kHpeInv = {
    {1.85994f, -1.12938f, 0.219897f, 0.361191f, 0.638812f, -6.3706e-6f, 0.0f, 0.0f, 1.08906f}};

// Negative components become zero, and so does NaN, because the comparison fails for it.
void ClipXyz(const float in[3], float out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = in[c] > 0.0f ? in[c] : 0.0f;
}

// Results go through a temporary, so out may be the same array as in.
void Mul3(const CmMat3& m, const float in[3], float out[3]) {
  float r[3];
  for (int i = 0; i < 3; ++i) r[i] = m.m[3 * i] * in[0] + m.m[3 * i + 1] * in[1] + m.m[3 * i + 2] * in[2];
  for (int i = 0; i < 3; ++i) out[i] = r[i];
}

// t must already be divided by the white component. The result is the cube root above kEpsilon and
// otherwise the linear segment that meets it there.
float LabF(float t) {
  return t > kEpsilon ? std::cbrt(t) : float((kKappa * t + 16.0) / 116.0);
}

}  // namespace

// The power of the magnitude with the sign put back, so the curve is odd-symmetric; for example x
// = -8 and g = 1/3 give about -2.
float CmSignedPow(float x, float g) { return x >= 0.0f ? std::pow(x, g) : -std::pow(-x, g); }

// Kelvin is clamped to 4000..25000 first, so an out-of-range temperature gives the endpoint white
// rather than an error. x comes from a cubic in 1/T with one coefficient set below 7000 K and
// another above it, y comes from a quadratic in x, and Y is fixed at 1. Only a null output is
// refused.
int CmCctToXy(float kelvin, float xyY[3]) {
  if (!xyY) return kErrParam;
  double t = ClampF(kelvin, 4000.0f, 25000.0f);
  double u = 1.0 / t;
  double x = t < 7000.0 ? -4.6070e9 * u * u * u + 2.9678e6 * u * u + 99.11 * u + 0.244063
                        : -2.0064e9 * u * u * u + 1.9018e6 * u * u + 247.48 * u + 0.23704;
  xyY[0] = float(x);
  xyY[1] = float(-3.0 * x * x + 2.87 * x - 0.275);
  xyY[2] = 1.0f;
  return kOk;
}

int CmCctToXyz(float kelvin, float xyz[3]) {
  if (!xyz) return kErrParam;
  float xyY[3];
  // The status can be ignored because xyY is a local array and never null.
  CmCctToXy(kelvin, xyY);
  return CmXyYToXyz(xyY, xyz);
}

// Negative inputs clip to zero. If x + y exceeds 1, both are scaled so their sum is 1, which keeps
// 1 - x - y non-negative; for example x = 0.8 and y = 0.4 become 0.667 and 0.333.
int CmXyYToXyz(const float in[3], float xyz[3]) {
  if (!in || !xyz) return kErrParam;
  float x = in[0] > 0.0f ? in[0] : 0.0f;
  float y = in[1] > 0.0f ? in[1] : 0.0f;
  float Y = in[2] > 0.0f ? in[2] : 0.0f;
  if (x + y > 1.0f) {
    float s = x + y;
    x /= s;
    y /= s;
  }
  // A near-zero y would divide by zero in both X and Z, so the result is black instead.
  if (y < 1e-10f) {
    xyz[0] = xyz[1] = xyz[2] = 0.0f;
    return kOk;
  }
  xyz[0] = Y * x / y;
  xyz[1] = Y;
  xyz[2] = Y * (1.0f - x - y) / y;
  return kOk;
}

int CmXyzToXyY(const float in[3], const float fallbackWhite[3], float xyY[3]) {
  if (!in || !fallbackWhite || !xyY) return kErrParam;
  float v[3];
  ClipXyz(in, v);
  float s = v[0] + v[1] + v[2];
  // Black has no chromaticity, so x and y come from fallbackWhite; a white that also sums to zero
  // gives 0, 0. Y stays v[1], which is near zero.
  if (s < 1e-10f) {
    float w[3];
    ClipXyz(fallbackWhite, w);
    float sw = w[0] + w[1] + w[2];
    xyY[0] = sw < 1e-10f ? 0.0f : w[0] / sw;
    xyY[1] = sw < 1e-10f ? 0.0f : w[1] / sw;
    xyY[2] = v[1];
    return kOk;
  }
  xyY[0] = v[0] / s;
  xyY[1] = v[1] / s;
  xyY[2] = v[1];
  return kOk;
}

// The curve is applied to |y| and the sign restored, so negative Y gives negative lightness. For
// example y = 1 gives 100, and y = 0.001 gives about 0.903.
int CmYToLightness(float y, float* lightness) {
  if (!lightness) return kErrParam;
  double a = std::fabs(double(y));
  double l = a > kEpsilon ? 116.0 * std::cbrt(a) - 16.0 : kKappa * a;
  *lightness = float(y < 0.0f ? -l : l);
  return kOk;
}

int CmLightnessToY(float lightness, float* y) {
  if (!y) return kErrParam;
  double a = std::fabs(double(lightness));
  double r;
  // Splits at L = 8, the lightness at kEpsilon. For example L = 100 gives f = 1 and Y = 1.
  if (a > 8.0) {
    double f = (a + 16.0) / 116.0;
    r = f * f * f;
  } else {
    r = a / kKappa;
  }
  *y = float(lightness < 0.0f ? -r : r);
  return kOk;
}

int CmXyzToLab(const float xyz[3], const float white[3], float lab[3]) {
  if (!xyz || !white || !lab) return kErrParam;
  // Each white component divides, so all three must be positive; the negated test also refuses
  // NaN.
  if (!(white[0] > 0.0f && white[1] > 0.0f && white[2] > 0.0f)) return kErrParam;
  float v[3];
  ClipXyz(xyz, v);
  float fx = LabF(v[0] / white[0]), fy = LabF(v[1] / white[1]), fz = LabF(v[2] / white[2]);
  lab[0] = 116.0f * fy - 16.0f;
  lab[1] = 500.0f * (fx - fy);
  lab[2] = 200.0f * (fy - fz);
  return kOk;
}

// White is not checked here, since it only multiplies.
int CmLabToXyz(const float lab[3], const float white[3], float xyz[3]) {
  if (!lab || !white || !xyz) return kErrParam;
  if (!(lab[0] >= 1e-10f)) {  // also L at or below 0, and NaN
    xyz[0] = xyz[1] = xyz[2] = 0.0f;
    return kOk;
  }
  double L = lab[0];
  double fy, yr;
  // Uses the same L = 8 split as CmLightnessToY. Below it, fy is rebuilt from yr through the
  // linear segment, so the a and b offsets apply to the same f the forward direction produced.
  if (L > 8.0) {
    fy = (L + 16.0) / 116.0;
    yr = fy * fy * fy;
  } else {
    yr = L / kKappa;
    fy = (kKappa * yr + 16.0) / 116.0;
  }
  // 0.002 and 0.005 are 1/500 and 1/200, undoing the scales of CmXyzToLab.
  double fx = fy + double(lab[1]) * 0.002;
  double fz = fy - double(lab[2]) * 0.005;
  // Inverts LabF by cubing f and, below kEpsilon, using the linear segment instead.
  auto back = [](double f) {
    double c = f * f * f;
    return c > kEpsilon ? c : (116.0 * f - 16.0) / kKappa;
  };
  xyz[0] = float(back(fx) * white[0]);
  xyz[1] = float(yr * white[1]);
  xyz[2] = float(back(fz) * white[2]);
  return kOk;
}

int CmLabToXyzAtCct(const float lab[3], float kelvin, float xyz[3]) {
  float white[3];
  CmCctToXyz(kelvin, white);
  return CmLabToXyz(lab, white, xyz);
}

int CmLabToLch(const float lab[3], float lch[3]) {
  if (!lab || !lch) return kErrParam;
  float a = lab[1], b = lab[2];
  lch[0] = lab[0];
  lch[1] = std::sqrt(a * a + b * b);
  // Chroma is the length of (a, b); the hue in degrees is passed through WrapDegrees.
  lch[2] = WrapDegrees(float(std::atan2(double(b), double(a)) * 180.0 / M_PI));
  return kOk;
}

int CmLchToLab(const float lch[3], float lab[3]) {
  if (!lch || !lab) return kErrParam;
  float C = lch[1];
  float h = WrapDegrees(lch[2]);
  lab[0] = lch[0];
  // tan is unbounded at 90 and 270 degrees, so those hues set a to zero directly.
  if (std::fabs(h - 90.0f) <= 1e-5f) {
    lab[1] = 0.0f;
    lab[2] = C;
    return kOk;
  }
  if (std::fabs(h - 270.0f) <= 1e-5f) {
    lab[1] = 0.0f;
    lab[2] = -C;
    return kOk;
  }
  // |a| = C / sqrt(tan^2 + 1), with the sign taken from the quadrant. b is taken from C^2 - a^2,
  // held at zero or above against rounding, and is negative above 180 degrees. For example C = 10
  // and h = 135 give a = -7.07 and b = 7.07.
  double t = std::tan(double(h) * M_PI / 180.0);
  double a = double(C) / std::sqrt(t * t + 1.0);
  if (h > 90.0f && h < 270.0f) a = -a;
  double bb = double(C) * C - a * a;
  double b = std::sqrt(bb > 0.0 ? bb : 0.0);
  if (h > 180.0f) b = -b;
  lab[1] = float(a);
  lab[2] = float(b);
  return kOk;
}

int CmMatrixApply(const CmMat3* m, const float in[3], float out[3]) {
  if (!m || !in || !out) return kErrParam;
  Mul3(*m, in, out);
  return kOk;
}

// 3x3 inverse through the engine's float matrix objects.
static int Invert3(const CmMat3& in, CmMat3* out) {
  CmMatrix* a = nullptr;
  CmMatrix* b = nullptr;
  // A failed first allocation skips the second, and both matrices are freed whether or not
  // allocation and inversion succeeded.
  int status = CmMatrixNew(3, 2, kCmFloat, &a);
  if (status == 0) status = CmMatrixNew(3, 2, kCmFloat, &b);
  if (status == 0) {
    std::memcpy(a->data, in.m, sizeof in.m);
    status = CmMatrixInvert(a, b);
    if (status == 0) std::memcpy(out->m, b->data, sizeof out->m);
  }
  CmMatrixFree(a);
  CmMatrixFree(b);
  // Empties the scratch cache that CmMatrixInvert filled.
  CmScratchRelease();
  return status;
}

// Each column is the XYZ of a primary at Y = 1. Solving cols x s = white gives a scale per
// primary, and scaling the columns by it maps RGB (1, 1, 1) to the white. A primary with |y| below
// 1e-10, or NaN, gives kErrSystem.
int CmRgbToXyzMatrix(const float primaries[6], const float white[3], CmMat3* out) {
  if (!primaries || !white || !out) return kErrParam;
  CmMat3 cols;
  for (int p = 0; p < 3; ++p) {
    float x = primaries[2 * p], y = primaries[2 * p + 1];
    if (!(std::fabs(y) >= 1e-10f)) return kErrSystem;
    cols.m[p] = x / y;
    cols.m[3 + p] = 1.0f;
    cols.m[6 + p] = (1.0f - x - y) / y;
  }
  CmMat3 inv;
  int status = Invert3(cols, &inv);
  if (status != 0) return status;
  float s[3];
  Mul3(inv, white, s);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out->m[3 * r + c] = cols.m[3 * r + c] * s[c];
  return kOk;
}

int CmXyzToRgbMatrix(const float primaries[6], const float white[3], CmMat3* out) {
  if (!out) return kErrParam;
  CmMat3 fwd;
  // Errors from building the forward matrix or from inverting it are passed through.
  int status = CmRgbToXyzMatrix(primaries, white, &fwd);
  if (status != 0) return status;
  return Invert3(fwd, out);
}

int CmAdaptWhite(const float xyz[3], const float src[3], const float dst[3], int method, float out[3]) {
  if (!xyz || !src || !dst || !out) return kErrParam;
  float v[3], s[3], d[3];
  ClipXyz(xyz, v);
  ClipXyz(src, s);
  ClipXyz(dst, d);
  // Method 0 scales XYZ directly by dst / src. Any clipped source component below 1e-10 gives
  // kErrSystem.
  if (method == 0) {
    for (int c = 0; c < 3; ++c) {
      if (s[c] < 1e-10f) return kErrSystem;
      out[c] = v[c] * d[c] / s[c];
    }
    return kOk;
  }
  if (method != 1 && method != 2) return kErrParam;
  // Methods 1 and 2 do the same scaling in the space of the chosen matrix and map back with its
  // partner; any other method gives kErrParam.
  const CmMat3& m = method == 1 ? kBradford : kHpe;
  const CmMat3& mi = method == 1 ? kBradfordInv : kHpeInv;
  float cs[3], cd[3], cv[3];
  Mul3(m, s, cs);
  Mul3(m, d, cd);
  Mul3(m, v, cv);
  for (int c = 0; c < 3; ++c) {
    if (std::fabs(cs[c]) < 1e-10f) return kErrSystem;
    cv[c] *= cd[c] / cs[c];
  }
  Mul3(mi, cv, out);
  return kOk;
}
