// Shared set-up of the export flow tests.
#include "tests/filter/icc/icc_flow_support.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// No escaping is done, so s must hold no quotes or backslashes when the result goes into a JSON
// script such as Answer's.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// A missing file gives an empty vector.
Bytes ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Big-endian, as ICC profiles store numbers: the bytes 00 00 01 0A starting at at give 266; at + 4
// must not exceed b.size().
uint32_t Get32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Inverse of Get32, writing v most significant byte first; b must already hold at + 4 bytes.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// The 128-byte ICC header is followed by the tag count and then 12-byte entries of signature,
// offset and size; a count of 3 needs 132 + 36 = 168 bytes. Entries past the end of a short
// profile are dropped rather than read.
std::vector<TagEntry> TagTable(const Bytes& profile) {
  std::vector<TagEntry> tags;
  if (profile.size() < 132) return tags;
  const uint32_t count = Get32(profile, 128);
  for (uint32_t i = 0; i < count && 132 + 12 * (i + 1) <= profile.size(); ++i) {
    const size_t at = 132 + 12 * i;
    tags.push_back({std::string(profile.begin() + at, profile.begin() + at + 4), Get32(profile, at + 4),
                    Get32(profile, at + 8)});
  }
  return tags;
}

// No bounds check: tag.offset + tag.size must lie within profile.
Bytes TagData(const Bytes& profile, const TagEntry& tag) {
  return Bytes(profile.begin() + tag.offset, profile.begin() + tag.offset + tag.size);
}

// ASSERT in a void helper ends only this helper on failure; callers carry on with whatever p
// holds.
void DefaultPars(EditPars* p) { ASSERT_EQ(EditParsInit(p, nullptr), kOk); }

// Default parameters plus a warm neutral and fixed brightness, contrast and saturation, giving a
// corrected state to export.
void CorrectedPars(EditPars* p) {
  DefaultPars(p);
  const float warm[3] = {0.55f, 0.5f, 0.42f};
  ASSERT_EQ(AddNeutralColor(p, warm), kOk);
  p->brightness = 0.56f;
  p->contrast = 0.58f;
  p->saturation = 0.62f;
}

namespace {

// Working-space matrices and white points, with the connection white taken at 5000 K.
struct Space {
  CmMat3 toXyz, fromXyz;
  float white[3], pcsWhite[3];
  float gamma;
};

Space SpaceOf(const EditPars* p) {
  Space s;
  CmRgbToXyzMatrix(p->refRGB.primaries, p->refRGB.xyzWhite, &s.toXyz);
  CmXyzToRgbMatrix(p->refRGB.primaries, p->refRGB.xyzWhite, &s.fromXyz);
  CmCctToXyz(5000.0f, s.pcsWhite);
  for (int i = 0; i < 3; ++i) s.white[i] = p->refRGB.xyzWhite[i];
  s.gamma = p->refRGB.gamma;
  CmScratchRelease();
  return s;
}

}  // namespace

// Decodes gamma with a signed power, so negative inputs keep their sign, then converts to XYZ
// under the space's own white and adapts to the 5000 K white.
void WorkingRgbToXyz(const EditPars* p, const float rgb[3], double xyz[3]) {
  const Space s = SpaceOf(p);
  float linear[3], own[3], adapted[3];
  for (int i = 0; i < 3; ++i) linear[i] = CmSignedPow(rgb[i], s.gamma);
  CmMatrixApply(&s.toXyz, linear, own);
  CmAdaptWhite(own, s.white, s.pcsWhite, 1, adapted);
  for (int i = 0; i < 3; ++i) xyz[i] = adapted[i];
}

// Lab is taken against the same 5000 K white that the XYZ was adapted to.
void WorkingRgbToLab(const EditPars* p, const float rgb[3], double lab[3]) {
  double xyz[3];
  WorkingRgbToXyz(p, rgb, xyz);
  const float in[3] = {float(xyz[0]), float(xyz[1]), float(xyz[2])};
  float white[3], out[3];
  CmCctToXyz(5000.0f, white);
  CmXyzToLab(in, white, out);
  for (int i = 0; i < 3; ++i) lab[i] = out[i];
}

// Reverses the two functions above step by step: Lab to XYZ, adapt back to the space's white,
// matrix, then the inverse gamma.
void LabToWorkingRgb(const EditPars* p, const double lab[3], float rgb[3]) {
  const Space s = SpaceOf(p);
  const float in[3] = {float(lab[0]), float(lab[1]), float(lab[2])};
  float xyz[3], adapted[3], linear[3];
  CmLabToXyz(in, s.pcsWhite, xyz);
  CmAdaptWhite(xyz, s.pcsWhite, s.white, 1, adapted);
  CmMatrixApply(&s.fromXyz, adapted, linear);
  for (int i = 0; i < 3; ++i) rgb[i] = CmSignedPow(linear[i], 1.0f / s.gamma);
}

