// The edit state on its own: tool masks, initialisation from the
// preferences, the undo copy and the undo history, the comparison
// transforms and what owns them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "filter/base/guarded_alloc.h"
#include "filter/editor/edit_history.h"
#include "filter/editor/edit_state.h"

namespace {

struct Fixture {
  std::unique_ptr<PrefsRecord> prefs = std::make_unique<PrefsRecord>();
  std::unique_ptr<TintbayPars> pars = std::make_unique<TintbayPars>();
  Fixture() {
    PrefsSetDefaults(prefs.get());
    WorkingSpace ws;
    WorkingSpaceDefault(&ws);
    pars->channelDepth = 1;
    EXPECT_EQ(EditStateInit(pars.get(), *prefs, ws), kOk);
  }
  ~Fixture() { EditStateFreeStuff(pars.get(), nullptr); }
};

// One colour through a handle's circuit, 8 bits in and out.
std::array<int, 3> Through(const CCHandle* cc, std::array<uint8_t, 3> rgb) {
  uint8_t out[3] = {};
  ChannelRun in{{&rgb[0], &rgb[1], &rgb[2], nullptr}, 1, 1};
  ChannelRun dst{{&out[0], &out[1], &out[2], nullptr}, 1, 1};
  EXPECT_EQ(CCHandleEvaluate(cc, 1, &in, &dst), 0);
  return {out[0], out[1], out[2]};
}

TEST(EditStateMasks, EachToolCoversItsGroupsAndTheOnesAhead) {
  const struct {
    int tool;
    uint32_t upTo, ahead, own;
  } cases[] = {{0, 0x0003, 0x0001, 0x0002},
               {1, 0x001F, 0x0003, 0x001C},
               {2, 0x03FF, 0x001F, 0x03E0},
               {3, 0xFFFF, 0x03FF, 0xFC00}};
  for (const auto& c : cases) {
    EXPECT_EQ(EditUpToMask(c.tool), c.upTo) << c.tool;
    EXPECT_EQ(EditAheadMask(c.tool), c.ahead) << c.tool;
    EXPECT_EQ(EditOwnMask(c.tool), c.own) << c.tool;
    // The tool's own groups are what separates "ahead" from "up to".
    EXPECT_EQ(EditAheadMask(c.tool) | EditOwnMask(c.tool), EditUpToMask(c.tool));
  }
}

TEST(EditStateInit, CopiesTheDialogPreferencesAndStartsNeutral) {
  auto prefs = std::make_unique<PrefsRecord>();
  PrefsSetDefaults(prefs.get());
  prefs->okAction = 3;
  prefs->largeWindow = 1;
  prefs->sampleSize = 2;
  prefs->neutralColour[0] = 0.6f;
  auto pars = std::make_unique<TintbayPars>();
  pars->previewWidth = 400;  // from the prepare step: survives
  pars->currentTool = 2;
  WorkingSpace ws;
  WorkingSpaceDefault(&ws);
  ASSERT_EQ(EditStateInit(pars.get(), *prefs, ws), kOk);
  EXPECT_EQ(pars->okAction, 3);
  EXPECT_EQ(pars->largeWindow, 1);
  EXPECT_EQ(pars->sampleSizeStep, -1);
  EXPECT_EQ(pars->previewWidth, 400);
  EXPECT_EQ(pars->currentTool, 0);
  EXPECT_TRUE(pars->previewOn && pars->beforeIsOriginal && pars->afterIsAll);
  EXPECT_EQ(pars->savedWindow.top, -1);
  EXPECT_FLOAT_EQ(pars->neutralColour[0], 0.6f);
  EXPECT_FLOAT_EQ(pars->sliders[1], 0.5f);
  EXPECT_TRUE(RefRgbMatch(&pars->editPars.refRGB, &ws));

  // An out-of-range OK action falls back to filtering the image.
  prefs->okAction = 9;
  ASSERT_EQ(EditStateInit(pars.get(), *prefs, ws), kOk);
  EXPECT_EQ(pars->okAction, 0);
}

TEST(EditStateUndo, RestoresParametersToolAndBalanceSliders) {
  Fixture f;
  TintbayPars& p = *f.pars;
  EditStateSaveUndo(&p);
  const EditPars saved = p.editPars;
  p.editPars.brightness = 0.9f;
  p.currentTool = 2;
  p.balanceMode = 2;
  p.sliders[0] = 0.1f;
  EditStateRestoreUndo(&p);
  EXPECT_EQ(std::memcmp(&p.editPars, &saved, sizeof saved), 0);
  EXPECT_EQ(p.currentTool, 0);
  EXPECT_EQ(p.balanceMode, 1);
  EXPECT_FLOAT_EQ(p.sliders[0], 0.5f);
}

// What one state of the history must bring back: the stored members of
// the record (not its derived tables), the mode and sliders, and what the
// record does to a few colours (derived tables rebuilt right).
struct Seen {
  std::vector<unsigned char> stored, sharpenNoise;
  int32_t tool, mode;
  std::array<float, 3> sliders;
  std::vector<float> colours;
};

Seen SeenOf(TintbayPars& p) {
  Seen s;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&p.editPars);
  s.stored.assign(bytes, bytes + kEditStoredBytes);
  const size_t at = offsetof(EditPars, sharpenNoise);
  s.sharpenNoise.assign(bytes + at, bytes + at + sizeof(SharpenNoise));
  s.tool = p.currentTool;
  s.mode = p.balanceMode;
  s.sliders = {p.sliders[0], p.sliders[1], p.sliders[2]};
  for (float g : {0.1f, 0.45f, 0.8f}) {
    const float in[3] = {g, g * 0.9f, g * 0.7f};
    float out[3] = {};
    EXPECT_EQ(ApplyCorrection(&p.editPars, kGroupAll, in, out), kOk);
    s.colours.insert(s.colours.end(), out, out + 3);
  }
  return s;
}

