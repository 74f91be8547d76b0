// Image files as a streamed source and sink: a KeenColor run through them
// writes the same file, byte for byte, as the whole-image run followed by
// a plain write, for every kind and depth, with several strips and with a
// selection; a run that fails leaves neither a result nor a temporary and
// the input as it was; an image the filter refuses is never decoded.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/image_stream.h"
#include "tests/host/test_support.h"

namespace {

using hosttest::Photo;
using hosttest::To16;
using hosttest::WithAlpha;

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts the reads a source is asked for.
class CountingSource : public host::ImageSource {
 public:
  explicit CountingSource(host::ImageSource& inner) : inner_(inner) {}
  host::ImageGeometry geometry() const override { return inner_.geometry(); }
  int read(const host::PixelRect& rect, uint16_t* out, std::string& error) override {
    ++reads;
    return inner_.read(rect, out, error);
  }
  int reads = 0;

 private:
  host::ImageSource& inner_;
};

// A grey gradient of any size, made a row at a time.
class GradientSource : public host::ImageSource {
 public:
  GradientSource(int width, int height) {
    g_.width = width;
    g_.height = height;
    g_.mode = host::ColorMode::Gray;
  }
  host::ImageGeometry geometry() const override { return g_; }
  int read(const host::PixelRect& rect, uint16_t* out, std::string&) override {
    for (int y = rect.top; y < rect.bottom; ++y)
      for (int x = rect.left; x < rect.right; ++x) *out++ = uint16_t((x + y) & 0xFF);
    return 0;
  }

 private:
  host::ImageGeometry g_;
};

class FileStream : public hosttest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("TMPDIR", dir.c_str(), 1);
    unsetenv("VALLO_AUTOMATION");
    std::string error;
    ASSERT_EQ(host::LoadModule(VALLO_BUILD_DIR "/plugins/tintbay.so", {true}, tintbay, error), 0) << error;
    host::ActionFile action;
    ASSERT_EQ(host::LoadActionFile(VALLO_SOURCE_DIR "/scripts/actions/keencolor.json", action, error), 0) << error;
    keenColor.replay = action.descriptor;
    keenColor.playInfo = plugInDialogDontDisplay;
  }
  void TearDown() override {
    tintbay.unload();
    unsetenv("TMPDIR");
  }
  host::Module tintbay;
  host::FilterOptions keenColor;
};

struct FileCase {
  const char* name;
  const char* in;
  const char* out;
  bool deep, alpha;
  std::optional<Rect> selection;
};

class FileCases : public FileStream, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileCases, StreamedRunWritesWhatTheWholeImageRunWrites) {
  const FileCase& c = GetParam();
  // Taller than a sink strip and than the filter's strips, and not a multiple of either.
  host::Image image = Photo("astronaut.png", 333, 512);
  if (c.deep) image = To16(image);
  if (c.alpha) image = WithAlpha(image);
  std::string error;
  host::ImageWriteOptions write;
  ASSERT_EQ(host::WriteImageFile(path(c.in), image, write, error), 0) << error;
  // The whole-image run reads what the file holds (JPEG changes the samples).
  host::Image input;
  ASSERT_EQ(host::ReadImageFile(path(c.in), input, error), 0) << error;
  const std::string inputBytes = FileBytes(path(c.in));

  host::FilterOptions options = keenColor;
  options.selection = c.selection;
  host::FilterRun whole;
  ASSERT_EQ(host::RunFilter(tintbay, input, options, whole), noErr) << whole.message;
  ASSERT_EQ(host::WriteImageFile(path(std::string("expected.") + c.out), whole.image, write, error), 0) << error;

