// The real sorrpsf module through the host library: round trips for every
// mode and depth, band delivery, budgets and quality, script validation and
// recording, regions from an "Enhance" channel, defaults a read leaves for
// the next save, and bad files (refused cleanly, no output left behind).
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "format/plugin/format_state.h"
#include "tests/format/plugin/sorrpsf_support.h"

namespace sxftest {
namespace {

using hosttest::Photo;

// Three fixed script items shared by the tests: kEmbedded and kStriped set the "Encd" enum to oEL0
// or oEL9, and kLossless sets the "Md  " enum to oEL8, so a test can combine one coding with a
// rate item.
const host::DescriptorItem kEmbedded = Enum("Encd", "oEL7", "oEL0");
const host::DescriptorItem kStriped = Enum("Encd", "oEL7", "oEL9");
const host::DescriptorItem kLossless = Enum("Md  ", "oEL6", "oEL8");

// Any kind not listed falls through to the last line, so every name except the seven others gives
// 16-bit Lab. The grey kinds load a different photo from the colour kinds, and the colour photo is
// loaded even when it is not used.
host::Image TestImage(const std::string& kind, int w = 64, int h = 48) {
  host::Image rgb = Photo("chelsea.png", w, h);
  if (kind == "grey8") return Photo("camera.png", w, h);
  if (kind == "rgb8") return rgb;
  if (kind == "cmyk8") return hosttest::ToCmyk(rgb);
  if (kind == "lab8") return hosttest::ToLab(rgb);
  if (kind == "grey16") return hosttest::To16(Photo("camera.png", w, h));
  if (kind == "rgb16") return hosttest::To16(rgb);
  if (kind == "cmyk16") return hosttest::To16(hosttest::ToCmyk(rgb));
  return hosttest::To16(hosttest::ToLab(rgb));
}

// What survives the host interface: 16-bit samples pass through 0..32768.
host::Image ThroughInterface(host::Image image) {
  // Only 16-bit images change; 8-bit samples come back as they went in, so the lossless test can
  // compare against this for every depth.
  if (image.depth == 16)
    for (auto& v : image.samples) v = host::HostToFull16(host::FullToHost16(v));
  return image;
}

// Both images must have the same number of samples, since only the length of a is checked. For
// 8-bit samples with a mean squared error of 1, the result is 10·log10(255²) ≈ 48.1 dB.
double Psnr(const host::Image& a, const host::Image& b) {
  double sum = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) {
    const double d = double(a.samples[i]) - double(b.samples[i]);
    sum += d * d;
  }
  const double mse = sum / double(a.samples.size());
  const double peak = a.depth == 16 ? 65535.0 : 255.0;
  // Identical images would divide by zero, so a perfect match is reported as a fixed 99 dB, which
  // is above any threshold the tests use.
  return mse == 0 ? 99.0 : 10 * std::log10(peak * peak / mse);
}

class SorrpsfTest : public ModuleTest {};

class RoundTrip : public ModuleTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RoundTrip, LosslessIsExactEmbeddedAndStriped) {
  const host::Image image = TestImage(GetParam());
  // The same path is used for both codings, so the second save overwrites the first file before it
  // is checked.
  for (const auto& coding : {kEmbedded, kStriped}) {
    const std::string path = Path("l.sxf");
    ASSERT_EQ(Save(image, path, Script({kLossless, coding})), 0);
    SxfHeader header;
    ASSERT_EQ(ReadSxfHeader(path, header), 0);
    if (image.depth == 16) {
      // 16-bit samples reach the module in the host range, which ends at 32768, so the header's
      // largest value must match that top rather than 65535.
      EXPECT_EQ(header.largestValue, 32768u);
    }
    host::Image back;
    ASSERT_EQ(Open(path, back), 0);
    EXPECT_EQ(back.mode, image.mode);
    EXPECT_EQ(back.depth, image.depth);
    ASSERT_EQ(back.width, image.width);
    ASSERT_EQ(back.height, image.height);
    // The expected samples come from ThroughInterface, not from the source image, because 16-bit
    // values lose precision crossing the host range even when the coding itself is exact.
    EXPECT_TRUE(back.samples == ThroughInterface(image).samples) << GetParam();
  }
}

