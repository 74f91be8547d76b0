// Public interface of the colour engine: the edit parameter record and its
// flat form, colour mathematics and working spaces, the correction tools'
// colour functions, and the text form of the edit record with the stream
// layer it is read and written through. Plain records and int statuses
// (0 success, negative failure); nothing here throws. The engine depends on
// the standard library only: logging goes through a hook the entry point
// installs, and every heap block comes from the guarded allocator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/base/guarded_alloc.h"
#include "filter/base/status.h"
#include "filter/base/stream.h"
#include "filter/colour/sharpen_noise.h"

// ---- diagnostics hook -----------------------------------------------------------------
// Every log line of the engine goes here (one call per line). The entry point
// installs a function that appends to the diagnostics log when it is on; with
// no hook installed the lines are dropped.
using ColourLogFn = void (*)(const char* line);
void ColourSetLogger(ColourLogFn fn);

// ---- working space ------------------------------------------------------------------------
// 40 bytes when stored: gamma, white XYZ, then x,y of red, green and blue.
struct WorkingSpace {
  float gamma;
  float xyzWhite[3];
  float primaries[6];
};
static_assert(sizeof(WorkingSpace) == 40);

// Gamma 2.2, red (0.64, 0.33), green (0.30, 0.60), blue (0.15, 0.06) and the
// daylight white of 6500 K.
void WorkingSpaceDefault(WorkingSpace* ws);
// 0, or kErrParam when a field is outside its range (NaN fails).
int WorkingSpaceValidate(const WorkingSpace* ws);
// True when every field agrees within 1e-5; logs the first difference.
bool RefRgbMatch(const WorkingSpace* ws1, const WorkingSpace* ws2);
// trunc(x * 10000 +- 0.5) / 10000: how primaries are kept.
float RoundPrimary(float x);

// ---- edit parameter record ---------------------------------------------------------------
constexpr int kLumaBins = 20;
constexpr int kHueEntries = 6;
constexpr int kCurveSize = 256;
constexpr int kFlatCount = 629;
constexpr int kFlatCountOld = 609;

// Group bits: what reset, copy and the tool masks select.
enum : uint32_t {
  kGroupLinear = 0x0001,
  kGroupBalance = 0x0002,
  kGroupBlack = 0x0004,
  kGroupGray = 0x0008,
  kGroupWhite = 0x0010,
  kGroupBrightness = 0x0020,
  kGroupShadow = 0x0040,
  kGroupHighlight = 0x0080,
  kGroupContrast = 0x0100,
  kGroupSaturation = 0x0200,
  kGroupHueFirst = 0x0400,  // entry i is kGroupHueFirst << i
  kGroupHueAll = 0xFC00,
  kGroupAll = 0xFFFF,
};
// Cumulative masks for building transforms tool after tool.
enum : uint32_t {
  kToolMaskBalance = 0x0003,
  kToolMaskPoints = 0x001F,
  kToolMaskTone = 0x03FF,
  kToolMaskAll = 0xFFFF,
};

struct LumaBin {
  float sum[3];
  int32_t count;
};

struct HueEntry {
  float baseHue;
  float hueShift;
  float brightness;
  float saturation;
  int32_t hueId;
  LumaBin hueBin[kLumaBins];
};

struct EditPars {
  uint8_t linear;
  LumaBin balBin[kLumaBins];
  float balanceTarget[3];  // LCh model: chroma coefficient, hue at L* 50, hue slope
  float blackPoint;
  float grayPoint;
  float whitePoint;
  float brightness;
  float shadow;
  float highlight;
  float contrast;
  float saturation;
  HueEntry hue[kHueEntries];
  float toneRGB[3];
  WorkingSpace refRGB;
  // Derived members: never stored, rebuilt from the fields above.
  uint8_t balanceTablesValid;
  float balanceTable[3][kCurveSize];
  float rgbToXyz[9];
  float xyzToRgb[9];
  float gammaTable[kCurveSize];
  float shadowKey;
  float shadowCurve[kCurveSize];
  float highlightKey;
  float highlightCurve[kCurveSize];
  float toneKey[3];
  float toneCurve[3][kCurveSize];
  // Own defaults, untouched by ResetPars.
  SharpenNoise sharpenNoise;
  // The working space the gamma table and matrices were built for.
  WorkingSpace derivedFor;
};