void ExpectSame(const Seen& a, const Seen& b, const std::string& where, bool withTool = true) {
  EXPECT_TRUE(a.stored == b.stored) << where;
  EXPECT_TRUE(a.sharpenNoise == b.sharpenNoise) << where;
  EXPECT_EQ(a.mode, b.mode) << where;
  EXPECT_EQ(a.sliders, b.sliders) << where;
  EXPECT_EQ(a.colours, b.colours) << where;
  if (withTool) {
    EXPECT_EQ(a.tool, b.tool) << where;
  }
}

// One user action of each kind the dialog takes, varied by n; each on the
// tool it belongs to.
void Act(TintbayPars& p, int n) {
  EditPars& ep = p.editPars;
  const float v = 0.3f + 0.01f * float(n % 37);
  switch (n % 9) {
    case 0: p.currentTool = 2; ep.brightness = v; break;
    case 1: p.currentTool = 2; ep.contrast = 1.0f - v; break;
    case 2: p.currentTool = 1; ep.blackPoint = v - 0.3f; ep.whitePoint = 1.0f - (v - 0.3f); break;
    case 3: {
      p.currentTool = 0;
      const float cast[3] = {v, 0.5f, 1.0f - v};
      ASSERT_EQ(AddNeutralColor(&ep, cast), kOk);
      break;
    }
    case 4: p.currentTool = 0; p.balanceMode = 2; p.sliders[n % 3] = v; break;
    case 5: p.currentTool = 3; ep.hue[n % kHueEntries].saturation = v; ep.hue[n % kHueEntries].hueShift = v * 20; break;
    case 6: p.currentTool = 3; ep.toneRGB[0] = v; break;
    case 7: ep.sharpenNoise.sharpenOn = !ep.sharpenNoise.sharpenOn; ep.sharpenNoise.noiseLevel[1] = n; break;
    case 8:
      p.currentTool = 0;
      ASSERT_EQ(EditStateReset(&p, n % 2 ? kGroupAll : 0x03E0u), kOk);
      p.balanceMode = 1;
      break;
  }
}