TEST_P(RoundTrip, LossyStaysClose) {
  const host::Image image = TestImage(GetParam());
  const std::string path = Path("q.sxf");
  ASSERT_EQ(Save(image, path, Script({Int("Qlty", 75), kEmbedded})), 0);
  host::Image back;
  ASSERT_EQ(Open(path, back), 0);
  ASSERT_EQ(back.samples.size(), image.samples.size());
  // Lossy coding at quality 75 has to stay above 25 dB for every mode and depth. The reference
  // again goes through the host range first.
  EXPECT_GT(Psnr(ThroughInterface(image), back), 25.0) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundTrip,
                         ::testing::Values("grey8", "rgb8", "cmyk8", "lab8", "grey16", "rgb16", "cmyk16", "lab16"));

// 70 rows split into full bands of 32 and a remainder of 70 − 64 = 6, and the run records each
// band's height in the order the rows arrive.
TEST_F(SorrpsfTest, SeventyRowsArriveInBandsOf32_32_6) {
  const host::Image image = TestImage("rgb8", 40, 70);
  ASSERT_EQ(Save(image, Path("b.sxf"), Script({kLossless, kStriped})), 0);
  host::Image back;
  host::FormatRun run;
  ASSERT_EQ(Open(Path("b.sxf"), back, &run), 0);
  EXPECT_EQ(run.bandRows, (std::vector<int>{32, 32, 6}));
  // The image is 8-bit, so the lossless result can be compared with the source directly, without
  // ThroughInterface.
  EXPECT_TRUE(back.samples == image.samples);
}

TEST_F(SorrpsfTest, BudgetsFromRatioAndSize) {
  host::Image image;
  image.width = image.height = 1000;
  image.mode = host::ColorMode::RGB;
  image.allocate();
  // Each row has 1000 × 3 = 3000 samples, so i / 3000 is the row number. Adding it shifts the
  // repeating i·7 pattern by one per row, which keeps the image from being trivially compressible.
  for (size_t i = 0; i < image.samples.size(); ++i) image.samples[i] = uint16_t((i * 7 + i / 3000) & 255);
  struct Case {
    host::DescriptorItem rate;
    int32_t estimate;
  } cases[] = {{Int("Rt  ", 10), 300000}, {Int("oEL2", 50), 51200}, {Int("Qlty", 75), 3000000}};
  for (const Case& c : cases) {
    host::FormatRun run;
    ASSERT_EQ(Save(image, Path("r.sxf"), Script({c.rate, kStriped}), plugInDialogDontDisplay, &run), 0);
    EXPECT_EQ(run.estimateMin, c.estimate);
    EXPECT_EQ(run.estimateMax, c.estimate);
    // Only the two budgeted cases must fit in their estimate. The quality case's estimate is just
    // the raw size.
    if (c.estimate < 3000000) {
      EXPECT_LE(int64_t(FileBytes(Path("r.sxf")).size()), c.estimate);
    }
  }
}

TEST_F(SorrpsfTest, QualityAndRatioOrderFileSizesAndFidelity) {
  const host::Image image = TestImage("rgb8", 128, 96);
  std::vector<size_t> sizes;
  std::vector<double> psnr;
  for (int q : {20, 60, 95}) {
    ASSERT_EQ(Save(image, Path("q.sxf"), Script({Int("Qlty", q), kEmbedded})), 0);
    sizes.push_back(FileBytes(Path("q.sxf")).size());
    host::Image back;
    ASSERT_EQ(Open(Path("q.sxf"), back), 0);
    psnr.push_back(Psnr(image, back));
  }
  EXPECT_LT(sizes[0], sizes[1]);
  EXPECT_LT(sizes[1], sizes[2]);
  // File sizes must rise strictly with quality, but fidelity is only compared between the lowest
  // and the highest setting.
  EXPECT_LT(psnr[0], psnr[2]);
}

