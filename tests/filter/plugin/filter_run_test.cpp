// Whole filter runs of the real module through the host library: the
// unattended paths of the start step, the filtering pass over 8- and 16-bit
// images, what finish records, and what a refused image leaves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "filter/plugin/script_params.h"
#include "filter/settings/settings.h"
#include "host/host.h"

namespace {

constexpr DescriptorKeyID kKeyData = PI_FOURCC('D', 't', ' ', ' ');

class FilterRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vallo_run_XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    setenv("TMPDIR", dir_.c_str(), 1);
    unsetenv("VALLO_AUTOMATION");
    std::string error;
    ASSERT_EQ(host::LoadModule(VALLO_BUILD_DIR "/plugins/tintbay.so", {true}, module_, error), 0) << error;
    ASSERT_EQ(host::ReadImageFile(VALLO_TEST_DATA "/chelsea.png", image_, error), 0) << error;
  }
  void TearDown() override {
    module_.unload();
    unsetenv("TMPDIR");
    std::filesystem::remove_all(dir_);
  }

  // A scripting descriptor as finish would write it, from preferences at
  // their defaults with the given start choice.
  static host::Descriptor Script(int startWith, void (*tweak)(PrefsRecord&) = nullptr) {
    auto prefs = std::make_unique<PrefsRecord>();
    PrefsSetDefaults(prefs.get());
    prefs->startWith = startWith;
    if (tweak) tweak(*prefs);
    std::vector<uint32_t> words;
    EXPECT_EQ(ScriptRecordFromPrefs(*prefs, words), 0);
    const std::vector<uint8_t> text = ScriptEncodeText(words);
    host::DescriptorItem item;
    item.key = kKeyData;
    item.type = typeText;
    item.bytes.assign(text.begin(), text.end());
    return {item};
  }

  host::FilterRun Run(const host::Image& image, std::optional<host::Descriptor> replay,
                      int16_t playInfo = plugInDialogDontDisplay) {
    host::FilterOptions options;
    options.replay = std::move(replay);
    options.playInfo = playInfo;
    options.honourPipl = false;
    host::FilterRun run;
    host::RunFilter(module_, image, options, run);
    return run;
  }

  static int MaxDifference(const host::Image& a, const host::Image& b) {
    int worst = 0;
    for (size_t i = 0; i < a.samples.size(); ++i) worst = std::max(worst, std::abs(int(a.samples[i]) - int(b.samples[i])));
    return worst;
  }

  std::string dir_;
  host::Module module_;
  host::Image image_;
};

TEST_F(FilterRunTest, ResetParametersLeaveThePhotoAsItWas) {
  const host::FilterRun run = Run(image_, Script(2));
  ASSERT_EQ(run.result, noErr) << run.message;
  EXPECT_TRUE(run.changed);
  // The neutral correction through a 33-point grid moves no sample by more
  // than a rounding step.
  EXPECT_LE(MaxDifference(run.image, image_), 1);
  // Finish recorded the run as seven-bit text under its one key.
  ASSERT_TRUE(run.recorded.has_value());
  ASSERT_EQ(run.recorded->size(), 1u);
  const host::DescriptorItem& item = run.recorded->front();
  EXPECT_EQ(item.key, kKeyData);
  ASSERT_EQ(item.bytes.size(), kScriptTextBytes);
  EXPECT_EQ(item.bytes.substr(0, 5), std::string("\x3C\x29\0\0\0", 5));
}

TEST_F(FilterRunTest, SixteenBitImagesRoundTripThroughTheHostRange) {
  host::Image deep = image_;
  deep.depth = 16;
  for (auto& s : deep.samples) s = uint16_t(s * 257);
  const host::FilterRun run = Run(deep, Script(2));
  ASSERT_EQ(run.result, noErr) << run.message;
  // Host range 0..32768 halves the precision: one host step is two engine steps.
  EXPECT_LE(MaxDifference(run.image, deep), 8);
}

// The descriptor a run recorded, with its start choice changed.
host::Descriptor WithStartWith(const host::Descriptor& recorded, float startWith) {
  host::Descriptor d = recorded;
  std::vector<uint32_t> words;
  int32_t length = 0;
  const auto* text = reinterpret_cast<const uint8_t*>(d.front().bytes.data());
  EXPECT_EQ(ScriptDecodeText(text, d.front().bytes.size(), words, &length), 0);
  std::memcpy(&words[2 * 629], &startWith, 4);
  const std::vector<uint8_t> encoded = ScriptEncodeText(words);
  d.front().bytes.assign(encoded.begin(), encoded.end());
  return d;
}

TEST_F(FilterRunTest, PreviousParametersReproduceTheLastRun) {
  const host::FilterRun first = Run(image_, Script(2));
  ASSERT_EQ(first.result, noErr);
  ASSERT_TRUE(first.recorded.has_value());
  // The recorded descriptor holds the applied parameters as the previous ones,
  // made in this host's working space: no question is asked.
  const host::FilterRun again = Run(image_, WithStartWith(*first.recorded, 1.0f));
  ASSERT_EQ(again.result, noErr) << again.message;
  EXPECT_EQ(MaxDifference(again.image, first.image), 0);
}

