// The preferences dialog (1005), the KeenColor preferences (1006) and the
// custom settings files behind their buttons, driven headless: refusals,
// loading and saving through the choosers, what OK stores and what Cancel
// leaves alone, on disk included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "filter/editor/settings_dialogs.h"
#include "filter/settings/script_record.h"
#include "filter/settings/settings.h"
#include "tests/filter/ui/ui_test_support.h"

namespace {

// Settings file that several tests load both through a queued chooser answer and through
// CustomSettingsLoad directly, so the two routes read the same bytes.
const std::string kWarm = std::string(VALLO_SOURCE_DIR) + "/scripts/actions/warm.txt";

// Returns the whole file as a string; a missing or unreadable file gives an empty string, which
// the save test relies on to see that nothing was written.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Per process, as the tests of this file run side by side.
std::string TempPath(const char* name) {
  // For process 4321, TempPath("help.txt") gives VALLO_BUILD_DIR +
  // "/settings_dialogs_4321_help.txt".
  return std::string(VALLO_BUILD_DIR) + "/settings_dialogs_" + std::to_string(getpid()) + "_" + name;
}

// What the dialog hook recorded during one RunPrefs call; RunPrefs resets it, so every field
// speaks only of the latest run.
struct Seen {
  std::vector<int> dialogs;
  std::string customName;  // item 9 of 1005 at its last opening
  // Entry of popup 6 at the last opening of 1005; stays 0 when 1005 did not open.
  int startWithEntry = 0;
  // Text of item 3 of the last alert 6000; empty when no alert opened, which the no-alert cases
  // check.
  std::string alert;
  std::string saturation;  // the shown entry of 1006's combo 12
  // Check state of item 13 at the last opening of 1006; -1 marks that 1006 did not open.
  int hueBox = -1;
};

// Each test starts from a default preferences record written to a per-process file, plus a help
// text file, so byte comparisons of the file have a known baseline.
class SettingsDialogsTest : public UiDialogTest {
 protected:
  void SetUp() override {
    UiDialogTest::SetUp();
    // Paired with the nullptr call in TearDown, which is made before the base class tears down.
    Ui_Report_SetStateRef(&state);
    prefs.reset(new PrefsRecord);
    PrefsSetDefaults(prefs.get());
    helpFile = TempPath("help.txt");
    // The help file handed to both dialog runners is exported from resource 1000; a failed export
    // ends SetUp and skips the test body.
    ASSERT_EQ(Ui_ResToFile(state, SysFourCC("LUsf"), 1000, helpFile.c_str()), kOk);
    prefsPath = TempPath("prefs.bin");
    // The dialog is given this path, and tests compare its bytes before and after a run to see
    // whether OK or Cancel wrote it.
    ASSERT_EQ(PrefsWriteFile(state, prefsPath.c_str(), prefs.get()), kOk);
    // Runs as each dialog appears and reads its items at that moment, so edits made later within
    // the same opening are not captured.
    OnDialogShown([this](UiWindow d) {
      const int id = GuiDialogTemplateId(static_cast<GuiDialog*>(d));
      seen.dialogs.push_back(id);
      char text[512];
      if (id == 1005) {
        Ui_Item_Text_Get(d, 9, text, sizeof text);
        seen.customName = text;
        // The first test reads 4 here while the stored startWith is 2, so popup entries and stored
        // values are not the same numbers.
        Ui_Popup_Get(d, 6, &seen.startWithEntry);
      } else if (id == 6000) {
        Ui_Item_Text_Get(d, 3, text, sizeof text);
        seen.alert = text;
      } else if (id == 1006) {
        Ui_Item_Text_Get(d, 12, text, sizeof text);
        seen.saturation = text;
        Ui_Item_Check_Get(d, 13, &seen.hueBox);
      }
    });
  }
  void TearDown() override {
    std::remove(helpFile.c_str());
    std::remove(prefsPath.c_str());
    Ui_Report_SetStateRef(nullptr);
    UiDialogTest::TearDown();
  }
  // Clears seen and queues the script before the call that runs the dialogs; the returned status
  // is PrefsDialog_Run's own.
  int RunPrefs(const std::string& script) {
    seen = Seen{};
    Script(script);
    return PrefsDialog_Run(state, prefs.get(), prefsPath.c_str(), helpFile.c_str());
  }
  std::unique_ptr<PrefsRecord> prefs;
  std::string helpFile, prefsPath;
  Seen seen;
};

// Compares preferences through the word record that scripting stores; EXPECT rather than ASSERT,
// because gtest's ASSERT cannot be used in a function that returns a value.
std::vector<uint32_t> RecordOf(const PrefsRecord& p) {
  std::vector<uint32_t> words;
  EXPECT_EQ(ScriptRecordFromPrefs(p, words), 0);
  return words;
}

TEST_F(SettingsDialogsTest, CustomWithNothingLoadedIsRefusedAndTheComboRestored) {
  // Snapshot taken before the refused choice, for the byte comparison at the end.
  const std::string before = ReadBytes(prefsPath);
  // Choose custom (entry 3) with nothing loaded, then look at the combo again.
  const int status = RunPrefs(R"({"dialogs": {
      "1005": [[{"set": 6, "popup": 3}, {"click": 1}], [{"click": 2}]],
      "6000": [{"click": 1}]}})");
  // The refusal does not make the run fail.
  EXPECT_EQ(status, kOk);
  EXPECT_EQ(seen.alert, "You must 'Load Custom Settings\u2026' before you can 'Start with Custom Settings'.");
  // The stored choice keeps the default of 2, not the refused custom entry.
  EXPECT_EQ(prefs->startWith, 2);
  // Item 9 holds this fixed text while no custom file is loaded.
  EXPECT_EQ(seen.customName, "未定义（设置或加载）");
  // The record reopened shows reset (entry 4), as before the refused choice.
  RunPrefs(R"({"dialogs": {"1005": [{"click": 2}]}})");
  EXPECT_EQ(seen.startWithEntry, 4);
  EXPECT_TRUE(ReadBytes(prefsPath) == before);  // OK rewrote the same record
}