  host::FileImageSource source;
  ASSERT_EQ(source.open(path(c.in), error), 0) << error;
  host::FileImageSink sink;
  const std::string result = path(std::string("result.") + c.out);
  ASSERT_EQ(sink.open(result, source.geometry(), write, source, error), 0) << error;
  host::FilterRun streamed;
  ASSERT_EQ(host::RunFilterThrough(tintbay, source, sink, options, streamed), noErr) << streamed.message;
  EXPECT_TRUE(FileBytes(result) == FileBytes(path(std::string("expected.") + c.out))) << "results differ";
  EXPECT_TRUE(FileBytes(path(c.in)) == inputBytes) << "the input changed";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FileCases,
    ::testing::Values(FileCase{"tif8", "in.tif", "tif", false, false, std::nullopt},
                      FileCase{"tif8_alpha_selection", "in.tif", "tif", false, true, Rect{70, 9, 401, 250}},
                      FileCase{"tif16_alpha", "in.tif", "tif", true, true, std::nullopt},
                      FileCase{"tif16_selection", "in.tif", "tif", true, false, Rect{100, 20, 470, 300}},
                      FileCase{"png8_to_tif", "in.png", "tif", false, false, std::nullopt},
                      FileCase{"png16_alpha_selection", "in.png", "png", true, true, Rect{3, 5, 300, 320}},
                      FileCase{"jpg_to_jpg", "in.jpg", "jpg", false, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileStream, FailedRunLeavesNoResultAndTheInputAsItWas) {
  std::string error;
  host::Module invert;
  ASSERT_EQ(host::LoadModule(HOST_TEST_FILTER, {}, invert, error), 0) << error;
  // The filter raises Ctrl-C after its first strip of 300 rows, when a
  // sink strip has already gone to the temporary.
  setenv("HOST_TEST_FILTER_CONFIG", "op=invert;strip=300;sigint=1", 1);
  const host::Image image = Photo("astronaut.png", 200, 512);
  ASSERT_EQ(host::WriteImageFile(path("in.tif"), image, error), 0) << error;
  const std::string before = FileBytes(path("in.tif"));
  {
    host::FileImageSource source;
    ASSERT_EQ(source.open(path("in.tif"), error), 0) << error;
    host::FileImageSink sink;
    ASSERT_EQ(sink.open(path("out.png"), source.geometry(), {}, source, error), 0) << error;
    host::FilterOptions options;
    options.catchInterrupt = true;
    host::FilterRun run;
    EXPECT_EQ(host::RunFilterThrough(invert, source, sink, options, run), userCanceledErr);
  }
  unsetenv("HOST_TEST_FILTER_CONFIG");
  EXPECT_FALSE(std::filesystem::exists(path("out.png")));
  EXPECT_EQ(FileBytes(path("in.tif")), before);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().rfind(".plughost-", 0) == 0) ++files;
  EXPECT_EQ(files, 0) << "a temporary was left";
}

// A 100-Mpixel grey PNG given to a filter that takes RGB only: refused
// from the header, before a row is decoded.
TEST_F(FileStream, RefusedImageIsNeverDecoded) {
  std::string error;
  GradientSource gradient(10000, 10000);
  {
    host::FileImageSink sink;
    host::ImageWriteOptions write;
    write.pngLevel = 1;
    ASSERT_EQ(sink.open(path("grey.png"), gradient.geometry(), write, gradient, error), 0) << error;
    ASSERT_EQ(sink.finish(error), 0) << error;
  }
  host::FileImageSource file;
  ASSERT_EQ(file.open(path("grey.png"), error), 0) << error;
  EXPECT_EQ(file.geometry().width, 10000);
  EXPECT_EQ(file.geometry().mode, host::ColorMode::Gray);
  CountingSource counted(file);
  host::FileImageSink sink;
  ASSERT_EQ(sink.open(path("out.png"), file.geometry(), {}, counted, error), 0) << error;
  host::FilterRun run;
  EXPECT_EQ(host::RunFilterThrough(tintbay, counted, sink, keenColor, run), filterBadMode);
  EXPECT_NE(run.message.find("does not take"), std::string::npos) << run.message;
  EXPECT_EQ(counted.reads, 0) << "the image was read before it was refused";
}

}  // namespace

namespace {

// The filtering pass splits each strip between threads: every count gives
// the bytes one thread gives, on an image of many strips, at both depths,
// with a selection that starts and ends inside strips. The thread count is
// read once per copy of the module, so each count gets a fresh copy.
TEST_F(FileStream, EveryThreadCountGivesTheBytesOfOne) {
  for (const bool deep : {false, true}) {
    host::Image image = Photo("coffee.png", 600, 400);
    // Four photographs side by side and above each other: 1200 x 800.
    host::Image big;
    big.width = 1200, big.height = 800, big.depth = 8, big.mode = host::ColorMode::RGB;
    big.allocate();
    for (int y = 0; y < big.height; ++y)
      for (int x = 0; x < big.width; ++x)
        for (int c = 0; c < 3; ++c)
          big.samples[big.index(x, y, c)] = image.samples[image.index(x % image.width, y % image.height, c)];
    if (deep) big = To16(big);
    SCOPED_TRACE(deep ? "16 bits" : "8 bits");
    for (const std::optional<Rect>& selection : {std::optional<Rect>{}, std::optional<Rect>{Rect{37, 11, 731, 1190}}}) {
      std::vector<uint16_t> one;
      for (const char* threads : {"1", "2", "3"}) {
        setenv("VALLO_THREADS", threads, 1);
        host::Module module;
        std::string error;
        ASSERT_EQ(host::LoadModule(VALLO_BUILD_DIR "/plugins/tintbay.so", {true}, module, error), 0) << error;
        host::FilterOptions options = keenColor;
        options.selection = selection;
        host::FilterRun run;
        ASSERT_EQ(host::RunFilter(module, big, options, run), noErr) << run.message;
        module.unload();
        if (one.empty()) {
          one = run.image.samples;
          EXPECT_NE(one, big.samples) << "the filter changed nothing";
        } else {
          EXPECT_TRUE(run.image.samples == one) << threads << " threads differ from one";
        }
      }
    }
  }
  unsetenv("VALLO_THREADS");
}

}  // namespace