TEST(EditHistory, FiftyStepsUndoneAndRedoneRoundTripTheRecord) {
  Fixture f;
  TintbayPars& p = *f.pars;
  EditHistoryStart(&p);
  EXPECT_FALSE(EditHistoryCanUndo(&p));
  std::vector<Seen> states{SeenOf(p)};
  constexpr int kSteps = 55;
  for (int n = 0; n < kSteps; ++n) {
    Act(p, n);
    // Every action of the table changes something: one step each.
    ASSERT_TRUE(EditHistoryCommit(&p)) << n;
    states.push_back(SeenOf(p));
  }
  EXPECT_FALSE(EditHistoryCanRedo(&p));
  for (int k = kSteps; k > 0; --k) {
    const int toolOfStep = states[k].tool;
    ASSERT_TRUE(EditHistoryUndo(&p)) << k;
    // The undone change is shown on the tool it was made on.
    EXPECT_EQ(p.currentTool, toolOfStep) << k;
    ExpectSame(SeenOf(p), states[k - 1], "undo to " + std::to_string(k - 1), false);
  }
  EXPECT_FALSE(EditHistoryCanUndo(&p));
  EXPECT_FALSE(EditHistoryUndo(&p));
  for (int k = 1; k <= kSteps; ++k) {
    ASSERT_TRUE(EditHistoryRedo(&p)) << k;
    ExpectSame(SeenOf(p), states[k], "redo to " + std::to_string(k));
  }
  EXPECT_FALSE(EditHistoryRedo(&p));
}

TEST(EditHistory, KeepsTheNewestStepsAndANewActionDropsTheRedoneOnes) {
  Fixture f;
  TintbayPars& p = *f.pars;
  EditHistoryStart(&p);
  // An action that changed nothing is no step; a tool switch alone neither.
  EXPECT_FALSE(EditHistoryCommit(&p));
  p.currentTool = 3;
  EXPECT_FALSE(EditHistoryCommit(&p));
  std::vector<Seen> states{SeenOf(p)};
  const int total = kEditHistorySteps + 10;
  for (int n = 0; n < total; ++n) {
    p.editPars.brightness = 0.2f + 0.005f * float(n);
    ASSERT_TRUE(EditHistoryCommit(&p));
    states.push_back(SeenOf(p));
  }
  int undone = 0;
  while (EditHistoryUndo(&p)) ++undone;
  EXPECT_EQ(undone, kEditHistorySteps);
  ExpectSame(SeenOf(p), states[total - kEditHistorySteps], "oldest kept");
  // Three forward, then a new action: the rest can no longer be redone.
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(EditHistoryRedo(&p));
  p.editPars.saturation = 0.9f;
  ASSERT_TRUE(EditHistoryCommit(&p));
  EXPECT_FALSE(EditHistoryCanRedo(&p));
  ASSERT_TRUE(EditHistoryUndo(&p));
  ExpectSame(SeenOf(p), states[total - kEditHistorySteps + 3], "before the new action");
  // A change left uncommitted is taken back first, as a step of its own.
  p.editPars.shadow = 0.1f;
  ASSERT_TRUE(EditHistoryUndo(&p));
  ExpectSame(SeenOf(p), states[total - kEditHistorySteps + 3], "uncommitted change undone");
  EXPECT_TRUE(EditHistoryCanRedo(&p));

  // A ring the block holds damaged (never started, overwritten) is no
  // history: nothing to undo, and the next action starts it anew.
  for (const int32_t bad : {-7, kEditHistorySteps + 1, 1 << 30}) {
    p.history.first = bad;
    EXPECT_FALSE(EditHistoryCanUndo(&p)) << bad;
    EXPECT_FALSE(EditHistoryUndo(&p)) << bad;
    EXPECT_FALSE(EditHistoryRedo(&p)) << bad;
    EXPECT_FALSE(EditHistoryCanUndo(&p)) << bad;
    p.editPars.shadow = 0.2f + 0.1f * float(bad & 3);
    EXPECT_TRUE(EditHistoryCommit(&p)) << bad;
    EXPECT_TRUE(EditHistoryUndo(&p)) << bad;
  }
}

TEST(EditStateRebuild, ScopeDecidesWhatBeforeAndAfterShow) {
  Fixture f;
  TintbayPars& p = *f.pars;
  p.editPars.brightness = 0.8f;  // a tool-2 edit
  p.currentTool = 0;
  ASSERT_EQ(EditStateRebuild(&p), kOk);
  ASSERT_TRUE(p.afterCC);
  const std::array<uint8_t, 3> grey{100, 100, 100};
  // All edits: before is the untouched image, after carries the brightness.
  EXPECT_EQ(p.beforeCC, nullptr);  // the image as it is
  EXPECT_GT(Through(p.afterCC, grey)[0], 110);

  // Current tool only (colour balance): neither side sees tool 2.
  p.beforeIsOriginal = p.afterIsAll = 0;
  ASSERT_EQ(EditStateRebuild(&p), kOk);
  EXPECT_LE(std::abs(Through(p.afterCC, grey)[0] - 100), 1);
  // On the tone tool the after side has it and the before side does not.
  p.currentTool = 2;
  ASSERT_EQ(EditStateRebuild(&p), kOk);
  EXPECT_GT(Through(p.afterCC, grey)[0], 110);
  EXPECT_LE(std::abs(Through(p.beforeCC, grey)[0] - 100), 1);
}