TEST_F(SettingsDialogsTest, LoadingWarmShowsItsNameAndOkStoresWhatTheActionToolStores) {
  // The chooser's button says "加载" (string 1063), as the log of the run shows.
  const std::string log = std::string(VALLO_BUILD_DIR) + "/settings_dialogs_chooser_" + std::to_string(getpid()) + ".log";
  // Removed first so that a log left by an earlier run in this process cannot satisfy the check
  // below.
  std::remove(log.c_str());
  // Set only around this run and unset right after, so other runs write no log.
  setenv("VALLO_AUTOMATION_LOG", log.c_str(), 1);
  // Item 8 opens the chooser, which takes the path queued under choosers; popup 6 is then set to
  // entry 3 before OK.
  const int status = RunPrefs(R"({"dialogs": {
      "1005": [{"click": 8}, {"set": 6, "popup": 3}, {"screenshot": ")" +
                              ScreenshotPath("settings_dialogs_1005.png") + R"("}, {"click": 1}]},
      "choosers": [")" + kWarm +
                              R"("]})");
  unsetenv("VALLO_AUTOMATION_LOG");
  std::ifstream in(log);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The log is removed before any ASSERT below can end the test early.
  std::remove(log.c_str());
  // The expected line gives the chooser mode, its quoted title, its button label in brackets, then
  // the chosen path; the full log is printed on failure.
  EXPECT_NE(logged.find("chooser (open) \"选择自设设定\" [加载]: " + kWarm), std::string::npos) << logged;
  ASSERT_EQ(status, kOk);
  // The name is the file's base name, while the path keeps the full location.
  EXPECT_EQ(std::string(prefs->customName), "warm.txt");
  EXPECT_EQ(std::string(prefs->customPath), kWarm);

  // What `tintbay-action --start-with custom --custom warm.txt` builds.
  auto expected = std::make_unique<PrefsRecord>();
  PrefsSetDefaults(expected.get());
  expected->startWith = 3;
  ASSERT_EQ(CustomSettingsLoad(&expected->customPars, kWarm.c_str()), kOk);
  std::snprintf(expected->customName, sizeof expected->customName, "warm.txt");
  // Here expected has no customPath while prefs has one, so equal records show that the script
  // record leaves the path out.
  EXPECT_EQ(RecordOf(*prefs), RecordOf(*expected));

  // And the file holds it, byte for byte, with the path the tool does not know.
  std::snprintf(expected->customPath, sizeof expected->customPath, "%s", kWarm.c_str());
  // Written with PrefsWriteFile, which also wrote the baseline in SetUp, so a byte match means the
  // file on disk holds exactly this record.
  const std::string reference = TempPath("expected_prefs.bin");
  ASSERT_EQ(PrefsWriteFile(state, reference.c_str(), expected.get()), kOk);
  EXPECT_TRUE(ReadBytes(prefsPath) == ReadBytes(reference));
  std::remove(reference.c_str());
}

