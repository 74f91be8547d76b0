// The filter host driven end to end through the test filter module (which
// inverts the filter rectangle in strips and reports what it saw in its
// descriptor), plus advanceState's sampling, padding and write-back rules
// exercised directly through FilterSession.
#include <csignal>
#include <cstring>

#include "tests/host/test_support.h"

namespace {

using hosttest::Photo;
using hosttest::To16;
using hosttest::ToCmyk;
using hosttest::WithAlpha;

// Packs a four-letter code into an OSType with PI_FOURCC; the array reference of size 5 takes only
// a four-character literal plus its terminator, so a key of the wrong length does not compile.
constexpr OSType K(const char (&s)[5]) { return PI_FOURCC(s[0], s[1], s[2], s[3]); }

// Scans the descriptor in order and returns the first item with the key, so a duplicate key reads
// as its first occurrence, and nullptr when there is none.
const host::DescriptorItem* Find(const host::Descriptor& d, OSType key) {
  for (const auto& item : d)
    if (item.key == key) return &item;
  return nullptr;
}

// A missing descriptor or key fails the test through EXPECT and returns -999, which keeps the
// caller's comparison failing instead of reading through a null item.
int64_t Int(const host::FilterRun& run, const char (&key)[5]) {
  EXPECT_TRUE(run.recorded.has_value());
  if (!run.recorded) return -999;
  const host::DescriptorItem* item = Find(*run.recorded, K(key));
  EXPECT_NE(item, nullptr) << key;
  return item ? item->integer : -999;
}

std::string Text(const host::FilterRun& run, const char (&key)[5]) {
  if (!run.recorded) return "<none>";
  const host::DescriptorItem* item = Find(*run.recorded, K(key));
  return item ? item->bytes : "<missing>";
}

// What inverting the colour planes through the interface gives back.
uint16_t Inverted(const host::Image& image, uint16_t v, int channel) {
  // Planes past the colour count, such as alpha, come back as they went in.
  if (channel >= host::ColorChannels(image.mode)) return v;
  if (image.depth == 8) return uint16_t(255 - v);
  // Sixteen-bit samples are inverted in the host range, whose top is 32768, then converted back,
  // so the expectation carries the same round trip the filter's output does.
  return host::HostToFull16(32768 - host::FullToHost16(v));
}

// Each test gets a freshly loaded test module, and the configuration variable is cleared on both
// sides so a setting made by one test never reaches the next.
class FilterHost : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_EQ(host::LoadModule(HOST_TEST_FILTER, {}, module, error), 0) << error;
    unsetenv("HOST_TEST_FILTER_CONFIG");
  }
  void TearDown() override { unsetenv("HOST_TEST_FILTER_CONFIG"); }
  host::Module module;
};

TEST_F(FilterHost, RunsTheSelectorsAndInvertsInStrips) {
  const host::Image image = Photo("coffee.png");  // 64 x 48
  host::FilterOptions options;
  options.title = "Kaffee 咖啡";
  host::FilterRun run;
  ASSERT_EQ(host::RunFilter(module, image, options, run), noErr) << run.message;
  std::vector<int16_t> selectors;
  for (const auto& c : run.calls) selectors.push_back(c.selector);
  // There is no selector 4: the strips are worked inside start through advanceState, as the seven
  // advanceState calls below confirm.
  EXPECT_EQ(selectors, (std::vector<int16_t>{1, 2, 3, 5}));
  EXPECT_TRUE(run.changed);
  for (size_t i = 0; i < image.samples.size(); ++i)
    ASSERT_EQ(run.image.samples[i], 255 - image.samples[i]) << i;
  // 48 rows in strips of 7 is six full strips and a last one of 6 rows, each with one advanceState
  // and one progress call.
  EXPECT_EQ(Int(run, "Strp"), 7);  // 48 rows in strips of 7
  EXPECT_EQ(run.advanceStateCalls, 7);
  EXPECT_EQ(run.progressCalls, 7);
  EXPECT_EQ(Int(run, "Play"), -1) << "no descriptor was handed in";
  EXPECT_EQ(Text(run, "Titl"), "Kaffee 咖啡");
  EXPECT_EQ(Int(run, "Cyan"), 255) << "pure red has no cyan ink (255 = none)";
  EXPECT_EQ(run.recordInfo, plugInDialogOptional);
}

