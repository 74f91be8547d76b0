// Images through a source and a sink: the filter run over the in-memory
// pair gives what the whole-image run gives, the sink sees exactly the
// filter rectangle in order, failures of either side stop the run with a
// message, and modules are found by name on the module search path.
#include <cstring>
#include <fstream>

#include "host/filter_session.h"
#include "host/image_stream.h"
#include "host/module_path.h"
#include "tests/host/test_support.h"

namespace {

using hosttest::Photo;
using hosttest::To16;
using hosttest::WithAlpha;

// Remembers every rectangle it is given, on top of the memory sink.
class RecordingSink : public host::MemoryImageSink {
 public:
  using MemoryImageSink::MemoryImageSink;
  int write(const host::PixelRect& rect, const uint16_t* samples, std::string& error) override {
    rects.push_back(rect);
    if (failAt >= 0 && int(rects.size()) > failAt) {
      error = "disk full";
      return -1;
    }
    return MemoryImageSink::write(rect, samples, error);
  }
  std::vector<host::PixelRect> rects;
  int failAt = -1;
};

class FailingSource : public host::MemoryImageSource {
 public:
  using MemoryImageSource::MemoryImageSource;
  int read(const host::PixelRect&, uint16_t*, std::string& error) override {
    error = "the layer went away";
    return -1;
  }
};

class ImageStream : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_EQ(host::LoadModule(HOST_TEST_FILTER, {}, module, error), 0) << error;
    unsetenv("HOST_TEST_FILTER_CONFIG");
  }
  host::Module module;
};

struct StreamCase {
  const char* name;
  bool deep, alpha;
  std::optional<Rect> selection;
  int height;
};

class StreamCases : public ImageStream, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamCases, SameResultAsTheWholeImageRunAndOnlyTheFilterRectangleDelivered) {
  const StreamCase& c = GetParam();
  host::Image image = Photo("astronaut.png", 300, c.height);
  if (c.deep) image = To16(image);
  if (c.alpha) image = WithAlpha(image);
  host::FilterOptions options;
  options.selection = c.selection;

  host::FilterRun whole;
  ASSERT_EQ(host::RunFilter(module, image, options, whole), noErr);

  host::MemoryImageSource source(image);
  // The sink starts from something else, so untouched areas show up.
  host::Image blank = image;
  std::fill(blank.samples.begin(), blank.samples.end(), uint16_t(7));
  RecordingSink sink(blank);
  host::FilterRun streamed;
  ASSERT_EQ(host::RunFilterThrough(module, source, sink, options, streamed), noErr) << streamed.message;
  ASSERT_TRUE(sink.finished());

  const Rect area = c.selection.value_or(Rect{0, 0, int16_t(image.height), int16_t(image.width)});
  // Strips top to bottom, each the rectangle's width, together covering it once.
  int next = area.top;
  for (const host::PixelRect& r : sink.rects) {
    EXPECT_EQ(r.top, next);
    EXPECT_EQ(r.left, area.left);
    EXPECT_EQ(r.right, area.right);
    EXPECT_LE(r.height(), host::kStreamStripRows);
    next = r.bottom;
  }
  EXPECT_EQ(next, area.bottom);