// Plain Euclidean distance between two Lab triples.
double DeltaE(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

namespace {

constexpr double kLGamma = 0.8;  // the L output table is x^0.8

// Grid sampler: converts each grid point to Lab, then raises L to 1/0.8 so the x^0.8 output curve
// restores it; an L of 0.5 is stored as about 0.4204, and 0.4204^0.8 is 0.5. Returning 1 lets
// sampling go on.
int Sample(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), in, out, 1);
  out[0] = cmsUInt16Number(std::lround(65535.0 * std::pow(out[0] / 65535.0, 1.0 / kLGamma)));
  return 1;
}

void WriteText(cmsHPROFILE h, cmsTagSignature sig, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", text);
  cmsWriteTag(h, sig, mlu);
  cmsMLUfree(mlu);
}

}  // namespace

// Builds a version 2 input profile whose A-to-B table is a 41-point grid followed by output
// curves, so a reader must apply both to get Lab.
void WriteLcmsInputProfile(const std::string& path) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
  cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_LabV2_16,
                                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 41, 3, 3, nullptr);
  cmsStageSampleCLut16bit(clut, Sample, toLab, 0);
  // Tables of one length: LittleCMS writes each curve with its own count.
  std::vector<cmsUInt16Number> power(4096), identity(4096);
  for (int i = 0; i < 4096; ++i) {
    power[i] = cmsUInt16Number(std::lround(65535.0 * std::pow(i / 4095.0, kLGamma)));
    identity[i] = cmsUInt16Number(std::lround(65535.0 * i / 4095.0));
  }
  cmsToneCurve* curves[3] = {cmsBuildTabulatedToneCurve16(nullptr, 4096, power.data()),
                             cmsBuildTabulatedToneCurve16(nullptr, 4096, identity.data()),
                             cmsBuildTabulatedToneCurve16(nullptr, 4096, identity.data())};
  // The grid comes first and the curves act on its output; of these curves, only the L curve is
  // not the identity.
  cmsPipelineInsertStage(lut, cmsAT_END, clut);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
  cmsFreeToneCurveTriple(curves);

  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  // Version 2, matching the Lab V2 encoding the grid was sampled in.
  cmsSetProfileVersion(h, 2.1);
  cmsSetDeviceClass(h, cmsSigInputClass);
  cmsSetColorSpace(h, cmsSigRgbData);
  cmsSetPCS(h, cmsSigLabData);
  WriteText(h, cmsSigProfileDescriptionTag, "lcms input");
  WriteText(h, cmsSigCopyrightTag, "No copyright, test data");
  cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsWriteTag(h, cmsSigAToB0Tag, lut);
  cmsSaveProfileToFile(h, path.c_str());
  cmsCloseProfile(h);
  cmsPipelineFree(lut);
  cmsDeleteTransform(toLab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
}

// Every test works in its own directory under the build tree, emptied first, and collects the text
// of each alert 6000 in alerts.
void IccFlowTest::SetUp() {
  UiDialogTest::SetUp();
  Ui_Report_SetStateRef(&state);
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  dir = std::string(VALLO_BUILD_DIR) + "/icc_flow_test/" + info->name();
  fs::remove_all(dir);
  fs::create_directories(dir);
  OnDialogShown([this](UiWindow d) {
    UiDlgInfo* info = nullptr;
    if (Ui_Dlg_Info_Get(d, &info) != kOk || info->dialogId != 6000) return;
    char text[1024];
    Ui_Item_Text_Get(d, 3, text, sizeof text);
    alerts.push_back(text);
  });
  DefaultPars(&pars);
}

void IccFlowTest::TearDown() {
  Ui_Report_SetStateRef(nullptr);
  UiDialogTest::TearDown();
  CmScratchRelease();
}

// Entries are joined as raw JSON, so each must already be a quoted string or null; every alert is
// answered with button 1.
void IccFlowTest::Answer(const std::vector<std::string>& choosers) {
  std::string list;
  for (const std::string& c : choosers) list += (list.empty() ? "" : ", ") + c;
  Script(R"({"dialogs": {"6000": [{"click": 1}]}, "choosers": [)" + list + "]}");
}

// Sorted because the order of directory iteration is unspecified.
std::vector<std::string> IccFlowTest::FilesInDir() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