TEST_F(SorrpsfTest, InvalidScriptsFailInSilentPlayWithoutFile) {
  const host::Image image = TestImage("rgb8");
  // The list covers a quality above 100, a zero ratio, a missing coding, and an "oELa" text or an
  // "oELb" value given without the other.
  const host::Descriptor bad[] = {
      Script({Int("Qlty", 150), kEmbedded}),
      Script({Int("Rt  ", 0), kEmbedded}),
      Script({Int("Qlty", 50)}),                                   // no coding
      Script({Int("Qlty", 50), kEmbedded, Text("oELa", "abc")}),  // key without free quality
      Script({Int("Qlty", 50), kEmbedded, Int("oELb", 30)}),      // free quality without key
  };
  for (const auto& script : bad) {
    // In silent play a bad script must be refused with the module's script-parameter code rather
    // than by asking the user.
    EXPECT_EQ(Save(image, Path("s.sxf"), script, plugInDialogSilent), sorrpsf::kReportScriptParams);
    EXPECT_FALSE(std::filesystem::exists(Path("s.sxf")));
    // Neither the target nor its ".part" file may remain after a refusal.
    EXPECT_FALSE(std::filesystem::exists(Path("s.sxf.part")));
  }
}

TEST_F(SorrpsfTest, RecordedScriptReplaysToTheSameFile) {
  const host::Image image = TestImage("rgb8", 80, 100);
  host::FormatRun run;
  ASSERT_EQ(Save(image, Path("a.sxf"), Script({Int("Rt  ", 20), kStriped, Text("oELa", "geheim"), Int("oELb", 25)}),
                 plugInDialogDontDisplay, &run),
            0);
  ASSERT_TRUE(run.recorded);
  const host::Descriptor& rec = *run.recorded;
  ASSERT_TRUE(Find(rec, "Rt  "));
  EXPECT_EQ(Find(rec, "Rt  ")->integer, 20);
  ASSERT_TRUE(Find(rec, "Encd"));
  EXPECT_EQ(Find(rec, "Encd")->enumValue, PI_FOURCC('o', 'E', 'L', '9'));
  ASSERT_TRUE(Find(rec, "oELa"));
  EXPECT_EQ(Find(rec, "oELa")->bytes, "geheim");
  ASSERT_TRUE(Find(rec, "oELb"));
  EXPECT_EQ(Find(rec, "oELb")->integer, 25);
  // The rate was given through "Rt  ", so the recording must not also carry a "Qlty" key.
  EXPECT_FALSE(Find(rec, "Qlty"));

  // Playing the recorded descriptor back silently must produce the same bytes as the first save.
  ASSERT_EQ(Save(image, Path("b.sxf"), rec, plugInDialogSilent), 0);
  EXPECT_EQ(FileBytes(Path("a.sxf")), FileBytes(Path("b.sxf")));

  // Each rate mode records under its own key.
  ASSERT_EQ(Save(image, Path("c.sxf"), Script({Int("oEL2", 7), kEmbedded}), plugInDialogDontDisplay, &run), 0);
  ASSERT_TRUE(run.recorded && Find(*run.recorded, "oEL2"));
  EXPECT_EQ(Find(*run.recorded, "oEL2")->integer, 7);
  ASSERT_EQ(Save(image, Path("d.sxf"), Script({kLossless, kEmbedded}), plugInDialogDontDisplay, &run), 0);
  ASSERT_TRUE(run.recorded && Find(*run.recorded, "Md  "));
  // A lossless save records "Md  ", and its "Encd" value must be oEL0, as in kEmbedded.
  EXPECT_EQ(Find(*run.recorded, "Encd")->enumValue, PI_FOURCC('o', 'E', 'L', '0'));
}