TEST_F(SettingsDialogsTest, CancelAndBadFilesLeaveRecordAndFileAlone) {
  const std::string damaged = TempPath("damaged.txt");
  // A file that opens but does not parse as settings, unlike the missing-file case below.
  std::ofstream(damaged) << "v5\nthis is not a settings file\n";
  // Load warm first, so that a later failure has a name to keep.
  ASSERT_EQ(
      RunPrefs(R"({"dialogs": {"1005": [{"click": 8}, {"click": 1}]}, "choosers": [")" + kWarm + R"("]})"),
      kOk);
  // Baselines taken after the warm load; every case below must leave record, name and file exactly
  // at these.
  const std::string before = ReadBytes(prefsPath);
  const std::vector<uint32_t> record = RecordOf(*prefs);
  struct Case {
    const char* name;
    std::string script;
    const char* alertHas;
  };
  // alertHas is a substring the alert must contain; an empty one means no alert may appear.
  const Case cases[] = {
      {"cancel after edits",
       R"({"dialogs": {"1005": [{"set": 4, "popup": 3}, {"set": 11, "check": 0}, {"click": 43}, {"click": 2}]}})",
       ""},
      {"close box after a load",
       R"({"dialogs": {"1005": [{"click": 8}, {"end": 2}]}, "choosers": [")" + kWarm + R"("]})", ""},
      {"damaged file",
       R"({"dialogs": {"1005": [{"click": 8}, {"click": 1}], "6000": [{"click": 1}]}, "choosers": [")" +
           damaged + R"("]})",
       "数据格式出错"},
      {"missing file", R"({"dialogs": {"1005": [{"click": 8}, {"click": 1}], "6000": [{"click": 1}]},
                           "choosers": ["/nonexistent/x.txt"]})",
       "/nonexistent/x.txt"},
      {"chooser cancelled", R"({"dialogs": {"1005": [{"click": 8}, {"click": 1}]}, "choosers": [null]})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Status is not checked, only the effects; seen is reset inside RunPrefs, so an alert from one
    // case cannot leak into the next.
    RunPrefs(c.script);
    EXPECT_EQ(RecordOf(*prefs), record);
    EXPECT_EQ(std::string(prefs->customName), "warm.txt");
    EXPECT_TRUE(ReadBytes(prefsPath) == before);
    // find("") returns 0, so for an empty alertHas this always passes, and the check below then
    // demands no alert at all.
    EXPECT_NE(seen.alert.find(c.alertHas), std::string::npos) << seen.alert;
    if (!*c.alertHas) {
      EXPECT_EQ(seen.alert, "");
    }
  }
  std::remove(damaged.c_str());
}

