// Colour mathematics against published reference values (CIE daylight,
// sRGB/D65 matrices, Lab of known colours) and the table, hue-model and
// matrix edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "filter/colour/colour.h"
#include "test_log.h"

namespace {

// White points as XYZ with Y = 1, and sRGB primaries as x, y pairs for red, green and blue.
const float kD65[3] = {0.95047f, 1.0f, 1.08883f};
const float kD50[3] = {0.96422f, 1.0f, 0.82521f};
const float kSrgbPrimaries[6] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f};

// A three-entry table covers [0, 1] at steps of 0.5. Input 0.25 lies halfway between 0 and 0.25,
// giving 0.125. Inputs outside the range give the end values, and fewer than two entries or a null
// table returns -1.
TEST(CmTable, EvalClipsAndHitsEnds) {
  const float t[3] = {0.0f, 0.25f, 1.0f};
  float v;
  ASSERT_EQ(CmTableEval(1.0f, t, 3, &v), 0);
  EXPECT_EQ(v, 1.0f);
  CmTableEval(1.5f, t, 3, &v);
  EXPECT_EQ(v, 1.0f);
  CmTableEval(-0.5f, t, 3, &v);
  EXPECT_EQ(v, 0.0f);
  CmTableEval(0.25f, t, 3, &v);
  EXPECT_FLOAT_EQ(v, 0.125f);
  EXPECT_EQ(CmTableEval(0.5f, t, 1, &v), -1);
  EXPECT_EQ(CmTableEval(0.5f, nullptr, 3, &v), -1);
}

// One increasing (gamma-like) and one decreasing table; all three inverses must recover x, the
// smooth one within a looser 2e-4.
TEST(CmTable, InversionsAgreeOnIncreasingAndDecreasingTables) {
  float up[256], down[256];
  for (int k = 0; k < 256; ++k) {
    float x = k / 255.0f;
    up[k] = std::pow(x, 1.0f / 2.2f);
    down[k] = 1.0f - x * x;
  }
  for (float x : {0.0f, 0.05f, 0.3f, 0.77f, 1.0f}) {
    float y, r1, r2, r3;
    CmTableEval(x, up, 256, &y);
    ASSERT_EQ(CmTableInvert(y, up, 256, &r1), 0);
    ASSERT_EQ(CmTableInvertFast(y, up, 256, &r2), 0);
    ASSERT_EQ(CmTableInvertSmooth(y, up, 256, &r3), 0);
    EXPECT_NEAR(r1, x, 1e-5);
    EXPECT_NEAR(r2, x, 1e-5);
    EXPECT_NEAR(r3, x, 2e-4);
    CmTableEval(x, down, 256, &y);
    ASSERT_EQ(CmTableInvert(y, down, 256, &r1), 0);
    ASSERT_EQ(CmTableInvertFast(y, down, 256, &r2), 0);
    ASSERT_EQ(CmTableInvertSmooth(y, down, 256, &r3), 0);
    EXPECT_NEAR(r1, x, 1e-5);
    EXPECT_NEAR(r2, x, 1e-5);
    EXPECT_NEAR(r3, x, 2e-4);
  }
}

// 0.5 is first found in the segment from 0 to 0.5, which has a slope, so inversion succeeds. The
// all-equal table has only flat segments, and every inverse returns -1.
TEST(CmTable, FlatSegmentFailsInsteadOfDividingByZero) {
  const float t[4] = {0.0f, 0.5f, 0.5f, 1.0f};
  float r;
  EXPECT_EQ(CmTableInvert(0.5f, t, 4, &r), 0) << "first containing segment is not flat";
  const float flat[3] = {0.2f, 0.2f, 0.2f};
  EXPECT_EQ(CmTableInvert(0.2f, flat, 3, &r), -1);
  EXPECT_EQ(CmTableInvertFast(0.2f, flat, 3, &r), -1);
  EXPECT_EQ(CmTableInvertSmooth(0.2f, flat, 3, &r), -1);
  const float clipped[3] = {0.1f, 0.5f, 0.9f};
  // A value above the last entry inverts to the top of the range, 1.0.
  CmTableInvert(2.0f, clipped, 3, &r);
  EXPECT_EQ(r, 1.0f);
}