TEST_F(SorrpsfTest, EnhanceChannelGivesOneRegionPerGreyLevel) {
  host::Image image = hosttest::WithAlpha(TestImage("rgb8", 64, 48), "Enhance");
  // Index 3 is the channel that WithAlpha adds after the three RGB channels; it is named
  // "Enhance".
  const int alpha = 3;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) image.samples[image.index(x, y, alpha)] = 255;
  // The rectangle bounds are inclusive on all four sides.
  auto paint = [&](int value, int left, int top, int right, int bottom) {
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) image.samples[image.index(x, y, alpha)] = uint16_t(value);
  };
  paint(0, 2, 3, 10, 12);
  paint(100, 20, 5, 30, 6);
  paint(200, 40, 30, 50, 40);
  ASSERT_EQ(Save(image, Path("e.sxf"), Script({Int("Qlty", 50), kEmbedded})), 0);
  SxfHeader header;
  ASSERT_EQ(ReadSxfHeader(Path("e.sxf"), header), 0);
  ASSERT_EQ(header.regionCount, 3);
  EXPECT_EQ(header.regionBoost, 3);
  EXPECT_EQ(header.regions[0].left, 2);
  EXPECT_EQ(header.regions[0].top, 3);
  EXPECT_EQ(header.regions[0].width, 8);  // inclusive span: columns 2..10
  EXPECT_EQ(header.regions[0].height, 9);
  EXPECT_EQ(header.regions[2].left, 40);
  EXPECT_EQ(header.regions[2].top, 30);

  // Seventeen levels: the seventeenth is ignored.
  for (int k = 0; k < 17; ++k) paint(k * 10, k * 3, 44, k * 3 + 1, 46);
  ASSERT_EQ(Save(image, Path("f.sxf"), Script({Int("Qlty", 50), kEmbedded})), 0);
  ASSERT_EQ(ReadSxfHeader(Path("f.sxf"), header), 0);
  EXPECT_EQ(header.regionCount, 16);
}

TEST_F(SorrpsfTest, OpeningSetsTheDefaultsOfTheNextSave) {
  const host::Image image = TestImage("rgb8", 64, 100);  // taller than one stripe, so striping shows
  ASSERT_EQ(Save(image, Path("l.sxf"), Script({kLossless, kEmbedded})), 0);
  ASSERT_EQ(Save(image, Path("q.sxf"), Script({Int("Qlty", 40), kStriped})), 0);
  host::Image back;
  ASSERT_EQ(Open(Path("l.sxf"), back), 0);
  // The module's state lives in the fixture's dataWord after the call returns, so each Open below
  // can be checked for what it left behind.
  auto* state = reinterpret_cast<const sorrpsf::FormatState*>(dataWord);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->rateMode, sorrpsf::kRateQuality);
  // A lossless file reads back as quality mode at full quality: 1024 on the same scale where 75 %
  // becomes 768.
  EXPECT_EQ(state->rateValue, 1024);
  EXPECT_EQ(state->qualityPercent, 100.0);
  EXPECT_EQ(state->lossless, 1);
  ASSERT_EQ(Open(Path("q.sxf"), back), 0);
  // The lossy striped file reads back in file-size mode with its own size in bytes as the rate,
  // and marked as not embedded.
  EXPECT_EQ(state->rateMode, sorrpsf::kRateFileSize);
  EXPECT_EQ(state->rateValue, int32_t(FileBytes(Path("q.sxf")).size()));
  EXPECT_EQ(state->embedded, 0);
}

