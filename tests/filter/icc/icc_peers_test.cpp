// Peers as judges. LittleCMS converts through every profile we write and must
// agree with our own correction and Lab conversion; ArgyllCMS must read the
// same profiles without complaint and take white to L = 100.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <cstdio>

#include "tests/filter/icc/icc_flow_support.h"

namespace {

constexpr int kSteps = 12;  // 12^3 colours, mostly between the profile's grid points

// Grid colour i: corners included, or (for the edit) every value moved half
// a step inwards. A colour on the gamut's edge is a poor reference after an
// edit: LittleCMS's interpolated Lab lands a hair inside or outside the
// working space, and the power curve's infinite slope at 0 turns that hair
// into a visible difference before the correction even starts.
float GridValue(int k, bool inside) { return inside ? (k + 0.5f) / kSteps : k / float(kSteps - 1); }
void GridColour(size_t i, bool inside, float rgb[3]) {
  rgb[0] = GridValue(int(i / (kSteps * kSteps)), inside);
  rgb[1] = GridValue(int(i / kSteps % kSteps), inside);
  rgb[2] = GridValue(int(i % kSteps), inside);
}

struct Agreement {
  double mean = 0, max = 0;
};

// Lab of LittleCMS through the profile for every grid colour.
std::vector<std::array<double, 3>> LcmsLab(const std::string& path, bool inside) {
  std::vector<std::array<double, 3>> out;
  cmsHPROFILE in = cmsOpenProfileFromFile(path.c_str(), "r");
  EXPECT_NE(in, nullptr) << path;
  if (!in) return out;
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
  EXPECT_NE(t, nullptr) << path;
  for (size_t i = 0; t && i < size_t(kSteps * kSteps * kSteps); ++i) {
    float colour[3];
    GridColour(i, inside, colour);
    const double rgb[3] = {colour[0], colour[1], colour[2]};
    cmsCIELab v;
    cmsDoTransform(t, rgb, &v, 1);
    out.push_back({v.L, v.a, v.b});
  }
  if (t) cmsDeleteTransform(t);
  cmsCloseProfile(lab);
  cmsCloseProfile(in);
  return out;
}

template <typename Expected>
Agreement Compare(const std::vector<std::array<double, 3>>& lcms, Expected expected) {
  Agreement a;
  for (size_t i = 0; i < lcms.size(); ++i) {
    double want[3];
    expected(i, want);
    const double d = DeltaE(lcms[i].data(), want);
    a.mean += d / double(lcms.size());
    a.max = std::max(a.max, d);
  }
  return a;
}

void Corrected(EditPars* p, const float rgb[3], double lab[3]) {
  float out[3];
  ASSERT_EQ(ApplyCorrection(p, kToolMaskAll, rgb, out), kOk);
  WorkingRgbToLab(p, out, lab);
}

void Report(const char* what, const Agreement& a) {
  std::printf("%s: mean dE76 %.4f, max dE76 %.4f over %d colours\n", what, a.mean, a.max,
              kSteps * kSteps * kSteps);
  testing::Test::RecordProperty(std::string(what) + "_mean_dE", std::to_string(a.mean));
  testing::Test::RecordProperty(std::string(what) + "_max_dE", std::to_string(a.max));
}

TEST_F(IccFlowTest, LittleCmsConvertsACreatedProfileAsOurCorrectionDoes) {
  CorrectedPars(&pars);
  const std::string path = Path("created.icc");
  Answer({Quoted(path)});
  ASSERT_EQ(IccCreateProfile(state, &pars, "x"), kOk);
  const auto lcms = LcmsLab(path, false);
  ASSERT_EQ(lcms.size(), size_t(kSteps * kSteps * kSteps));
  const Agreement a = Compare(lcms, [&](size_t i, double want[3]) {
    float rgb[3];
    GridColour(i, false, rgb);
    Corrected(&pars, rgb, want);
  });
  Report("created", a);
  EXPECT_LT(a.mean, 0.5);
  EXPECT_LT(a.max, 2.0);
}

TEST_F(IccFlowTest, LittleCmsConvertsAnEditedProfileAsTheOriginalFollowedByTheCorrection) {
  const std::string input = Path("lcms.icc"), edited = Path("edited.icc");
  WriteLcmsInputProfile(input);
  CorrectedPars(&pars);
  Answer({Quoted(input), Quoted(edited)});
  ASSERT_EQ(IccEditProfile(state, &pars), kOk);
  const auto original = LcmsLab(input, true), now = LcmsLab(edited, true);
  ASSERT_EQ(now.size(), original.size());
  const Agreement a = Compare(now, [&](size_t i, double want[3]) {
    float rgb[3];
    LabToWorkingRgb(&pars, original[i].data(), rgb);
    Corrected(&pars, rgb, want);
  });
  Report("edited", a);
  EXPECT_LT(a.mean, 0.5);
  EXPECT_LT(a.max, 2.0);

  // Only A2B0 changed, and the description took the new name.
  const Bytes before = ReadBytes(input), after = ReadBytes(edited);
  const auto oldTags = TagTable(before), newTags = TagTable(after);
  ASSERT_EQ(newTags.size(), oldTags.size());
  for (size_t i = 0; i < oldTags.size(); ++i) {
    EXPECT_EQ(newTags[i].sig, oldTags[i].sig);
    const Bytes data = TagData(after, newTags[i]);
    if (oldTags[i].sig == "desc") {
      EXPECT_EQ(std::string(data.begin() + 12, data.begin() + 19), std::string("edited\0", 7));
    } else if (oldTags[i].sig != "A2B0") {
      EXPECT_EQ(data, TagData(before, oldTags[i])) << oldTags[i].sig;
    }
  }
}

// Runs a command; its exit status and standard output.
int Run(const std::string& command, std::string* output) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) output->append(buf, n);
  return pclose(p);
}

void ExpectArgyllReads(const std::string& path, const std::vector<std::string>& sigs) {
  std::string dump;
  ASSERT_EQ(Run("iccdump -v 3 '" + path + "'", &dump), 0) << dump;
  for (const std::string& sig : sigs)
    EXPECT_NE(dump.find("sig      '" + sig + "'"), std::string::npos) << sig;
  for (const char* complaint : {"Warning", "Error", "error"})
    EXPECT_EQ(dump.find(complaint), std::string::npos) << dump;
  std::string lookup;
  ASSERT_EQ(Run("echo 1 1 1 | xicclu -v0 -ff -ir -pl '" + path + "'", &lookup), 0) << lookup;
  double L = 0, a = 0, b = 0;
  ASSERT_EQ(std::sscanf(lookup.c_str(), "%lf %lf %lf", &L, &a, &b), 3) << lookup;
  EXPECT_NEAR(L, 100.0, 0.05) << lookup;
}

TEST_F(IccFlowTest, ArgyllReadsCreatedAndEditedProfiles) {
  const std::string created = Path("created.icc"), input = Path("lcms.icc"), edited = Path("edited.icc");
  WriteLcmsInputProfile(input);
  Answer({Quoted(created), Quoted(input), Quoted(edited)});
  ASSERT_EQ(IccCreateProfile(state, &pars, "x"), kOk);
  ASSERT_EQ(IccEditProfile(state, &pars), kOk);
  ExpectArgyllReads(created, {"desc", "cprt", "wtpt", "A2B0"});
  ExpectArgyllReads(edited, {"desc", "cprt", "wtpt", "A2B0"});
}

}  // namespace