TEST(CmColorimetry, DaylightLocus) {
  float xyY[3];
  CmCctToXy(6504.0f, xyY);  // D65 is the daylight of 6504 K
  EXPECT_NEAR(xyY[0], 0.3127, 2e-4);
  EXPECT_NEAR(xyY[1], 0.3290, 2e-4);
  CmCctToXy(5003.0f, xyY);  // D50
  EXPECT_NEAR(xyY[0], 0.3457, 2e-4);
  EXPECT_NEAR(xyY[1], 0.3585, 2e-4);
  float low[3], clip[3];
  CmCctToXy(3000.0f, low);
  CmCctToXy(4000.0f, clip);
  // Temperatures of 3000 K and 4000 K give the same x.
  EXPECT_EQ(low[0], clip[0]);
  CmCctToXy(7504.0f, xyY);  // D75
  EXPECT_NEAR(xyY[0], 0.2990, 1e-4);
  CmCctToXy(10000.0f, xyY);  // second polynomial; the first would give 0.2790
  EXPECT_NEAR(xyY[0], 0.2788, 5e-5);
  float xyz[3];
  // Scaled to Y = 1, 6504 K must land on the D65 white.
  CmCctToXyz(6504.0f, xyz);
  EXPECT_NEAR(xyz[0], kD65[0], 1e-3);
  EXPECT_NEAR(xyz[2], kD65[2], 2e-3);
}

TEST(CmColorimetry, LightnessAndLab) {
  float l, y;
  // 116 * cbrt(0.18) - 16 = 49.496.
  CmYToLightness(0.18f, &l);
  EXPECT_NEAR(l, 49.4961, 1e-3);
  // 0.005 lies on the linear segment: 903.2963 * 0.005 = 4.5165.
  CmYToLightness(0.005f, &l);
  EXPECT_NEAR(l, 4.51648, 1e-4);
  // Negative Y is mirrored: -(116 * cbrt(0.5) - 16) = -76.07.
  CmYToLightness(-0.5f, &l);
  EXPECT_NEAR(l, -76.0693, 1e-3);
  CmLightnessToY(50.0f, &y);
  EXPECT_NEAR(y, 0.184187, 1e-6);
  // Lightness 5 maps back through the linear segment.
  CmLightnessToY(5.0f, &y);
  EXPECT_NEAR(y, 5.0 / 903.2963, 1e-7);

  // sRGB red, green and blue primaries and the white (D65) in Lab.
  struct Case {
    float xyz[3];
    float lab[3];
  };
  const Case cases[] = {
      {{0.4124f, 0.2126f, 0.0193f}, {53.24f, 80.09f, 67.20f}},
      {{0.3576f, 0.7152f, 0.1192f}, {87.73f, -86.18f, 83.18f}},
      {{0.1805f, 0.0722f, 0.9505f}, {32.30f, 79.19f, -107.86f}},
      {{0.95047f, 1.0f, 1.08883f}, {100.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    float lab[3], back[3];
    ASSERT_EQ(CmXyzToLab(c.xyz, kD65, lab), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(lab[i], c.lab[i], 0.05) << i;
    ASSERT_EQ(CmLabToXyz(lab, kD65, back), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], c.xyz[i], 1e-4);
  }
  // Negative lightness must give zero X and Z, not negative values, whatever a and b are.
  const float black[3] = {-3.0f, 20.0f, 20.0f};
  float out[3];
  CmLabToXyz(black, kD65, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[2], 0.0f);
}

TEST(CmColorimetry, LchToLab) {
  float lab[3];
  // A hue this close to 90 degrees must give a exactly 0 and b exactly the chroma, as EXPECT_EQ
  // demands.
  const float up[3] = {50.0f, 30.0f, 90.000005f};
  CmLchToLab(up, lab);
  EXPECT_EQ(lab[1], 0.0f);
  EXPECT_EQ(lab[2], 30.0f);
  struct Case {
    float h, a, b;
  };
  const float r = 20.0f / std::sqrt(2.0f);
  // Hue is in degrees; -45 must match 315.
  for (Case c : {Case{45, r, r}, Case{135, -r, r}, Case{225, -r, -r}, Case{315, r, -r}, Case{-45, r, -r},
                 Case{270, 0, -20}, Case{180, -20, 0}}) {
    const float lch[3] = {60.0f, 20.0f, c.h};
    CmLchToLab(lch, lab);
    EXPECT_NEAR(lab[1], c.a, 1e-4) << c.h;
    EXPECT_NEAR(lab[2], c.b, 1e-4) << c.h;
    float back[3];
    CmLabToLch(lab, back);
    EXPECT_NEAR(back[1], 20.0f, 1e-4);
  }
}

TEST(CmColorimetry, SrgbMatrices) {
  CmMat3 m, inv;
  // The matrix is built from primaries and white, so RGB (1, 1, 1) must map to D65, as checked
  // below.
  ASSERT_EQ(CmRgbToXyzMatrix(kSrgbPrimaries, kD65, &m), 0);
  const float expected[9] = {0.4124f, 0.3576f, 0.1805f, 0.2126f, 0.7152f, 0.0722f, 0.0193f, 0.1192f, 0.9505f};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], expected[i], 2e-4) << i;
  ASSERT_EQ(CmXyzToRgbMatrix(kSrgbPrimaries, kD65, &inv), 0);
  const float expectedInv[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f, 0.0415f,
                                0.0557f, -0.2040f, 1.0570f};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(inv.m[i], expectedInv[i], 1e-3) << i;
  const float white[3] = {1, 1, 1};
  float xyz[3];
  CmMatrixApply(&m, white, xyz);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(xyz[i], kD65[i], 1e-5);
  // Red with y = 0 and three collinear primaries both return -2.
  const float degenerate[6] = {0.64f, 0.0f, 0.3f, 0.6f, 0.15f, 0.06f};
  EXPECT_EQ(CmRgbToXyzMatrix(degenerate, kD65, &m), -2);
  const float collinear[6] = {0.2f, 0.2f, 0.3f, 0.3f, 0.4f, 0.4f};
  EXPECT_EQ(CmRgbToXyzMatrix(collinear, kD65, &m), -2);
}