// Sets the selected groups to their defaults. 0, or kErrParam for a null record.
int ResetPars(EditPars* editPars, uint32_t groupMask);

// A complete fresh record: everything reset, the given working space (null:
// the default one), sharpen/noise defaults and derived members built.
int EditParsInit(EditPars* editPars, const WorkingSpace* ws);
// Rebuilds the gamma table and space matrices when refRGB changed since they
// were built. 0, or kErrParam for an invalid working space.
int EditParsUpdateDerived(EditPars* editPars);
// The record checks every engine operation makes first: 0 or kErrParam.
int EditParsValidate(const EditPars* editPars);
// The same checks, naming the first field that fails them, with its value and
// range, in what (size bytes, may be null): for messages about a file.
int EditParsCheck(const EditPars* editPars, char* what, size_t size);

// Flat form of 629 (older 609) reals. Load: 0, kErrFormat for a wrong count, kErrUnsupported when
// groups had to be reset. Store: count must be 629, else kErrParam.
int EditParsLoadFlat(EditPars* editPars, const float* flat, int count);
int EditParsStoreFlat(const EditPars* editPars, float* flat, int count);

// ---- colour mathematics -----------------------------------------------------------------
struct CmMat3 {
  float m[9];  // row-major
};

int CmTableEval(float x, const float* table, int n, float* out);
int CmTableInvert(float y, const float* table, int n, float* out);
int CmTableInvertFast(float y, const float* table, int n, float* out);
int CmTableInvertSmooth(float y, const float* table, int n, float* out);

// Daylight locus, 4000..25000 K: xyY with Y = 1, or its XYZ.
int CmCctToXy(float kelvin, float xyY[3]);
int CmCctToXyz(float kelvin, float xyz[3]);
int CmXyYToXyz(const float xyY[3], float xyz[3]);
// fallbackWhite (XYZ) gives the chromaticity of a black colour.
int CmXyzToXyY(const float xyz[3], const float fallbackWhite[3], float xyY[3]);
int CmLightnessToY(float lightness, float* y);
int CmYToLightness(float y, float* lightness);
int CmXyzToLab(const float xyz[3], const float white[3], float lab[3]);
int CmLabToXyz(const float lab[3], const float white[3], float xyz[3]);
int CmLabToXyzAtCct(const float lab[3], float kelvin, float xyz[3]);
int CmLabToLch(const float lab[3], float lch[3]);
int CmLchToLab(const float lch[3], float lab[3]);
int CmRgbToXyzMatrix(const float primaries[6], const float white[3], CmMat3* out);
int CmXyzToRgbMatrix(const float primaries[6], const float white[3], CmMat3* out);
int CmMatrixApply(const CmMat3* m, const float in[3], float out[3]);
// method 0 XYZ scaling, 1 Bradford, 2 Hunt-Pointer-Estevez.
int CmAdaptWhite(const float xyz[3], const float srcWhite[3], const float dstWhite[3], int method,
                 float out[3]);
// Hue models: 0 hue/saturation/lightness, 1 hue/chroma/lightness,
// 2 hue/relative saturation/luma. Hue in 0..1.
int CmRgbToHsx(const float rgb[3], int model, float out[3]);
int CmHsxToRgb(const float hsx[3], int model, float out[3]);
float CmSignedPow(float x, float g);

struct CmPoly {
  int degree;
  long samples;
  double powSum[11];  // sum of x^k, k = 0..2d
  double momSum[6];   // sum of y x^k, k = 0..d
  double ySquares;
  double coef[6];  // lowest power first, after solving
};
int CmPolyInit(CmPoly* poly, int degree);
int CmPolyAdd(CmPoly* poly, double x, double y);
int CmPolySolve(CmPoly* poly);
int CmPolyEval(const CmPoly* poly, double x, float* out);

// Square arrays of dimension 1..6 with 1..4 indices, one guarded block each.
enum CmElem : int { kCmDouble = 0, kCmFloat = 1 };
struct CmMatrix {
  int dim;
  int nIndices;
  CmElem elem;
  size_t count;  // dim ^ nIndices
  void* data;    // count doubles or floats, row-major
};
int CmMatrixNew(int dim, int nIndices, CmElem elem, CmMatrix** out);
CmMatrix* CmMatrixFree(CmMatrix* m);  // returns null
int CmMatrixCopy(const CmMatrix* src, CmMatrix* dst);
int CmMatrixIdentity(CmMatrix* m);  // two indices only
int CmMatrixInvert(const CmMatrix* in, CmMatrix* out);
// Releases the scratch matrices inversion keeps between calls.
void CmScratchRelease();