TEST(EditStateRebuild, AFailedBuildLeavesThatSideEmptyAndTheNextOneRecovers) {
  GuardedResetCounters();
  {
    Fixture f;
    TintbayPars& p = *f.pars;
    p.beforeIsOriginal = p.afterIsAll = 0;
    ASSERT_EQ(EditStateRebuild(&p), kOk);
    p.gridLevelDialog = 99;  // no such grid
    EXPECT_NE(EditStateRebuild(&p, kRebuildAfter), kOk);
    EXPECT_EQ(p.afterCC, nullptr);
    EXPECT_NE(p.beforeCC, nullptr);
    p.gridLevelDialog = p.gridLevel;
    EXPECT_EQ(EditStateRebuild(&p), kOk);
    EXPECT_NE(p.afterCC, nullptr);
    // Never more than the two transforms at once.
    EXPECT_LT(GuardedGetCounters().maxTotal, 3 * (GuardedGetCounters().total / 2));
  }
  CmScratchRelease();
}

TEST(EditStateOwnership, TransformsAndPreviewBlocksAreFreedAsWhatTheyAre) {
  GuardedResetCounters();
  {
    Fixture f;
    TintbayPars& p = *f.pars;
    ASSERT_EQ(EditStateRebuild(&p), kOk);
    p.image2 = GuardedAlloc(300);
    p.previewImage = GuardedAlloc(64);
    EditStateFreeStuff(&p, nullptr);
    EXPECT_EQ(p.beforeCC, nullptr);
    EXPECT_EQ(p.image2, nullptr);
    // The analysis copy may be the host's own buffer: never freed here.
    uint8_t hostBuffer[16];
    p.image2 = hostBuffer;
    EditStateFreeStuff(&p, hostBuffer);
    EXPECT_EQ(p.image2, nullptr);
  }
  CmScratchRelease();
  EXPECT_EQ(GuardedGetCounters().nMallocs, 0);
}

TEST(EditStateReset, BalanceAndHueGroupsResetWhatTheStateDerives) {
  Fixture f;
  TintbayPars& p = *f.pars;
  p.sliders[2] = 0.9f;
  p.selectedHue = 4;
  p.pendingHue = 1;
  p.editPars.brightness = 0.7f;
  ASSERT_EQ(EditStateReset(&p, kGroupBalance), kOk);
  EXPECT_FLOAT_EQ(p.sliders[2], 0.5f);
  EXPECT_EQ(p.selectedHue, 4);  // the hue groups were not asked for
  EXPECT_FLOAT_EQ(p.editPars.brightness, 0.7f);
  ASSERT_EQ(EditStateReset(&p, kGroupHueAll), kOk);
  EXPECT_EQ(p.selectedHue, 0);
  EXPECT_EQ(p.pendingHue, 0);
}