  const host::Image& out = sink.image();
  const int ch = image.channels();
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const bool inside = y >= area.top && y < area.bottom && x >= area.left && x < area.right;
      for (int k = 0; k < ch; ++k)
        ASSERT_EQ(out.samples[out.index(x, y, k)], inside ? whole.image.samples[whole.image.index(x, y, k)] : 7)
            << x << "," << y << "," << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Images, StreamCases,
    ::testing::Values(StreamCase{"rgb8_whole", false, false, std::nullopt, 48},
                      StreamCase{"rgb16_alpha_whole_several_strips", true, true, std::nullopt, 512},
                      StreamCase{"rgb8_alpha_selection", false, true, Rect{5, 7, 40, 61}, 48},
                      StreamCase{"rgb16_selection_across_strips", true, false, Rect{200, 3, 500, 250}, 512}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageStream, SourceOrSinkFailureEndsTheRunWithItsText) {
  const host::Image image = Photo("coffee.png");
  {
    FailingSource source(image);
    RecordingSink sink(image);
    host::FilterRun run;
    EXPECT_NE(host::RunFilterThrough(module, source, sink, {}, run), noErr);
    EXPECT_NE(run.message.find("the layer went away"), std::string::npos) << run.message;
    EXPECT_TRUE(run.calls.empty()) << "the module must not be called without its image";
    EXPECT_TRUE(sink.rects.empty());
    EXPECT_FALSE(sink.finished());
  }
  {
    host::MemoryImageSource source(Photo("astronaut.png", 64, 512));
    RecordingSink sink(source.image());
    sink.failAt = 1;
    host::FilterRun run;
    EXPECT_NE(host::RunFilterThrough(module, source, sink, {}, run), noErr);
    EXPECT_NE(run.message.find("disk full"), std::string::npos) << run.message;
    EXPECT_FALSE(run.changed);
    EXPECT_FALSE(sink.finished());
  }
}

// A filter may read any part of the image before its pass (a preview, a
// zoomed view, here one of the whole width and deep down) and draw into it;
// rows are written out only once the pass works down through them, so the
// pass can still change every row, and the rows it finished do go out on
// the way.
TEST_F(ImageStream, ReadsBeforeThePassWriteNothingOut) {
  const host::Image image = Photo("astronaut.png", 64, 300);
  host::MemoryImageSource source(image);
  RecordingSink sink(image);
  host::FilterSessionImpl session(module, source, sink, {});
  FilterRecord& r = session.record;
  auto ask = [&](int top, int bottom, bool draw) {
    r.inRect = r.outRect = Rect{int16_t(top), 0, int16_t(bottom), int16_t(image.width)};
    ASSERT_EQ(session.advanceState(), noErr) << "rows " << top << ".." << bottom << ": " << session.stats.message;
    for (int y = 0; draw && y < bottom - top; ++y)
      for (int x = 0; x < image.width * 3; ++x) {
        uint8_t& v = static_cast<uint8_t*>(r.outData)[size_t(y) * size_t(r.outRowBytes) + size_t(x)];
        v = uint8_t(255 - v);
      }
  };
  ask(200, 260, true);  // drawn into, as a preview may be
  ask(230, 290, false);
  for (int top = 0; top < image.height; top += 50) ask(top, std::min(top + 50, image.height), true);
  EXPECT_TRUE(sink.rects.empty() || sink.rects.front().top == 0);
  ASSERT_FALSE(sink.rects.empty()) << "nothing was written out during the pass";
  // Rows up to the last strip asked for went out, but for one sink strip still being filled.
  EXPECT_GE(sink.rects.back().bottom, 250 - host::kStreamStripRows);
}

TEST_F(ImageStream, MemorySourceAndSinkRefuseRectanglesOutsideTheImage) {
  const host::Image image = Photo("coffee.png", 20, 10);
  host::MemoryImageSource source(image);
  host::MemoryImageSink sink(image);
  std::vector<uint16_t> buffer(size_t(40) * 40 * 3, 0);
  const host::PixelRect bad[] = {{-1, 0, 5, 5}, {0, -1, 5, 5}, {0, 0, 11, 5}, {0, 0, 5, 21}, {3, 3, 3, 8}, {4, 9, 2, 8}};
  for (const host::PixelRect& r : bad) {
    std::string error;
    EXPECT_EQ(source.read(r, buffer.data(), error), -1) << r.top << "," << r.left << "," << r.bottom << "," << r.right;
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_EQ(sink.write(r, buffer.data(), error), -1);
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(sink.image().samples, image.samples) << "a refused write changed the image";
  std::string error;
  ASSERT_EQ(source.read({2, 3, 4, 7}, buffer.data(), error), 0) << error;
  EXPECT_EQ(buffer[0], image.samples[image.index(3, 2, 0)]);
  EXPECT_EQ(buffer[4 * 3 + 2], image.samples[image.index(3, 3, 2)]);
}

// ---- module lookup ---------------------------------------------------------------

class ModuleLookup : public hosttest::ScratchDir {
 protected:
  void TearDown() override { unsetenv(host::kModulePathVariable); }
  void touch(const std::string& name) { std::ofstream(path(name)) << "x"; }
};

TEST_F(ModuleLookup, NamesResolveOverTheSearchPathAndPathsStayAsGiven) {
  std::filesystem::create_directories(dir / "first");
  std::filesystem::create_directories(dir / "second");
  touch("second/alpha.so");
  touch("first/beta.so");
  touch("second/beta.so");
  const std::string list = path("missing") + "::" + path("first") + ":" + path("second");
  setenv(host::kModulePathVariable, list.c_str(), 1);
  struct Case {
    std::string given, expected;
  } cases[] = {
      {"alpha", path("second/alpha.so")},
      {"alpha.so", path("second/alpha.so")},
      {"beta", path("first/beta.so")},  // the first folder wins
      {"gamma", "gamma"},               // not found: unchanged, so loading says so
      {"./alpha", "./alpha"},           // a path is never searched for
      {path("second/alpha.so"), path("second/alpha.so")},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(host::ResolveModulePath(c.given), c.expected) << c.given;
}

TEST_F(ModuleLookup, BuildTreeModulesAreFoundNextToTheProgramsAndLoadByName) {
  // Test programs live in build/tests; the modules in build/plugins are
  // their ../plugins neighbour, as for build/bin/plughost.
  const std::string found = host::ResolveModulePath("tintbay");
  EXPECT_TRUE(std::filesystem::equivalent(found, std::string(VALLO_BUILD_DIR) + "/plugins/tintbay.so")) << found;
  host::Module module;
  std::string error;
  EXPECT_EQ(host::LoadModule(found, {}, module, error), 0) << error;
  EXPECT_TRUE(module.pipl.isFilter());
}

}  // namespace
