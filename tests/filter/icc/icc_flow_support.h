// Set-up shared by the export flow tests: a toolkit state whose reports and
// alerts are answered by the automation script and recorded, a scratch
// folder, the corrections the tests apply, files as bytes and their tag
// tables, and an input profile built by LittleCMS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filter/colour/colour.h"
#include "filter/icc/icc_export.h"
#include "tests/filter/ui/ui_test_support.h"

using Bytes = std::vector<uint8_t>;

std::string Quoted(const std::string& s);  // for the script's chooser list
Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);
uint32_t Get32(const Bytes& b, size_t at);
void Put32(Bytes& b, size_t at, uint32_t v);

struct TagEntry {
  std::string sig;
  uint32_t offset, size;
};
std::vector<TagEntry> TagTable(const Bytes& profile);
Bytes TagData(const Bytes& profile, const TagEntry& tag);

// Default record, or one with a visible correction: a warm neutral sample,
// brighter, more contrast and saturation.
void DefaultPars(EditPars* p);
void CorrectedPars(EditPars* p);

// Working RGB (gamma-encoded) -> XYZ adapted to the 5000 K white, its Lab,
// and back.
void WorkingRgbToXyz(const EditPars* p, const float rgb[3], double xyz[3]);
void WorkingRgbToLab(const EditPars* p, const float rgb[3], double lab[3]);
void LabToWorkingRgb(const EditPars* p, const double lab[3], float rgb[3]);
double DeltaE(const double a[3], const double b[3]);

// A version-2 RGB input profile with a 41^3 lut16 A2B0 from sRGB to Lab
// (its L output table a power curve), desc, cprt and wtpt, written by
// LittleCMS.
void WriteLcmsInputProfile(const std::string& path);

class IccFlowTest : public UiDialogTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // choosers: JSON array items, e.g. "\"/a.icc\"" or "null".
  void Answer(const std::vector<std::string>& choosers);
  std::string Path(const char* name) const { return dir + "/" + name; }
  std::vector<std::string> FilesInDir() const;
  std::string dir;
  std::vector<std::string> alerts;  // message texts of the alerts shown
  EditPars pars;
};