TEST(CmColorimetry, AdaptationMapsWhiteToWhite) {
  for (int method : {0, 1, 2}) {
    float out[3];
    // Methods 0 to 2 must all carry the source white onto the destination white; method 3 is
    // refused with -1.
    ASSERT_EQ(CmAdaptWhite(kD65, kD65, kD50, method, out), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], kD50[i], 2e-4) << method;
  }
  // Bradford D65 -> D50 of sRGB red, as published (0.4360, 0.2225, 0.0139).
  const float red[3] = {0.4124f, 0.2126f, 0.0193f};
  float out[3];
  CmAdaptWhite(red, kD65, kD50, 1, out);
  EXPECT_NEAR(out[0], 0.4360, 5e-4);
  EXPECT_NEAR(out[1], 0.2225, 5e-4);
  EXPECT_NEAR(out[2], 0.0139, 5e-4);
  EXPECT_EQ(CmAdaptWhite(red, kD65, kD50, 3, out), -1);
}

TEST(CmHsx, KnownColoursAndGreys) {
  const float yellow[3] = {1, 1, 0};
  float hsx[3];
  CmRgbToHsx(yellow, 0, hsx);
  // Yellow has hue 1/6 of a turn. Model 0's third value is (max + min) / 2 = 0.5, while model 2's
  // is the luma 0.299 + 0.587 = 0.886.
  EXPECT_NEAR(hsx[0], 1.0 / 6, 1e-6);
  EXPECT_NEAR(hsx[1], 1.0, 1e-6);
  EXPECT_NEAR(hsx[2], 0.5, 1e-6);
  CmRgbToHsx(yellow, 2, hsx);
  EXPECT_NEAR(hsx[1], 1.0, 1e-6);
  EXPECT_NEAR(hsx[2], 0.886, 1e-6);
  const float grey[3] = {0.3f, 0.3f, 0.3f};
  for (int model : {0, 1, 2}) {
    // Greys must come out with hue and saturation exactly 0 in every model.
    CmRgbToHsx(grey, model, hsx);
    EXPECT_EQ(hsx[0], 0.0f);
    EXPECT_EQ(hsx[1], 0.0f);
  }
  EXPECT_EQ(CmRgbToHsx(grey, 3, hsx), -1);
}

TEST(CmHsx, RoundTripsAndLumaKept) {
  const float colours[][3] = {{0.9f, 0.2f, 0.1f}, {0.1f, 0.6f, 0.3f}, {0.2f, 0.3f, 0.95f},
                              {0.5f, 0.5f, 0.2f}, {0.8f, 0.1f, 0.7f}, {0.05f, 0.02f, 0.01f}};
  for (const auto& c : colours)
    for (int model : {0, 1, 2}) {
      float hsx[3], back[3];
      CmRgbToHsx(c, model, hsx);
      CmHsxToRgb(hsx, model, back);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], c[i], 2e-6) << model;
      // Model 2 scales toward the grey of equal luma, so changing saturation must not change 0.299
      // R + 0.587 G + 0.114 B.
      if (model == 2) {
        // Halving the relative saturation keeps the luma.
        hsx[1] *= 0.5f;
        CmHsxToRgb(hsx, 2, back);
        const float y = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
        EXPECT_NEAR(0.299f * back[0] + 0.587f * back[1] + 0.114f * back[2], y, 1e-6);
      }
    }
}