// make builds the image only when its test runs; name becomes the test's suffix.
struct ModeCase {
  const char* name;
  host::Image (*make)();
};

class FilterModes : public FilterHost, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FilterModes, InvertsColourPlanesAndLeavesExtraPlanesAlone) {
  const host::Image image = GetParam().make();
  host::FilterRun run;
  ASSERT_EQ(host::RunFilter(module, image, {}, run), noErr) << run.message;
  // Samples are interleaved, so i % ch gives the plane of sample i.
  const int ch = image.channels();
  for (size_t i = 0; i < image.samples.size(); ++i)
    ASSERT_EQ(run.image.samples[i], Inverted(image, image.samples[i], int(i % ch))) << "sample " << i;
}

// Grey, RGB and CMYK at both depths, with and without alpha, so both the inverted colour planes
// and the untouched extra planes are checked.
const ModeCase kModes[] = {
    {"grey8", [] { return Photo("camera.png"); }},
    {"grey16", [] { return To16(Photo("camera.png")); }},
    {"rgb16", [] { return To16(Photo("chelsea.png")); }},
    {"rgb8_alpha", [] { return WithAlpha(Photo("chelsea.png")); }},
    {"rgb16_alpha", [] { return WithAlpha(To16(Photo("chelsea.png"))); }},
    {"cmyk8", [] { return ToCmyk(Photo("coffee.png")); }},
    {"cmyk16_alpha", [] { return WithAlpha(ToCmyk(To16(Photo("coffee.png")))); }},
};
INSTANTIATE_TEST_SUITE_P(Modes, FilterModes, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilterHost, UntouchedSixteenBitSamplesStayBitExact) {
  // The host range has half the steps of 16 bits; what the filter does not
  // change must not lose its low bit on the way back.
  setenv("HOST_TEST_FILTER_CONFIG", "op=none", 1);
  const host::Image image = To16(Photo("astronaut.png"));
  host::FilterRun run;
  ASSERT_EQ(host::RunFilter(module, image, {}, run), noErr);
  // With op=none the filter writes back what it read, so any difference is a loss in the 16-bit
  // conversion.
  EXPECT_TRUE(run.image.samples == image.samples);
}

TEST_F(FilterHost, SelectionLimitsReadsAndWrites) {
  const host::Image image = Photo("astronaut.png");
  host::FilterOptions options;
  // Rect is top, left, bottom, right: rows 10 to 29 and columns 5 to 39, matching the inside test
  // below.
  options.selection = Rect{10, 5, 30, 40};
  host::FilterSession session(module, image, options);
  // The filter case is settled when the session is built, before any selector runs.
  EXPECT_EQ(session.record().filterCase, filterCaseFlatImageWithSelection);
  host::FilterRun run;
  ASSERT_EQ(session.run(run), noErr) << run.message;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const bool inside = y >= 10 && y < 30 && x >= 5 && x < 40;
        const uint16_t v = image.samples[image.index(x, y, c)];
        ASSERT_EQ(run.image.samples[image.index(x, y, c)], inside ? 255 - v : v) << x << "," << y;
      }
  EXPECT_EQ(Int(run, "Strp"), 3);  // 20 rows in strips of 7

  host::FilterOptions outside;
  // A right edge of 300 lies past the image, so the run is refused up front with no selector
  // called.
  outside.selection = Rect{10, 5, 300, 40};
  EXPECT_EQ(host::RunFilter(module, image, outside, run), filterBadParameters);
  EXPECT_NE(run.message.find("outside"), std::string::npos) << run.message;
  EXPECT_TRUE(run.calls.empty()) << "refused before any call";
}

