// The module's colour transform choice for 8-bit RGB (A, B, or the smaller
// on a sample with lossless coding): the colour code each choice writes,
// files of either transform opening through the module and through the
// codec alone, what is recorded for scripting, plughost's option, and the
// thread count that leaves files and pixels as they are.
#include <cstdlib>
#include <string>

#include "format/plugin/format_state.h"
#include "tests/format/codec/sxf_test_util.h"
#include "tests/format/plugin/sorrpsf_support.h"

namespace sxftest {
namespace {

using hosttest::Photo;

// Script items shared by the tests. The encoding item takes one of two values under the same type,
// and kLossless selects lossless mode. Each case combines these with an optional Transform item.
const host::DescriptorItem kEmbedded = Enum("Encd", "oEL7", "oEL0");
const host::DescriptorItem kStriped = Enum("Encd", "oEL7", "oEL9");
const host::DescriptorItem kLossless = Enum("Md  ", "oEL6", "oEL8");

// Builds the colour-transform item under key oELc. The tests pass the values their case names call
// A (oELe), B (oELf) and auto (oELg), and also oEL9, which the recording test expects to be
// refused.
host::DescriptorItem Transform(const char* value) { return Enum("oELc", "oELd", value); }

// Each test gets a freshly loaded copy of the module and its own temporary directory from
// ModuleTest.
class SorrpsfColour : public ModuleTest {};

// Decodes a file with the codec alone, as another reader of the format would.
sxftest::DecodeResult DecodeAlone(const std::string& path) { return Decode(FileBytes(path), DecodeOptions{}); }

// For each script, three things are checked: the header carries the expected colour code; opening
// through the module gives the same bytes as decoding with the codec alone; and the lossless cases
// give back the photo exactly.
TEST_F(SorrpsfColour, EachChoiceWritesItsCodeAndOpensEverywhere) {
  const host::Image photo = Photo("chelsea.png", 200, 150);
  struct Case {
    const char* name;
    host::Descriptor script;
    int code;
    bool exact;
  };
  // Expected codes: 2 with no transform item or with A, 6 with B. Auto is expected to give 6 on
  // both lossless layouts and 2 at quality 75.
  const Case cases[] = {
      {"no key, lossless", Script({kLossless, kEmbedded}), 2, true},
      {"A, lossless", Script({kLossless, kEmbedded, Transform("oELe")}), 2, true},
      {"B, lossless", Script({kLossless, kStriped, Transform("oELf")}), 6, true},
      {"B, quality 75", Script({Int("Qlty", 75), kEmbedded, Transform("oELf")}), 6, false},
      {"auto, lossless embedded", Script({kLossless, kEmbedded, Transform("oELg")}), 6, true},
      {"auto, lossless striped", Script({kLossless, kStriped, Transform("oELg")}), 6, true},
      {"auto, quality 75", Script({Int("Qlty", 75), kEmbedded, Transform("oELg")}), 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case writes to the same path, so each save replaces the previous case's file.
    const std::string path = Path("c.sxf");
    ASSERT_EQ(Save(photo, path, c.script), 0);
    SxfHeader header;
    ASSERT_EQ(ReadSxfHeader(path, header), 0);
    EXPECT_EQ(header.colourCode, c.code);
    host::Image back;
    ASSERT_EQ(Open(path, back), 0);
    const DecodeResult alone = DecodeAlone(path);
    ASSERT_EQ(alone.status, 0);
    // Sizes are compared first so that the index loop below cannot run past the end of the codec's
    // buffer.
    ASSERT_EQ(alone.image.bytes.size(), back.samples.size());
    // An ASSERT inside the loop stops at the first differing byte and reports its index, rather
    // than flooding the log.
    for (size_t i = 0; i < back.samples.size(); ++i) ASSERT_EQ(alone.image.bytes[i], back.samples[i]) << i;
    // The quality-75 cases are lossy. For them, only the agreement between the two readers is
    // checked, not equality with the photo.
    if (c.exact) {
      EXPECT_TRUE(back.samples == photo.samples);
    }
  }
}

// The other way: files that the codec writes with either transform, not by
// the module, open through the module exactly.
TEST_F(SorrpsfColour, FilesOfEitherTransformFromTheCodecOpenThroughTheModule) {
  const host::Image photo = Photo("coffee.png", 131, 97);
  Image image;
  image.width = photo.width;
  image.height = photo.height;
  image.pixelType = kSxfRgb8;
  image.bytes.assign(photo.samples.begin(), photo.samples.end());
  // Codes 2 and 6 are the two the module was seen writing above. Each is written in both layouts,
  // giving four files.
  for (int code : {2, 6}) {
    for (bool striped : {false, true}) {
      EncodeOptions o;
      o.colourCode = code;
      o.striped = striped;
      // Only the colour code and the layout are set; every other option keeps the codec's default.
      const EncodeResult file = Encode(image, o);
      ASSERT_EQ(file.status, 0);
      const std::string path = Path("codec.sxf");
      // The file is written with plain stdio, so the module takes no part in producing it.
      std::FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_TRUE(f);
      std::fwrite(file.file.data(), 1, file.file.size(), f);
      std::fclose(f);
      host::Image back;
      ASSERT_EQ(Open(path, back), 0) << code;
      EXPECT_TRUE(back.samples == photo.samples) << code;
    }
  }
}

// For each photo, three lossless striped saves are made: with no transform item, with B, and with
// auto. The auto file must be no larger than the smaller of the other two, must carry code 6, and
// must open exactly.
TEST_F(SorrpsfColour, AutoCodesPhotographsSmallerThanEitherTransformAlone) {
  for (const char* name : {"astronaut.png", "chelsea.png", "coffee.png"}) {
    const host::Image photo = Photo(name, 400, 300);
    // No transform item here, which the first test shows writes code 2.
    ASSERT_EQ(Save(photo, Path("a.sxf"), Script({kLossless, kStriped})), 0);
    ASSERT_EQ(Save(photo, Path("b.sxf"), Script({kLossless, kStriped, Transform("oELf")})), 0);
    ASSERT_EQ(Save(photo, Path("auto.sxf"), Script({kLossless, kStriped, Transform("oELg")})), 0);
    // std::min picks the smaller of the two sizes, so auto must beat both, not just one.
    const size_t a = FileBytes(Path("a.sxf")).size(), b = FileBytes(Path("b.sxf")).size();
    EXPECT_LE(FileBytes(Path("auto.sxf")).size(), std::min(a, b)) << name;
    SxfHeader header;
    ASSERT_EQ(ReadSxfHeader(Path("auto.sxf"), header), 0);
    EXPECT_EQ(header.colourCode, 6) << name;
    host::Image back;
    ASSERT_EQ(Open(Path("auto.sxf"), back), 0);
    EXPECT_TRUE(back.samples == photo.samples) << name;
  }
}

// A save without a transform item records no oELc key. B and auto are recorded, replay to
// identical bytes, and do not carry over into a later script that lacks the key. An unknown value
// is refused.
TEST_F(SorrpsfColour, OnlyAChoiceOtherThanAIsRecordedAndItReplays) {
  const host::Image photo = Photo("astronaut.png", 90, 70);
  host::FormatRun run;
  // This is the baseline file, d.sxf, which the later saves without the key are compared against.
  ASSERT_EQ(Save(photo, Path("d.sxf"), Script({kLossless, kStriped}), plugInDialogDontDisplay, &run), 0);
  ASSERT_TRUE(run.recorded);
  EXPECT_FALSE(Find(*run.recorded, "oELc"));
  for (const char* value : {"oELf", "oELg"}) {
    ASSERT_EQ(Save(photo, Path("r.sxf"), Script({kLossless, kStriped, Transform(value)}), plugInDialogDontDisplay, &run),
              0);
    ASSERT_TRUE(run.recorded);
    const host::DescriptorItem* item = Find(*run.recorded, "oELc");
    ASSERT_TRUE(item);
    // The recorded enum value must be the same four-character code that the script passed in.
    EXPECT_EQ(item->enumValue, PI_FOURCC(value[0], value[1], value[2], value[3]));
    // The recorded descriptor is replayed silently. Identical bytes show that it holds everything
    // the save needed.
    ASSERT_EQ(Save(photo, Path("p.sxf"), *run.recorded, plugInDialogSilent), 0);
    EXPECT_EQ(FileBytes(Path("r.sxf")), FileBytes(Path("p.sxf")));
    // A later script without the key is played with A, as it was recorded.
    ASSERT_EQ(Save(photo, Path("e.sxf"), Script({kLossless, kStriped}), plugInDialogSilent), 0);
    // This comparison runs after each of B and auto, so neither choice may stick in the module's
    // state.
    EXPECT_EQ(FileBytes(Path("e.sxf")), FileBytes(Path("d.sxf")));
  }
  // A value outside the accepted ones makes Save return kReportScriptParams instead of writing a
  // file.
  EXPECT_EQ(Save(photo, Path("x.sxf"), Script({kLossless, kStriped, Transform("oEL9")}), plugInDialogSilent),
            sorrpsf::kReportScriptParams);
}

// The module takes the process's thread count: saved files and opened
// pixels do not depend on it.
TEST_F(SorrpsfColour, ThreadCountLeavesFilesAndPixelsAsTheyAre) {
  const host::Image photo = Photo("coffee.png", 600, 400);
  host::Image one, two;
  // The thread count is read from VALLO_THREADS, which is set before each pair of saves.
  setenv("VALLO_THREADS", "1", 1);
  ASSERT_EQ(Save(photo, Path("t1.sxf"), Script({kLossless, kStriped, Transform("oELg")})), 0);
  ASSERT_EQ(Save(photo, Path("q1.sxf"), Script({Int("Qlty", 60), kStriped})), 0);
  ASSERT_EQ(Open(Path("q1.sxf"), one), 0);
  setenv("VALLO_THREADS", "2", 1);
  ASSERT_EQ(Save(photo, Path("t2.sxf"), Script({kLossless, kStriped, Transform("oELg")})), 0);
  ASSERT_EQ(Save(photo, Path("q2.sxf"), Script({Int("Qlty", 60), kStriped})), 0);
  ASSERT_EQ(Open(Path("q1.sxf"), two), 0);
  // The variable is removed so that later tests in the same process do not inherit it.
  unsetenv("VALLO_THREADS");
  EXPECT_EQ(FileBytes(Path("t1.sxf")), FileBytes(Path("t2.sxf")));
  EXPECT_EQ(FileBytes(Path("q1.sxf")), FileBytes(Path("q2.sxf")));
  EXPECT_TRUE(one.samples == two.samples);
}

// A host that offers the memory of one thread but not of two still gets its
// file, the same bytes, coded by one thread.
TEST_F(SorrpsfColour, HostMemoryForOneThreadOnlyStillSaves) {
  const host::Image photo = Photo("coffee.png", 600, 400);
  // Computes the memory one save would need at a given thread count. SxfWriteMemoryNeeds fills
  // ws.bufferSize, and those sizes are summed on top of one 32-row band of 3-sample pixels plus
  // 4096. For a width of 600, that base is 3*32*600+4096 = 61696.
  auto needs = [&](int threads) {
    SxfImage image{};
    image.width = photo.width;
    image.height = photo.height;
    image.rowSamples = photo.width * 3;
    image.pixelType = kSxfRgb8;
    SxfCodingParams p{};
    p.endRow = 32;
    p.quality = 1024;
    p.levels = 6;
    p.coderFlags = kSxfCoderStriped;
    p.colourCode = 2;
    p.rawPlanes = -1;
    // threads is the only parameter that differs between the two calls.
    p.threads = int16_t(threads);
    SxfWorkspace ws{};
    ws.interfaceNumber = kSxfInterfaceNumber;
    SxfInitWorkspace(&ws);
    EXPECT_EQ(SxfWriteMemoryNeeds(&image, &p, &ws), 0);
    int64_t total = int64_t(3) * 32 * photo.width + 4096;
    for (uint32_t size : ws.bufferSize) total += size;
    return total;
  };
  const int64_t one = needs(1), two = needs(2);
  // Two threads must need strictly more. Otherwise the midpoint below would not fall between the
  // two needs.
  ASSERT_GT(two, one);
  setenv("VALLO_THREADS", "1", 1);
  ASSERT_EQ(Save(photo, Path("plenty.sxf"), Script({kLossless, kStriped})), 0);
  setenv("VALLO_THREADS", "2", 1);
  host::FormatOptions options;
  options.replay = Script({kLossless, kStriped});
  options.playInfo = plugInDialogDontDisplay;
  // The midpoint is enough memory for one thread but not for two, so the save has to fall back to
  // a single thread.
  options.maxData = int32_t((one + two) / 2);
  host::FormatRun run;
  std::string error;
  EXPECT_EQ(host::SaveWithFormat(module, photo, Path("tight.sxf"), options, error, &run), 0) << error;
  unsetenv("VALLO_THREADS");
  // The result must be byte-identical to the one-thread save made with ample memory.
  EXPECT_EQ(FileBytes(Path("tight.sxf")), FileBytes(Path("plenty.sxf")));
}

TEST_F(SorrpsfColour, PlughostColourTransformOption) {
  const std::string png = std::string(VALLO_TEST_DATA) + "/coffee.png";
  // " save " SORRPSF_PATH " " are adjacent string literals, joined at compile time. The command's
  // exit status comes back through std::system.
  const std::string save = std::string(PLUGHOST_PATH) + " save " SORRPSF_PATH " " + png + " ";
  ASSERT_EQ(std::system((save + "-o " + Path("a.sxf") + " --lossless").c_str()), 0);
  ASSERT_EQ(std::system((save + "-o " + Path("auto.sxf") + " --lossless --colour-transform auto --record " +
                         Path("act.json")).c_str()),
            0);
  // With integer division, a 1000-byte a.sxf requires auto.sxf to be under 900 bytes.
  EXPECT_LT(FileBytes(Path("auto.sxf")).size(), FileBytes(Path("a.sxf")).size() * 9 / 10);
  ASSERT_EQ(std::system((save + "-o " + Path("r.sxf") + " --replay " + Path("act.json")).c_str()), 0);
  EXPECT_EQ(FileBytes(Path("auto.sxf")), FileBytes(Path("r.sxf")));
  // An unknown --colour-transform value must fail; stderr is discarded.
  EXPECT_NE(std::system((save + "-o " + Path("x.sxf") + " --lossless --colour-transform c 2>/dev/null").c_str()), 0);
  // Combining --replay with --colour-transform must also fail.
  EXPECT_NE(std::system((save + "-o " + Path("y.sxf") + " --replay " + Path("act.json") +
                         " --colour-transform b 2>/dev/null").c_str()),
            0);
  // Both refused runs must leave no output file.
  EXPECT_FALSE(std::filesystem::exists(Path("x.sxf")));
  EXPECT_FALSE(std::filesystem::exists(Path("y.sxf")));
}

}  // namespace
}  // namespace sxftest