TEST_F(SettingsDialogsTest, ChecksDefaultsAndHelp) {
  // okAction and useExtension start away from their defaults, so the reset in the second run shows
  // on them; liveSliders and showStartWizard are cleared by unchecking and come back with the
  // reset.
  prefs->okAction = 2;
  prefs->liveSliders = 1;
  prefs->showStartWizard = 1;
  prefs->useExtension = 0;
  ASSERT_EQ(RunPrefs(R"({"dialogs": {
      "1005": [{"set": 11, "check": 0}, {"set": 44, "check": 0}, {"set": 4, "popup": 4}, {"click": 3}, {"click": 1}],
      "1002": [{"click": 1}]}})"),
            kOk);
  EXPECT_EQ(prefs->liveSliders, 0);
  EXPECT_EQ(prefs->showStartWizard, 0);
  // Popup 4 at entry 4 stores okAction 3.
  EXPECT_EQ(prefs->okAction, 3);
  // Exactly one help window and no alert opened.
  EXPECT_EQ(seen.dialogs, (std::vector<int>{1005, 1002}));
  bool useExtension = true;
  Ui_File_GetNameSettings(&useExtension, nullptr);
  EXPECT_FALSE(useExtension);  // handed to the toolkit on OK

  // Item 43 restores defaults: the first run left liveSliders and showStartWizard at 0 and
  // okAction at 3, and OK then stores the defaults checked below.
  ASSERT_EQ(RunPrefs(R"({"dialogs": {"1005": [{"click": 43}, {"click": 1}]}})"), kOk);
  EXPECT_EQ(prefs->liveSliders, 1);
  EXPECT_EQ(prefs->showStartWizard, 1);
  EXPECT_EQ(prefs->okAction, 0);
  EXPECT_EQ(prefs->useExtension, 1);
  EXPECT_EQ(std::string(prefs->nameSuffix), "-Kv");
  // The first run handed useExtension false to the toolkit; this puts its name settings back for
  // later tests.
  Ui_File_SetNameSettings(true, true);
}

// seen.saturation is read when 1006 opens, so "shown" is the text for the incoming value; in the
// defaults case it is 30 although 0.8 is stored.
TEST_F(SettingsDialogsTest, KeenColorPreferences) {
  struct Case {
    const char* name;
    KeenColorPrefs in;
    std::string steps;
    KeenColorPrefs out;
    const char* shown;
  };
  const Case cases[] = {
      {"0.8 shows 80, 100 stores 1.0",
       {0xFE3F, 0xFE20, 0.8f},
       R"([{"set": 12, "popup": 11}, {"click": 1}])",
       {0xFE3F, 0xFE20, 1.0f},
       "80"},
      {"0 shows the first entry",
       {0xFE3F, 0xFE20, 0.0f},
       R"([{"click": 1}])",
       {0xFE3F, 0xFE20, 0.0f},
       "0 (无)"},
      {"hue boxes clear all six bits",
       {0xFE3F, 0xFE20, 0.5f},
       R"([{"set": 13, "check": 0}, {"set": 15, "check": 0}, {"set": 5, "check": 0}, {"click": 1}])",
       {0x023E, 0x0220, 0.5f},
       "50"},
      {"defaults", {0x0001, 0x0000, 0.3f}, R"([{"click": 18}, {"click": 1}])", {0xFE3F, 0xFE20, 0.8f}, "30"},
      {"cancel keeps",
       {0x0001, 0x0000, 0.3f},
       R"([{"click": 18}, {"click": 2}])",
       {0x0001, 0x0000, 0.3f},
       "30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset by hand, since this test calls the dialog runner directly instead of through RunPrefs.
    seen = Seen{};
    Script(R"({"dialogs": {"1006": )" + c.steps + "}}");
    // The dialog edits this copy in place, leaving c.in for the comparisons.
    KeenColorPrefs v = c.in;
    const int status = KeenColorPrefsDialog_Run(state, &v, helpFile.c_str());
    // Only the case named "cancel keeps" ends with button 2, so it alone expects kErrCancel;
    // renaming that case breaks this check.
    EXPECT_EQ(status, std::string(c.name) == "cancel keeps" ? kErrCancel : kOk);
    EXPECT_EQ(seen.saturation, c.shown);
    EXPECT_EQ(v.keenColorSet, c.out.keenColorSet);
    EXPECT_EQ(v.memoryColourSet, c.out.memoryColourSet);
    EXPECT_FLOAT_EQ(v.preferredSaturation, c.out.preferredSaturation);
  }
  // A saturation above 1.0 is refused with kErrParam.
  KeenColorPrefs bad{0xFE3F, 0xFE20, 1.5f};
  EXPECT_EQ(KeenColorPrefsDialog_Run(state, &bad, helpFile.c_str()), kErrParam);

  // From the preferences dialog: OK there stores what 1006 chose.
  const std::string before = ReadBytes(prefsPath);
  RunPrefs(R"({"dialogs": {"1005": [{"click": 7}, {"click": 2}],
                           "1006": [{"screenshot": ")" +
           ScreenshotPath("settings_dialogs_1006.png") + R"("}, {"set": 12, "popup": 11}, {"click": 1}]}})");
  EXPECT_FLOAT_EQ(prefs->preferredSaturation, 0.8f);  // Cancel in 1005 drops it
  EXPECT_TRUE(ReadBytes(prefsPath) == before);
  // The same choice with OK in both dialogs reaches the record.
  RunPrefs(
      R"({"dialogs": {"1005": [{"click": 7}, {"click": 1}], "1006": [{"set": 12, "popup": 11}, {"click": 1}]}})");
  EXPECT_FLOAT_EQ(prefs->preferredSaturation, 1.0f);
}