TEST_F(FilterHost, RecordThenReplayWithAndWithoutDialog) {
  setenv("HOST_TEST_FILTER_CONFIG", "op=invert;strip=5", 1);
  const host::Image image = Photo("chelsea.png");
  host::FilterRun recorded;
  ASSERT_EQ(host::RunFilter(module, image, {}, recorded), noErr);
  ASSERT_TRUE(recorded.recorded.has_value());
  // The recorded descriptor keeps the configuration string the filter ran with.
  EXPECT_EQ(Text(recorded, "Dt  "), "op=invert;strip=5");
  unsetenv("HOST_TEST_FILTER_CONFIG");

  for (int16_t play : {int16_t(plugInDialogDontDisplay), int16_t(plugInDialogDisplay), int16_t(plugInDialogSilent)}) {
    host::FilterOptions options;
    options.replay = recorded.recorded;
    options.playInfo = play;
    host::FilterRun replayed;
    ASSERT_EQ(host::RunFilter(module, image, options, replayed), noErr);
    EXPECT_EQ(Int(replayed, "Play"), play);
    // The variable is unset by now, so a count of 10 can only come from the replayed strip=5 on
    // this image.
    EXPECT_EQ(Int(replayed, "Strp"), 10) << "the replayed configuration was used";
    EXPECT_TRUE(replayed.image.samples == recorded.image.samples);
  }
}

TEST_F(FilterHost, AbortLeavesTheImageUntouched) {
  const host::Image image = Photo("coffee.png");
  host::FilterOptions options;
  options.abortAfterChecks = 3;
  host::FilterRun run;
  EXPECT_EQ(host::RunFilter(module, image, options, run), userCanceledErr);
  EXPECT_FALSE(run.changed);
  EXPECT_TRUE(run.image.samples == image.samples);
  // The abort lands in start, the third call, so finish is never sent.
  ASSERT_EQ(run.calls.size(), 3u) << "no finish after a failed start";
  EXPECT_EQ(run.calls.back().result, userCanceledErr);

  // Ctrl-C: the filter raises SIGINT after its first strip; abortProc then says stop.
  setenv("HOST_TEST_FILTER_CONFIG", "sigint=1", 1);
  host::FilterOptions interrupt;
  interrupt.catchInterrupt = true;
  EXPECT_EQ(host::RunFilter(module, image, interrupt, run), userCanceledErr);
  EXPECT_TRUE(run.image.samples == image.samples);
  // Passing a null new action only reads the current SIGINT disposition.
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "the handler is removed after the run";
}

TEST_F(FilterHost, ServicesAnswerOrRefuse) {
  const host::Image image = Photo("coffee.png");
  setenv("HOST_TEST_FILTER_CONFIG", "display=1;pick=1", 1);
  host::FilterOptions options;
  // A single picker answer; its red component shows up as PkRd.
  options.colorPicks = {{200, 10, 20}};
  host::FilterRun run;
  ASSERT_EQ(host::RunFilter(module, image, options, run), noErr);
  EXPECT_EQ(Int(run, "Pick"), noErr);
  EXPECT_EQ(Int(run, "PkRd"), 200);
  EXPECT_EQ(Int(run, "Disp"), 255 - image.samples[0]) << "displayPixels drew the first output pixel";
  EXPECT_EQ(run.displayPixelsCalls, 1);

  host::FilterOptions noPicks;
  ASSERT_EQ(host::RunFilter(module, image, noPicks, run), noErr);
  EXPECT_EQ(Int(run, "Pick"), userCanceledErr) << "without an answer the picker is refused";

  host::FilterOptions bare;
  // Without colour services and property procs the filter gets no cyan value and an empty title.
  bare.offerColorServices = false;
  bare.offerPropertyProcs = false;
  ASSERT_EQ(host::RunFilter(module, image, bare, run), noErr);
  EXPECT_EQ(Int(run, "Cyan"), -1);
  EXPECT_EQ(Text(run, "Titl"), "");

  host::FilterOptions noAdvance;
  // Without advanceState the filter cannot fetch data, refuses with errPlugInHostInsufficient, and
  // the image is left unchanged.
  noAdvance.offerAdvanceState = false;
  EXPECT_EQ(host::RunFilter(module, image, noAdvance, run), errPlugInHostInsufficient);
  EXPECT_FALSE(run.changed);
}

