// The settings wired to the real UI toolkit: the preferences file lands in
// the "Vallohue" folder under its resource name, and log lines of the
// preferences and of the colour engine reach the diagnostics log.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "filter/settings/settings_ui.h"

// The module's resource table, looked up with C linkage; Ui_State_Open reads the preferences file
// name from it as resource 1003.
extern "C" const ValloResourceTable* ValloModuleResources();

namespace {

// Reads the whole file as raw bytes; if the file cannot be opened the stream yields nothing and
// the result is an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SettingsUi, PreferencesFileAndLogThroughTheToolkit) {
  std::string dir = testing::TempDir() + "/tintbay_settings_ui_XXXXXX";
  // mkdtemp rewrites the trailing XXXXXX inside dir's own buffer, so dir names the folder it
  // created; XDG_CONFIG_HOME then puts the preferences folder under it.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  SettingsUseUiToolkit();
  UiState* state = nullptr;
  ASSERT_EQ(Ui_State_Open(&state, ValloModuleResources(), nullptr, -1, 1), kOk);
  char folder[kUiPathSize];
  ASSERT_EQ(Ui_Path_SetToPrefFolder(state, folder, sizeof folder), kOk);
  char name[512];
  Ui_ResToCString(state, 1003, name, sizeof name);
  // The name is appended with no separator, so the folder string already ends in one, as the
  // expected path shows.
  const std::string path = std::string(folder) + name;
  EXPECT_EQ(path, dir + "/Vallohue/TintbayPro 插件首选项");

  PrefsRecord prefs;
  PrefsSetDefaults(&prefs);
  // The file does not exist yet, so this read logs the open error -4, writes the defaults out, and
  // still returns 0.
  ASSERT_EQ(PrefsReadFile(state, path.c_str(), &prefs), 0) << "a missing file is created";
  PrefsRecord back;
  PrefsSetDefaults(&back);
  // gridLevel is spoiled before reading so that 7 can only have come from the file written with
  // prefs' defaults.
  back.gridLevel = 1;
  ASSERT_EQ(PrefsReadFile(state, path.c_str(), &back), 0);
  EXPECT_EQ(back.gridLevel, 7);

  UiState* current = state;
  // Takes the address of a state pointer rather than the state, so current must stay alive until
  // the reference is cleared.
  Ui_Report_SetStateRef(&current);
  EditPars pars;
  std::vector<float> flat(kFlatCount, 0.0f);
  // A flat array of zeros is refused with -9, and the refusal is the refRGB line looked for in the
  // log below.
  EXPECT_EQ(EditParsLoadFlat(&pars, flat.data(), kFlatCount), -9);
  Ui_Report_SetStateRef(nullptr);

  const std::string log = Slurp(dir + "/Vallohue/ValloDebug.txt");
  EXPECT_NE(log.find("Ui_Prefs_ReadAll: FLOpen error -4"), std::string::npos) << log;
  EXPECT_NE(log.find("Ui_Prefs_WriteAll: FLOpen success"), std::string::npos);
  EXPECT_NE(log.find("Ui_Prefs_ReadAll: FLOpen success"), std::string::npos);
  EXPECT_NE(log.find("refRGB 无效："), std::string::npos);
  Ui_State_Close(&state);
  // Clearing the preferences services and the colour logger keeps later tests from writing through
  // the closed state.
  PrefsSetServices(nullptr);
  ColourSetLogger(nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