TEST_F(SorrpsfTest, BadFilesAreRefusedCleanly) {
  const host::Image image = TestImage("rgb8", 64, 80);
  // The file is striped and lossless, so every corrupted copy below starts from the same
  // known-good bytes.
  ASSERT_EQ(Save(image, Path("good.sxf"), Script({kLossless, kStriped})), 0);
  const std::vector<uint8_t> good = FileBytes(Path("good.sxf"));
  // Writes the bytes to a scratch file and returns its path, so each case fits on one line.
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return Path(name);
  };
  std::vector<uint8_t> v1 = good;
  // Changing byte 2 alone must be refused as an unreadable format, as a PNG file is.
  v1[2] = 1;
  host::Image back;
  EXPECT_EQ(Open(write("v1.sxf", v1), back), formatCannotRead);
  EXPECT_EQ(Open(write("png.sxf", FileBytes(std::string(VALLO_TEST_DATA) + "/camera.png")), back), formatCannotRead);
  // A three-byte file is reported as end of file rather than as an unreadable format.
  EXPECT_EQ(Open(write("short.sxf", {0x53, 0x58, 0x02}), back), eofErr);
  std::vector<uint8_t> header = good;
  // XOR with 0x5A flips bits throughout bytes 4..39 (fewer for a shorter file), and only a nonzero
  // result is required.
  for (size_t i = 4; i < 40 && i < header.size(); ++i) header[i] ^= 0x5A;
  EXPECT_NE(Open(write("header.sxf", header), back), 0);
  // A cut embedded stream may still decode (at a lower quality); it must not crash.
  std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() / 2));
  // The result is ignored: the call only has to return.
  Open(write("cut.sxf", cut), back);
  std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 20);
  EXPECT_NE(Open(write("headeronly.sxf", headerOnly), back), 0);
  std::vector<uint8_t> noise = good;
  // Every seventh byte from the first third onward is remapped, and any result is accepted.
  for (size_t i = good.size() / 3; i < good.size(); i += 7) noise[i] = uint8_t(noise[i] * 31 + 17);
  Open(write("noise.sxf", noise), back);  // any answer, but no crash and no hang
}