TEST_F(FilterHost, BadRequestsAndModesAreRefused) {
  const host::Image image = Photo("coffee.png");
  // The filter asks for a plane past the image's last one; the run fails and no sample is written.
  setenv("HOST_TEST_FILTER_CONFIG", "badplane=1", 1);
  host::FilterRun run;
  EXPECT_EQ(host::RunFilter(module, image, {}, run), filterBadParameters) << "a plane beyond the image";
  EXPECT_TRUE(run.image.samples == image.samples);
  unsetenv("HOST_TEST_FILTER_CONFIG");

  const host::Image lab = hosttest::ToLab(image);
  // Lab is refused from the module's PiPL; with honourPipl off the check is skipped and the module
  // itself runs on Lab.
  EXPECT_EQ(host::RunFilter(module, lab, {}, run), filterBadMode);
  EXPECT_NE(run.message.find("Lab"), std::string::npos) << run.message;
  host::FilterOptions ignorePipl;
  ignorePipl.honourPipl = false;
  EXPECT_EQ(host::RunFilter(module, lab, ignorePipl, run), noErr) << "the module itself takes Lab";
}

TEST_F(FilterHost, HandlesSurviveBetweenSelectorsAndDamageIsNoticed) {
  const host::Image image = Photo("coffee.png");
  host::FilterSession session(module, image, {});
  ASSERT_EQ(session.call(filterSelectorParameters), noErr);
  ASSERT_NE(session.record().parameters, nullptr);
  ASSERT_NE(session.dataWord(), 0);
  // Two handles stay alive after the parameters selector for the next call to use.
  EXPECT_EQ(session.liveHandles(), 2);
  Handle data = reinterpret_cast<Handle>(session.dataWord());
  std::vector<uint8_t> bytes = session.handleBytes(data);
  ASSERT_GE(bytes.size(), 4u);
  // Flipping the first byte of the data handle is the damage prepare must notice.
  bytes[0] ^= 0xFF;
  ASSERT_TRUE(session.setHandleBytes(data, bytes));
  EXPECT_EQ(session.call(filterSelectorPrepare), filterBadParameters);
  // 42 names no selector, yet the host passes it on and the module's own refusal comes back.
  EXPECT_EQ(session.call(42), filterBadParameters) << "an unknown selector still reaches the module";
}

// ---- advanceState directly -------------------------------------------------------

host::Image Ramp(int width, int height, int depth) {
  host::Image image;
  image.width = width, image.height = height, image.depth = depth, image.mode = host::ColorMode::Gray;
  image.allocate();
  // For 8 x 6 the largest value is 7*20 + 5*3 = 155, within 8 bits; the 16-bit form multiplies by
  // 257, which maps 255 to 65535.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.samples[image.index(x, y, 0)] = uint16_t(depth == 8 ? x * 20 + y * 3 : (x * 20 + y * 3) * 257);
  return image;
}

// Calls advanceState on a FilterSession directly, with the record's rectangles and planes set by
// hand.
class AdvanceState : public FilterHost {};