TEST(CmPoly, RecoversAKnownPolynomial) {
  CmPoly p;
  ASSERT_EQ(CmPolyInit(&p, 3), 0);
  // Eleven exact samples of a cubic; a least-squares fit must return its coefficients.
  for (int i = 0; i <= 10; ++i) {
    double x = i / 10.0;
    CmPolyAdd(&p, x, 0.1 + 0.5 * x - 0.2 * x * x + 0.3 * x * x * x);
  }
  ASSERT_EQ(CmPolySolve(&p), 0);
  EXPECT_NEAR(p.coef[0], 0.1, 1e-9);
  EXPECT_NEAR(p.coef[3], 0.3, 1e-9);
  float v;
  CmPolyEval(&p, 0.5, &v);
  // At 0.5 the cubic is 0.3375.
  EXPECT_NEAR(v, 0.1 + 0.25 - 0.05 + 0.0375, 1e-6);
  CmPolyInit(&p, 2);
  CmPolyAdd(&p, 0.1, 1.0);
  CmPolyAdd(&p, 0.2, 1.0);
  EXPECT_EQ(CmPolySolve(&p), -1) << "needs more samples than its degree";
  CmPolyInit(&p, 2);
  for (int i = 0; i < 3; ++i) CmPolyAdd(&p, 0.0, 1.0);
  EXPECT_EQ(CmPolySolve(&p), -2) << "one distinct x cannot fix three coefficients";
  EXPECT_EQ(CmPolyInit(&p, 6), -1);
}

TEST(CmMatrix, ObjectsAndInversion) {
  CmMatrix* m = nullptr;
  // Rejected shapes. The counts below match the first argument raised to the second: 4^3 = 64, and
  // 3^2 = 9 doubles are copied in.
  EXPECT_EQ(CmMatrixNew(7, 2, kCmDouble, &m), -1);
  EXPECT_EQ(CmMatrixNew(3, 5, kCmDouble, &m), -1);
  ASSERT_EQ(CmMatrixNew(4, 3, kCmFloat, &m), 0);
  EXPECT_EQ(m->count, 64u);
  EXPECT_EQ(CmMatrixIdentity(m), -1);
  m = CmMatrixFree(m);
  CmMatrix *a = nullptr, *inv = nullptr;
  ASSERT_EQ(CmMatrixNew(3, 2, kCmDouble, &a), 0);
  ASSERT_EQ(CmMatrixNew(3, 2, kCmDouble, &inv), 0);
  // A zero at the top-left corner forces a row exchange, and the product with the inverse must be
  // the identity.
  const double values[9] = {0, 2, 1, 1, 0, 0, 3, 1, 4};  // needs pivoting
  std::memcpy(a->data, values, sizeof values);
  ASSERT_EQ(CmMatrixInvert(a, inv), 0);
  const double* r = static_cast<const double*>(inv->data);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += values[i * 3 + k] * r[k * 3 + j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
    }
  std::memset(a->data, 0, 9 * sizeof(double));
  // An all-zero matrix is singular and returns -2.
  EXPECT_EQ(CmMatrixInvert(a, inv), -2);
  CmMatrixFree(a);
  CmMatrixFree(inv);
  CmScratchRelease();
}

TEST(WorkingSpaces, DefaultValidateAndMatch) {
  WorkingSpace ws;
  WorkingSpaceDefault(&ws);
  // Compared with EXPECT_EQ, so the default gamma must be exactly the float 2.2.
  EXPECT_EQ(ws.gamma, 2.2f);
  EXPECT_NEAR(ws.xyzWhite[0], 0.9505, 1e-3);
  EXPECT_EQ(WorkingSpaceValidate(&ws), 0);
  WorkingSpace bad = ws;
  bad.gamma = 0.4f;
  EXPECT_EQ(WorkingSpaceValidate(&bad), -1);
  bad = ws;
  // Red primary at x 0.5, y 0.51 must be refused.
  bad.primaries[0] = 0.5f;
  bad.primaries[1] = 0.51f;
  EXPECT_EQ(WorkingSpaceValidate(&bad), -1);
  bad = ws;
  bad.xyzWhite[2] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(WorkingSpaceValidate(&bad), -1);

  LogCapture log;
  WorkingSpace other = ws;
  // A gap of 9e-6 still matches; 1e-4 does not, and the mismatch is logged once with six decimals.
  other.gamma = 2.2f + 0.000009f;
  EXPECT_TRUE(RefRgbMatch(&ws, &other));
  other.gamma = 2.2001f;
  EXPECT_FALSE(RefRgbMatch(&ws, &other));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "RefRgbMatch: gamma1: 2.200000  gamma2: 2.200100");
  other = ws;
  other.primaries[3] += 0.001f;
  EXPECT_FALSE(RefRgbMatch(&ws, &other));
  EXPECT_EQ(log.lines().back().rfind("RefRgbMatch: primaries1[3]: ", 0), 0u);
  // A NaN primary must never count as a match.
  other.primaries[3] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(RefRgbMatch(&ws, &other));
}

}  // namespace