// A file cut short still opens, as it always has, but the host is told the
// image is incomplete; a whole file, embedded or striped, says nothing.
TEST_F(SorrpsfTest, CutFilesOpenAndTellTheHostTheyAreIncomplete) {
  const host::Image image = TestImage("rgb8", 64, 200);
  struct Case {
    const char* name;
    host::DescriptorItem coding;
    double keep;  // share of the file left
  };
  const Case cases[] = {
      {"embedded whole", kEmbedded, 1.0}, {"striped whole", kStriped, 1.0},
      {"embedded half", kEmbedded, 0.5},  {"striped half", kStriped, 0.5},
      {"striped last bytes missing", kStriped, 0.99},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Save(image, Path("w.sxf"), Script({Int("Qlty", 90), c.coding})), 0);
    std::vector<uint8_t> bytes = FileBytes(Path("w.sxf"));
    // A share of 0.99 keeps all but the last 1 % of the bytes, so a striped file loses only part
    // of its final data.
    bytes.resize(size_t(double(bytes.size()) * c.keep));
    std::ofstream(Path("c.sxf"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    host::Image back;
    host::FormatRun run;
    // Every case, including the cut ones, must open successfully and at full width.
    ASSERT_EQ(Open(Path("c.sxf"), back, &run), 0) << c.name;
    EXPECT_EQ(back.width, image.width) << c.name;
    if (c.keep == 1.0) {
      EXPECT_TRUE(run.notices.empty()) << c.name;
    } else {
      // A cut file must raise exactly one notice, the partial-image notice. A whole file must
      // raise none.
      ASSERT_EQ(run.notices.size(), 1u) << c.name;
      EXPECT_EQ(run.notices[0].code, kValloNoticePartialImage) << c.name;
    }
  }
}

// The image's kind is known after read start: a target that cannot hold it
// is refused before a single band is decoded, and the module still cleans up.
TEST_F(SorrpsfTest, TargetThatCannotHoldTheImageIsRefusedBeforeDecoding) {
  ASSERT_EQ(Save(TestImage("rgb16"), Path("deep.sxf"), Script({kLossless, kEmbedded})), 0);
  ASSERT_EQ(Save(TestImage("rgb8"), Path("flat.sxf"), Script({kLossless, kEmbedded})), 0);
  // Counts how many times the run invoked one selector, to show which read phases took place.
  auto count = [](const host::FormatRun& run, int16_t selector) {
    return std::count_if(run.calls.begin(), run.calls.end(), [&](const host::SelectorCall& c) { return c.selector == selector; });
  };
  host::FormatOptions options;
  // A JPEG target limits the depth the host will accept. That is why the 16-bit file is refused
  // and the 8-bit one opens.
  options.target = Path("out.jpg");
  host::Image back;
  host::FormatRun run;
  std::string error;
  EXPECT_NE(host::OpenWithFormat(module, Path("deep.sxf"), options, back, error, &run), 0);
  EXPECT_NE(error.find("JPEG holds 8 bits"), std::string::npos) << error;
  // Refusal comes after read start: no band is requested, but the finish selector still runs once
  // and no samples are delivered.
  EXPECT_EQ(count(run, formatSelectorReadContinue), 0);
  EXPECT_EQ(count(run, formatSelectorReadFinish), 1);
  EXPECT_TRUE(back.samples.empty());
  ASSERT_EQ(host::OpenWithFormat(module, Path("flat.sxf"), options, back, error, &run), 0) << error;
  // The 8-bit file passes the same target check and decodes bands.
  EXPECT_GT(count(run, formatSelectorReadContinue), 0);
}

// Damage anywhere in a small file: every open ends, none crashes, and a
// successful one delivers an image of the stored size.
TEST_F(SorrpsfTest, RandomDamageNeverCrashes) {
  ASSERT_EQ(Save(TestImage("rgb8", 40, 70), Path("good.sxf"), Script({Int("Qlty", 90), kStriped})), 0);
  const std::vector<uint8_t> good = FileBytes(Path("good.sxf"));
  uint32_t seed = 12345;
  // A fixed-seed linear congruential step with the low 8 bits dropped, so every run damages the
  // same bytes in the same way.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int round = 0; round < 150; ++round) {
    std::vector<uint8_t> bytes = good;
    const int flips = 1 + int(next() % 4);
    // One to four flips per round, each XOR with a nonzero byte, so each chosen byte really
    // changes.
    for (int f = 0; f < flips; ++f) bytes[next() % bytes.size()] ^= uint8_t(1 + next() % 255);
    // Every fifth round also truncates to a length below the full size, possibly to nothing.
    if (round % 5 == 0) bytes.resize(next() % bytes.size());
    std::ofstream(Path("d.sxf"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    host::Image back;
    if (Open(Path("d.sxf"), back) == 0) {
      // A damaged file may open, but then the delivered samples must match width × height ×
      // channels.
      EXPECT_EQ(back.samples.size(), size_t(back.width) * back.height * back.channels());
    }
  }
}

TEST_F(SorrpsfTest, HostWithoutLab16GetsTheColourSpaceMessage) {
  const host::Image image = TestImage("lab16");
  ASSERT_EQ(Save(image, Path("lab.sxf"), Script({kLossless, kEmbedded})), 0);
  host::FormatOptions options;
  // The host advertises only RGB and Lab, so a 16-bit Lab file must fail with the
  // host-insufficient result rather than open.
  options.hostModes = int16_t(PI_MODE_BIT(plugInModeRGBColor) | PI_MODE_BIT(plugInModeLabColor));
  host::Image back;
  host::FormatRun run;
  std::string error;
  EXPECT_NE(host::OpenWithFormat(module, Path("lab.sxf"), options, back, error, &run), 0);
  EXPECT_EQ(run.result, errPlugInHostInsufficient);
}

TEST_F(SorrpsfTest, QualityPercentBecomesQ) {
  const host::Image image = TestImage("rgb8");
  ASSERT_EQ(Save(image, Path("q.sxf"), Script({Int("Qlty", 75), kEmbedded})), 0);
  auto* state = reinterpret_cast<const sorrpsf::FormatState*>(dataWord);
  ASSERT_NE(state, nullptr);
  // 75 % becomes 0.75 × 1024 = 768, and a quality setting leaves the byte budget at 0.
  EXPECT_EQ(state->coding.quality, 768);
  EXPECT_EQ(state->coding.byteBudget, 0);
  SxfHeader header;
  ASSERT_EQ(ReadSxfHeader(Path("q.sxf"), header), 0);
  EXPECT_LE(header.quality, 768);  // the quality reached, in whole coding passes
}

TEST_F(SorrpsfTest, MissingAdvanceStateIsRefused) {
  ASSERT_EQ(Save(TestImage("grey8"), Path("g.sxf"), Script({kLossless, kEmbedded})), 0);
  host::FormatOptions options;
  // Without the advance-state callback the module must cancel rather than open the file.
  options.offerAdvanceState = false;
  host::Image back;
  host::FormatRun run;
  std::string error;
  EXPECT_NE(host::OpenWithFormat(module, Path("g.sxf"), options, back, error, &run), 0);
  EXPECT_EQ(run.result, userCanceledErr);
}

// The command line: one line on standard error and no output for a damaged file.
TEST_F(SorrpsfTest, PlughostOpenAndSave) {
  const std::string png = std::string(VALLO_TEST_DATA) + "/coffee.png";
  const std::string cmd = std::string(PLUGHOST_PATH) + " ";
  // std::system returns the shell's wait status, so 0 means the save exited with 0. The --record
  // file is what the replay at the second save reads.
  ASSERT_EQ(std::system((cmd + "save " SORRPSF_PATH " " + png + " -o " + Path("c.sxf") + " --lossless --record " +
                         Path("act.json") + " 2>/dev/null").c_str()),
            0);
  ASSERT_EQ(std::system((cmd + "open " SORRPSF_PATH " " + Path("c.sxf") + " -o " + Path("c.png")).c_str()), 0);
  host::Image a, b;
  std::string error;
  ASSERT_EQ(host::ReadImageFile(png, a, error), 0);
  ASSERT_EQ(host::ReadImageFile(Path("c.png"), b, error), 0);
  // A lossless PNG → SXF → PNG trip must give back identical samples.
  EXPECT_TRUE(a.samples == b.samples);
  ASSERT_EQ(std::system((cmd + "save " SORRPSF_PATH " " + png + " -o " + Path("r.sxf") + " --replay " +
                         Path("act.json")).c_str()),
            0);
  // Replaying the recorded action must write a file byte-identical to the first.
  EXPECT_EQ(FileBytes(Path("c.sxf")), FileBytes(Path("r.sxf")));

  std::vector<uint8_t> bytes = FileBytes(Path("c.sxf"));
  // Setting byte 2 to 7 makes a file the open must refuse.
  bytes[2] = 7;
  std::ofstream(Path("bad.sxf"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  const int rc = std::system((cmd + "open " SORRPSF_PATH " " + Path("bad.sxf") + " -o " + Path("bad.png") + " 2>" +
                              Path("err.txt")).c_str());
  EXPECT_NE(rc, 0);
  EXPECT_FALSE(std::filesystem::exists(Path("bad.png")));
  std::ifstream err(Path("err.txt"));
  std::string line, extra;
  std::getline(err, line);
  EXPECT_NE(line.find("-30501"), std::string::npos) << line;
  // Standard error must hold exactly one line, containing -30501, and the failed open must leave
  // no PNG.
  EXPECT_FALSE(std::getline(err, extra));

  // A quality of 150 must fail on the command line too, and leave no file.
  EXPECT_NE(std::system((cmd + "save " SORRPSF_PATH " " + png + " -o " + Path("s.sxf") + " --quality 150 2>/dev/null").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("s.sxf")));
}

}  // namespace
}  // namespace sxftest