// ---- correction tools -----------------------------------------------------------------------
// Removes the bits of tools whose settings are neutral.
uint32_t TrimToolMask(const EditPars* editPars, uint32_t mask);
// One colour of the working space (0..1, gamma-encoded) through the tools of
// the mask. kErrParam invalid record, kErrMemory no memory.
int ApplyCorrection(EditPars* editPars, uint32_t mask, const float in[3], float out[3]);
// Same, for callers that checked the record once with EditParsValidate
// (grid builders, region growing); the caller releases the scratch matrices.
void ApplyCorrectionValidated(EditPars* editPars, uint32_t mask, const float in[3], float out[3]);
int RefreshBalanceCurves(EditPars* editPars, bool force);
int InvertBalance(EditPars* editPars, const float in[3], float out[3]);
int AddNeutralColor(EditPars* editPars, const float rgb[3]);
int SetWorkingSpace(EditPars* editPars, const WorkingSpace* ws);

// bias(x, b) and gain(x, c); 0.5 is the identity of both.
float ToolBias(float x, float b);
float ToolGain(float x, float c);

// An RGB image of 8- or 16-bit samples in three planes; steps in bytes.
struct ToolImagePlane {
  void* base;
  int32_t colStep;
  int32_t rowStep;
};
struct ToolImage {
  int32_t width;   // up to 32766
  int32_t height;  // up to 32766
  int32_t depth;   // 8 or 16
  ToolImagePlane plane[3];
};

// One bit per pixel, rows padded to whole bytes, and the bounding box of the
// marked pixels (empty: width + 1, -1, height + 1, -1).
struct SampleRegion {
  int32_t width;
  int32_t height;
  int32_t rowBytes;
  uint8_t* bits;  // guarded block
  int32_t left, right, top, bottom;
};
int SampleRegionCreate(SampleRegion* region, int32_t width, int32_t height);
void SampleRegionFree(SampleRegion* region);
bool SampleRegionTest(const SampleRegion* region, int32_t x, int32_t y);

// Region growing from (x, y): neutral samples into balBin; hue samples into
// a hue handle. *handle in: the entry index or -1 for the nearest; out: the
// entry's index after re-ordering. region may be null.
int AddNeutralSample(EditPars* editPars, const ToolImage* image, int32_t x, int32_t y,
                     SampleRegion* region);
int AddHueSample(EditPars* editPars, const ToolImage* image, int* handle, int32_t x, int32_t y,
                 SampleRegion* region);
// Keeps the six handles sorted, 5 degrees apart and their after-hues in cyclic
// order after the entry with this hueId moved. Returns the entry's new index.
int MaintainHueHandles(EditPars* editPars, int32_t movedHueId);

// LCh colour model {chroma coefficient, hue at L* 50, hue slope}.
struct LchSample {
  float lightness;
  float chroma;
  float hue;
};
void ColorModelAt(const float model[3], float lightness, float lch[3]);
int FitColorModel(const LchSample* samples, int count, float model[3]);
int SetNeutralFromColor(const float rgb[3], const WorkingSpace* refRGB, float balanceTarget[3]);
int ColorModelFromHandle(EditPars* editPars, int handle, float model[3]);
int ApplyMemoryColor(EditPars* editPars, int handle, const float model[3]);
// Model colour -> working-space RGB (0..1), as the balance target is built.
int ColorModelToRgb(const float model[3], float lightness, const WorkingSpace* ws, float rgb[3]);
int RenderModelStrip(const float model[3], const WorkingSpace* refRGB, ToolImage* image);

// ---- text form of the edit record -----------------------------------------------------------
int EditParsWriteText(const EditPars* editPars, FileSpec* spec);
int EditParsReadText(EditPars* editPars, FileSpec* spec);
// The pieces, for files that carry the block among other lines.
int EditParsWriteTextTo(const EditPars* editPars, FileStream* s);
int EditParsReadTextFrom(EditPars* editPars, FileStream* s);
// "%f" of the C library, independent of the process locale.
int FormatReal(float x, char* buf, size_t size);
// Parses a line against a format of %d and %f items; returns how many items
// were converted. ints/reals receive the items in order of their kind.
int ParseTextLine(const char* line, const char* format, int32_t* ints, float* reals);