TEST_F(SettingsDialogsTest, SaveWritesWhatTheSettingsWriterWrites) {
  // Starts from the loaded warm settings and then changes sharpening, so the written file carries
  // edits made after loading.
  auto ep = std::make_unique<EditPars>(prefs->previousPars);
  ASSERT_EQ(CustomSettingsLoad(ep.get(), kWarm.c_str()), kOk);
  ep->sharpenNoise.sharpenOn = 1;
  ep->sharpenNoise.sharpenAmount = 11;
  const std::string chosen = TempPath("saved.txt"), reference = TempPath("reference.txt");
  // The first save takes the chosen path; the second gets null, which the chooser treats as
  // cancelled.
  Script(R"({"choosers": [")" + chosen + R"(", null]})");
  ASSERT_EQ(CustomSettings_SaveFromChooser(state, ep.get(), "/photos/beach.tif", "/tmp/"), kOk);
  ASSERT_EQ(CustomSettingsSave(ep.get(), reference.c_str()), kOk);
  EXPECT_EQ(ReadBytes(chosen), ReadBytes(reference));
  // Guards against two missing files comparing equal, as ReadBytes returns an empty string for
  // both.
  EXPECT_FALSE(ReadBytes(chosen).empty());
  // A cancelled chooser writes nothing and says nothing.
  std::remove(chosen.c_str());
  EXPECT_EQ(CustomSettings_SaveFromChooser(state, ep.get(), "beach.tif", ""), kErrCancel);
  EXPECT_TRUE(ReadBytes(chosen).empty());
  std::remove(reference.c_str());
}

TEST_F(SettingsDialogsTest, AltClickChoiceAsksAboutAnotherWorkingSpace) {
  auto pars = std::make_unique<EditPars>(prefs->customPars);
  // The slot's buffers start empty; the first case fills name.
  char name[kPrefsTextSize] = "", path[kPrefsTextSize] = "";
  CustomSettingsSlot slot{pars.get(), name, path};
  // Differs from the loaded space only in gamma.
  WorkingSpace other = prefs->customPars.refRGB;
  other.gamma = 1.8f;
  struct Case {
    const char* name;
    const WorkingSpace* current;
    const char* answer;
    int status;
    bool asked;
  };
  const Case cases[] = {
      {"same space", &prefs->customPars.refRGB, "1", kOk, false},
      {"other space, use anyway", &other, "1", kOk, true},
      {"other space, cancel", &other, "2", kErrCancel, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen = Seen{};
    // Each case queues warm.txt for the chooser and splices the answer in as the button clicked on
    // the alert.
    Script(std::string(R"({"choosers": [")") + kWarm + R"("], "dialogs": {"6000": [{"click": )" + c.answer +
           "}]}}");
    EXPECT_EQ(CustomSettings_ChooseForEditing(state, &slot, c.current), c.status);
    // An alert appears exactly when the current space differs.
    EXPECT_EQ(!seen.alert.empty(), c.asked);
    if (c.asked) {
      EXPECT_NE(seen.alert.find("RGB 工作区已被更改"), std::string::npos);
    }
    // The first case sets the name; the later ones, the cancelled one included, leave it as
    // warm.txt.
    EXPECT_EQ(std::string(name), "warm.txt");
  }
}

}  // namespace