TEST_F(AdvanceState, InputRateAveragesBoxes) {
  const host::Image image = Ramp(8, 6, 8);
  host::FilterSession session(module, image, {});
  FilterRecord& r = session.record();
  r.inRect = Rect{0, 0, 3, 4};  // sampled coordinates: covers the whole 8 x 6 image at rate 2
  r.inLoPlane = r.inHiPlane = 0;
  // The rate is 16.16 fixed point: 2 << 16 is 2.0, so each sample averages a 2 x 2 box.
  r.inputRate = 2 << 16;
  ASSERT_EQ(session.advanceState(), noErr);
  ASSERT_NE(r.inData, nullptr);
  auto in = static_cast<const uint8_t*>(r.inData);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      int sum = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) sum += image.samples[image.index(2 * x + dx, 2 * y + dy, 0)];
      // Averaged with rounding: the box at 0,0 holds 0, 20, 3 and 23, so (46 + 2) / 4 = 12.
      EXPECT_EQ(in[y * r.inRowBytes + x], (sum + 2) / 4) << x << "," << y;
    }

  // A fractional rate (1.5): boxes of one or two pixels, averaged the same way.
  r.inRect = Rect{0, 0, 4, 5};
  // 3 << 15 is 1.5 in 16.16.
  r.inputRate = 3 << 15;
  ASSERT_EQ(session.advanceState(), noErr);
  in = static_cast<const uint8_t*>(r.inData);
  // Column 1 covers source columns 1 (1.5 -> floor 1) to 2 (3.0 -> 3, exclusive).
  const int expect = (image.samples[image.index(1, 0, 0)] + image.samples[image.index(2, 0, 0)] + 1) / 2;
  // Row 0 holds 20 and 40 in columns 1 and 2, so (20 + 40 + 1) / 2 = 30.
  EXPECT_EQ(in[1], expect);

  host::FilterOptions noSampling;
  // A host without sampling refuses any rate other than 1.
  noSampling.samplingSupport = hostDoesNotSupportSampling;
  host::FilterSession refuses(module, image, noSampling);
  refuses.record().inRect = Rect{0, 0, 3, 4};
  refuses.record().inputRate = 2 << 16;
  EXPECT_EQ(refuses.advanceState(), filterBadParameters);
}

TEST_F(AdvanceState, SixteenBitDataIsInTheHostRange) {
  const host::Image image = Ramp(8, 6, 16);
  host::FilterSession session(module, image, {});
  FilterRecord& r = session.record();
  r.inRect = Rect{0, 0, 6, 8};
  r.inLoPlane = r.inHiPlane = 0;
  ASSERT_EQ(session.advanceState(), noErr);
  // Eight 2-byte samples a row with no padding, so the 48 samples of the 6 x 8 rectangle sit in
  // image order.
  EXPECT_EQ(r.inRowBytes, 16);
  const auto* in = static_cast<const uint16_t*>(r.inData);
  for (int i = 0; i < 48; ++i) ASSERT_EQ(in[i], host::FullToHost16(image.samples[size_t(i)]));
}

TEST_F(AdvanceState, PaddingOutsideTheImage) {
  const host::Image image = Ramp(8, 6, 8);
  host::FilterSession session(module, image, {});
  FilterRecord& r = session.record();
  // The rectangle begins one row above and one column left of the image, so in[0] lies outside it.
  r.inRect = Rect{-1, -1, 2, 2};
  r.inLoPlane = r.inHiPlane = 0;
  r.inputPadding = 7;
  ASSERT_EQ(session.advanceState(), noErr);
  auto in = static_cast<const uint8_t*>(r.inData);
  EXPECT_EQ(in[0], 7);
  // One row down and one column in is the image's pixel 0,0.
  EXPECT_EQ(in[r.inRowBytes + 1], image.samples[0]);

  // With edge replication a point outside takes the nearest pixel: row -1, column 1 copies pixel
  // 1,0.
  r.inputPadding = plugInWantsEdgeReplication;
  ASSERT_EQ(session.advanceState(), noErr);
  in = static_cast<const uint8_t*>(r.inData);
  EXPECT_EQ(in[0], image.samples[0]);
  EXPECT_EQ(in[2], image.samples[image.index(1, 0, 0)]);

  r.inputPadding = plugInWantsErrorOnBoundsException;
  EXPECT_EQ(session.advanceState(), filterBadParameters);
}