TEST_F(FilterRunTest, SharpeningAndNoiseReductionRunInThePass) {
  // The sharpen/noise settings travel in the previous parameters; reset
  // parameters take them from the preferences, so a run with StartWith 2
  // uses the defaults: off. Switch both on in a recorded previous set.
  const host::FilterRun plain = Run(image_, Script(2));
  ASSERT_EQ(plain.result, noErr);
  host::Descriptor recorded = *plain.recorded;
  auto prefs = std::make_unique<PrefsRecord>();
  PrefsSetDefaults(prefs.get());
  std::vector<uint32_t> words;
  int32_t length = 0;
  ASSERT_EQ(ScriptDecodeText(reinterpret_cast<const uint8_t*>(recorded.front().bytes.data()),
                             recorded.front().bytes.size(), words, &length), 0);
  ASSERT_EQ(ScriptRecordToPrefs(words, length, prefs.get()), 0);
  prefs->startWith = 1;
  prefs->previousPars.sharpenNoise.sharpenOn = 1;
  prefs->previousPars.sharpenNoise.sharpenAmount = 12;
  prefs->previousPars.sharpenNoise.noiseOn = 1;
  ASSERT_EQ(ScriptRecordFromPrefs(*prefs, words), 0);
  const std::vector<uint8_t> text = ScriptEncodeText(words);
  recorded.front().bytes.assign(text.begin(), text.end());
  const host::FilterRun run = Run(image_, recorded);
  ASSERT_EQ(run.result, noErr) << run.message;
  EXPECT_TRUE(run.changed);
  const int moved = MaxDifference(run.image, plain.image);
  EXPECT_GT(moved, 10);  // sharpening shows at the cat's whiskers
  EXPECT_EQ(run.image.samples.size(), plain.image.samples.size());
}

TEST_F(FilterRunTest, KeenColorTakesMostOfACastAway) {
  std::string error;
  host::Image coffee;
  ASSERT_EQ(host::ReadImageFile(VALLO_TEST_DATA "/coffee.png", coffee, error), 0) << error;
  // The cast measured where the original is close to neutral (the cup).
  auto blueMinusRed = [&coffee](const host::Image& im) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x) {
        const int r = coffee.samples[coffee.index(x, y, 0)], g = coffee.samples[coffee.index(x, y, 1)],
                  b = coffee.samples[coffee.index(x, y, 2)];
        if (std::max({r, g, b}) - std::min({r, g, b}) > 16 || g < 120) continue;
        sum += double(im.samples[im.index(x, y, 2)]) - im.samples[im.index(x, y, 0)];
        ++n;
      }
    return n ? sum / n : 0.0;
  };
  host::Image cast = coffee;
  for (int y = 0; y < cast.height; ++y)
    for (int x = 0; x < cast.width; ++x) {
      uint16_t& r = cast.samples[cast.index(x, y, 0)];
      uint16_t& b = cast.samples[cast.index(x, y, 2)];
      r = uint16_t(r * 0.85);
      b = uint16_t(std::min(255.0, b * 1.15 + 10));
    }
  const host::FilterRun run = Run(cast, Script(0));
  ASSERT_EQ(run.result, noErr) << run.message;
  const double before = blueMinusRed(cast) - blueMinusRed(coffee);
  const double after = blueMinusRed(run.image) - blueMinusRed(coffee);
  EXPECT_LT(std::abs(after), 0.5 * std::abs(before)) << before << " -> " << after;
}

TEST_F(FilterRunTest, ASelectionIsTheOnlyPartChanged) {
  host::Image cast = image_;
  host::FilterOptions options;
  options.replay = Script(2);
  options.playInfo = plugInDialogDontDisplay;
  options.selection = Rect{100, 50, 180, 200};
  host::FilterRun run;
  host::RunFilter(module_, cast, options, run);
  ASSERT_EQ(run.result, noErr) << run.message;
  for (int y = 0; y < cast.height; y += 7)
    for (int x = 0; x < cast.width; x += 5) {
      if (y >= 100 && y < 180 && x >= 50 && x < 200) continue;
      for (int c = 0; c < 3; ++c) ASSERT_EQ(run.image.samples[cast.index(x, y, c)], cast.samples[cast.index(x, y, c)]);
    }
}

TEST_F(FilterRunTest, RefusedRunsLeaveTheImageUnchanged) {
  // Previous parameters from another working space need a confirmation,
  // which nobody gives in an unattended run.
  host::FilterRun run = Run(image_, Script(1));
  EXPECT_EQ(run.result, userCanceledErr);
  EXPECT_FALSE(run.changed);

  // Without a descriptor the dialog is asked for; until it exists that is a cancel.
  run = Run(image_, std::nullopt, plugInDialogDisplay);
  EXPECT_EQ(run.result, userCanceledErr);
  EXPECT_FALSE(run.changed);
  // The preferences were still written.
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/Vallohue/TintbayPro 插件首选项"));

  // Fewer than three channels is refused first, a CMYK image by its mode.
  host::Image grey = image_;
  grey.mode = host::ColorMode::Gray;
  grey.samples.resize(size_t(grey.width) * grey.height);
  run = Run(grey, Script(2));
  EXPECT_EQ(run.result, userCanceledErr);
  EXPECT_FALSE(run.changed);
  host::Image cmyk = image_;
  cmyk.mode = host::ColorMode::CMYK;
  cmyk.samples.resize(size_t(cmyk.width) * cmyk.height * 4);
  run = Run(cmyk, Script(2));
  EXPECT_EQ(run.result, filterBadMode);
  EXPECT_FALSE(run.changed);
}

}  // namespace