// Each part of the preferences goes into the edit state and back out with
// its own fields and no other part carries them: a field left out of a
// direction or filed under two parts shows here.
TEST(EditStatePrefsCopy, EachPartCarriesItsFieldsBothWaysAndNoOtherPartDoes) {
  using Fields = std::vector<double>;
  const struct {
    uint32_t part;
    void (*change)(PrefsRecord&);
    Fields (*fields)(const PrefsRecord&);
  } kCases[] = {
      {kPrefsCopyToggles, [](PrefsRecord& p) { p.liveSliders ^= 1, p.showSampleArea ^= 1; },
       [](const PrefsRecord& p) { return Fields{double(p.liveSliders), double(p.showSampleArea)}; }},
      {kPrefsCopyDialogOptions,
       [](PrefsRecord& p) {
         p.showCurve ^= 1, p.showNeutralMenu ^= 1, p.altCyclesOkAction ^= 1;
         p.preferredSaturation += 0.125f;
       },
       [](const PrefsRecord& p) {
         return Fields{double(p.showCurve), double(p.showNeutralMenu), double(p.altCyclesOkAction),
                       double(p.preferredSaturation)};
       }},
      {kPrefsCopyOkAction, [](PrefsRecord& p) { p.okAction = p.okAction == 2 ? 3 : 2; },
       [](const PrefsRecord& p) { return Fields{double(p.okAction)}; }},
      {kPrefsCopyWindow, [](PrefsRecord& p) { p.gridLevel += 1, p.largeWindow ^= 1; },
       [](const PrefsRecord& p) { return Fields{double(p.gridLevel), double(p.largeWindow)}; }},
      {kPrefsCopyStart, [](PrefsRecord& p) { p.startWith = p.startWith == 2 ? 3 : 2, p.showPixelValues ^= 1; },
       [](const PrefsRecord& p) { return Fields{double(p.startWith), double(p.showPixelValues)}; }},
      {kPrefsCopyReadout, [](PrefsRecord& p) { p.readoutMode = p.readoutMode == 2 ? 1 : 2, p.keenColorMode ^= 1; },
       [](const PrefsRecord& p) { return Fields{double(p.readoutMode), double(p.keenColorMode)}; }},
      {kPrefsCopySampleSize, [](PrefsRecord& p) { p.sampleSize = p.sampleSize == 2 ? 0 : 2; },
       [](const PrefsRecord& p) { return Fields{double(p.sampleSize)}; }},
      {kPrefsCopyColours,
       [](PrefsRecord& p) {
         p.memoryColours[3].hueAngle += 10.0f, p.grayscaleTone[1] += 0.25f;
         p.sepiaTone[2] += 0.25f, p.neutralColour[0] += 0.25f;
       },
       [](const PrefsRecord& p) {
         return Fields{double(p.memoryColours[3].hueAngle), double(p.grayscaleTone[1]), double(p.sepiaTone[2]),
                       double(p.neutralColour[0])};
       }},
      {kPrefsCopySharpenNoise,
       [](PrefsRecord& p) {
         p.sharpenNoise.sharpenAmount += 3, p.sharpenNoise.noiseLevel[2] += 5, p.sharpenNoise.noiseOn ^= 1;
       },
       [](const PrefsRecord& p) {
         return Fields{double(p.sharpenNoise.sharpenAmount), double(p.sharpenNoise.noiseLevel[2]),
                       double(p.sharpenNoise.noiseOn)};
       }},
  };
  uint32_t everyInPart = 0;
  for (const auto& c : kCases) everyInPart |= c.part;
  for (const auto& c : kCases) {
    Fixture base;
    auto changed = std::make_unique<PrefsRecord>(*base.prefs);
    c.change(*changed);
    ASSERT_NE(c.fields(*changed), c.fields(*base.prefs)) << c.part;

    Fixture own;
    auto out = std::make_unique<PrefsRecord>(*own.prefs);
    EditStateFromPrefs(own.pars.get(), *changed, c.part);
    EditStateToPrefs(*own.pars, out.get(), c.part);
    EXPECT_EQ(c.fields(*out), c.fields(*changed)) << "part " << c.part << " there and back";

    Fixture others;
    out = std::make_unique<PrefsRecord>(*others.prefs);
    EditStateFromPrefs(others.pars.get(), *changed, everyInPart & ~c.part);
    EditStateToPrefs(*others.pars, out.get(), everyInPart & ~c.part);
    EXPECT_EQ(c.fields(*out), c.fields(*base.prefs)) << "part " << c.part << " carried by another part";
  }
}

TEST(EditStatePrefsCopy, OkActionOutsideTheFourIsTheFirstAndAcceptedParametersBecomePrevious) {
  Fixture f;
  f.prefs->okAction = 7;
  EditStateFromPrefs(f.pars.get(), *f.prefs, kPrefsCopyOkAction);
  EXPECT_EQ(f.pars->okAction, 0);
  f.pars->editPars.brightness = 0.75f;
  EditStateToPrefs(*f.pars, f.prefs.get(), kPrefsCopyAccepted);
  EXPECT_EQ(f.prefs->previousPars.brightness, 0.75f);
  EXPECT_EQ(f.prefs->okAction, 0);
}

}  // namespace
