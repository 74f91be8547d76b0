// How results are written: a TIFF result keeps a TIFF input's compression
// unless --compression names one, a PNG result takes --png-level, and an
// option the result's kind cannot take is refused before anything is done.
// Read back with libtiff: the compression tag, and every sample.
#include <tiffio.h>

#include "host/image_write_options.h"
#include "tests/host/plughost_batch_support.h"

namespace {

class WriteOptions : public hosttest::PidScratchRun {
 protected:
  // The test filter told to change nothing, so the result's samples must equal the input's.
  std::string keep() {
    // Rewritten on each call, so every command line built finds the file. This is also why
    // keep.json is left in the folder after the refused runs.
    std::ofstream(path("keep.json")) << R"({"format": "plughost action", "version": 1, "descriptor": [
        {"key": "Dt  ", "type": "TEXT", "value": "op=none"}]})";
    return " --replay " + Q(path("keep.json"));
  }
  std::string filter(const std::string& in, const std::string& out) {
    return std::string("filter ") + Q(HOST_TEST_FILTER) + " " + Q(in) + " -o " + Q(out) + keep();
  }
  static uint16_t CompressionTag(const std::string& file) {
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    // Returns 0xFFFF when the file cannot be opened, a value no case expects. Returns 0 when the
    // tag is absent.
    if (!tif) return 0xFFFF;
    uint16_t c = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &c);
    TIFFClose(tif);
    return c;
  }
  static void ExpectSameSamples(const std::string& a, const std::string& b) {
    host::Image x, y;
    std::string error;
    ASSERT_EQ(host::ReadImageFile(a, x, error), 0) << error;
    ASSERT_EQ(host::ReadImageFile(b, y, error), 0) << error;
    EXPECT_EQ(x.depth, y.depth);
    // Compares the raw sample vectors, so any changed value or layout fails. Depth is checked on
    // its own.
    EXPECT_TRUE(x.samples == y.samples) << a << " and " << b << " differ";
  }
};

TEST_F(WriteOptions, TiffCompressionKeptOrChosen) {
  struct Case {
    uint16_t input;       // compression of the input TIFF
    const char* option;   // --compression, or "" to keep
    uint16_t expected;
    // When set, the case runs on 16-bit samples made by To16.
    bool deep;
  };
  const Case cases[] = {
      {COMPRESSION_NONE, "", COMPRESSION_NONE, false},
      {COMPRESSION_LZW, "", COMPRESSION_LZW, true},
      {COMPRESSION_ADOBE_DEFLATE, "", COMPRESSION_ADOBE_DEFLATE, false},
      {COMPRESSION_PACKBITS, "", COMPRESSION_PACKBITS, false},
      {COMPRESSION_NONE, "deflate", COMPRESSION_ADOBE_DEFLATE, true},
      {COMPRESSION_ADOBE_DEFLATE, "none", COMPRESSION_NONE, true},
      {COMPRESSION_NONE, "lzw", COMPRESSION_LZW, false},
      {COMPRESSION_NONE, "zstd", COMPRESSION_ZSTD, true},
  };
  for (const Case& c : cases) {
    // Cases whose codec the linked libtiff lacks are skipped, so zstd only runs where it is built
    // in.
    if (!TIFFIsCODECConfigured(c.expected) || !TIFFIsCODECConfigured(c.input)) continue;
    SCOPED_TRACE(std::to_string(c.input) + " --compression '" + c.option + "'");
    host::Image photo = hosttest::Photo("coffee.png", 40, 30);
    if (c.deep) photo = hosttest::To16(photo);
    host::ImageWriteOptions options;
    options.tiffCompression = c.input;
    std::string error;
    ASSERT_EQ(host::WriteImageFile(path("in.tif"), photo, options, error), 0) << error;
    // Confirms the input really carries that compression before the output is judged against it.
    ASSERT_EQ(CompressionTag(path("in.tif")), c.input);
    // An empty option means keep, so no --compression is added.
    const std::string chosen = *c.option ? std::string(" --compression ") + c.option : "";
    Result r = Run(filter(path("in.tif"), path("out.tif")) + chosen);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(CompressionTag(path("out.tif")), c.expected);
    ExpectSameSamples(path("in.tif"), path("out.tif"));
  }
  // A PNG input has no TIFF compression to keep: Deflate.
  const std::string png = Photo("in.png", 40, 30);
  ASSERT_EQ(Run(filter(png, path("fromPng.tif"))).status, 0);
  EXPECT_EQ(CompressionTag(path("fromPng.tif")), COMPRESSION_ADOBE_DEFLATE);
  ExpectSameSamples(png, path("fromPng.tif"));
}

TEST_F(WriteOptions, PngLevelChangesTheSizeNotThePixels) {
  const std::string in = Photo("in.png", 64, 48);
  ASSERT_EQ(Run(filter(in, path("fast.png")) + " --png-level 0").status, 0);
  ASSERT_EQ(Run(filter(in, path("small.png")) + " --png-level 9").status, 0);
  // Level 0 leaves the data uncompressed, so its file must be larger than the level 9 file for the
  // same pixels.
  EXPECT_GT(std::filesystem::file_size(path("fast.png")), std::filesystem::file_size(path("small.png")));
  ExpectSameSamples(in, path("fast.png"));
  ExpectSameSamples(in, path("small.png"));
}

TEST_F(WriteOptions, OptionsTheResultCannotTakeAreRefusedFirst) {
  const std::string in = Photo("in.png", 32, 24);
  struct Case {
    std::string args;
    const char* says;
  };
  const Case cases[] = {
      {filter(in, path("out.png")) + " --compression lzw", "--compression is for TIFF"},
      {filter(in, path("out.jpg")) + " --compression none", "--compression is for TIFF"},
      {filter(in, path("out.tif")) + " --compression jpeg", "none, lzw, deflate or zstd"},
      {filter(in, path("out.tif")) + " --png-level 3", "--png-level is for PNG"},
      {filter(in, path("out.png")) + " --png-level 10", "--png-level takes 0..9"},
      {std::string("open ") + Q(SORRPSF_PATH) + " " + Q(in) + " -o " + Q(path("out.png")) + " --compression zstd",
       "--compression is for TIFF"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    // Refused options exit with status 2.
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // Only the input and the action file remain, so no refused run created an output. NamesIn lists
  // each name followed by a space.
  EXPECT_EQ(NamesIn(dir.string()), "in.png keep.json ");
}

}  // namespace