TEST_F(AdvanceState, WritesLandOnlyInsideTheFilterRectangleAndNeverInTheInput) {
  const host::Image image = Ramp(8, 6, 8);
  host::FilterOptions options;
  // Rows 1 and 2, columns 2 to 4: the only place a write may land.
  options.selection = Rect{1, 2, 3, 5};
  host::FilterSession session(module, image, options);
  FilterRecord& r = session.record();
  r.outRect = Rect{0, 0, 6, 8};  // the whole image, more than the selection
  r.outLoPlane = r.outHiPlane = 0;
  ASSERT_EQ(session.advanceState(), noErr);
  // Zeroes the whole 6-row buffer, including the part outside the selection.
  std::memset(r.outData, 0, size_t(r.outRowBytes) * 6);
  // An empty output rectangle makes the next advanceState return the buffer without handing out
  // another.
  r.outRect = Rect{0, 0, 0, 0};
  // Reading the selection's corner shows whether input came from the original image or from the
  // zeroed output.
  r.inRect = Rect{1, 2, 3, 5};
  r.inLoPlane = r.inHiPlane = 0;
  ASSERT_EQ(session.advanceState(), noErr);  // takes the written buffer back
  // Input still shows the image as it was before the run.
  EXPECT_EQ(static_cast<const uint8_t*>(r.inData)[0], image.samples[image.index(2, 1, 0)]);
  const host::Image result = session.currentImage();
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = y >= 1 && y < 3 && x >= 2 && x < 5;
      EXPECT_EQ(result.samples[result.index(x, y, 0)], inside ? 0 : image.samples[image.index(x, y, 0)]);
    }
}

}  // namespace

TEST_F(AdvanceState, OutputInsideTheSelectionPersistsAcrossStripsWhileInputStaysOriginal) {
  // Strips inside the filter rectangle are written where the host keeps the
  // document, so an overlapping later strip must already show them.
  const host::Image image = Ramp(8, 6, 16);
  host::FilterOptions options;
  // Rows 1 to 4, columns 2 to 5.
  options.selection = Rect{1, 2, 5, 6};
  host::FilterSession session(module, image, options);
  FilterRecord& r = session.record();
  r.inLoPlane = r.inHiPlane = r.outLoPlane = r.outHiPlane = 0;
  // The first strip covers rows 1 and 2, all four selected columns.
  r.outRect = Rect{1, 2, 3, 6};
  ASSERT_EQ(session.advanceState(), noErr);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      // Host-range values 1000 + 10*row + column, copied in native byte order.
      const uint16_t v = uint16_t(1000 + y * 10 + x);
      std::memcpy(static_cast<uint8_t*>(r.outData) + y * r.outRowBytes + x * 2, &v, 2);
    }
  // The second strip starts on row 2, which the first strip already wrote.
  r.outRect = r.inRect = Rect{2, 2, 4, 6};
  ASSERT_EQ(session.advanceState(), noErr);
  uint16_t out = 0, in = 0;
  std::memcpy(&out, r.outData, 2);
  std::memcpy(&in, r.inData, 2);
  // Output at 2,2 is the first strip's row index 1, column 0: 1000 + 10 = 1010.
  EXPECT_EQ(out, 1010) << "the earlier strip's row 2";
  EXPECT_EQ(in, host::FullToHost16(image.samples[image.index(2, 2, 0)]));
  const host::Image result = session.currentImage();
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      // Only the first strip's values differ from the image; the second strip wrote back what it
      // was given.
      const bool written = y >= 1 && y < 3 && x >= 2 && x < 6;
      const uint16_t expected = written ? host::HostToFull16(uint16_t(1000 + (y - 1) * 10 + (x - 2)))
                                        : image.samples[image.index(x, y, 0)];
      EXPECT_EQ(result.samples[result.index(x, y, 0)], expected) << x << "," << y;
    }
}
