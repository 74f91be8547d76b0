// Image files: round trips of every supported kind, mode and depth (images
// derived from the test photos), and clean failures that leave no file.
#include <tiffio.h>

#include <fstream>
#include <functional>

#include "tests/host/test_support.h"

namespace {

using hosttest::Photo;
using hosttest::To16;
using hosttest::ToCmyk;
using hosttest::ToLab;
using hosttest::WithAlpha;

// One case: name becomes the test's name, the extension of file picks the format written, make
// builds a fresh image for each run, and maxMeanError bounds the loss of lossy formats.
struct RoundTrip {
  const char* name;
  const char* file;
  std::function<host::Image()> make;
  double maxMeanError;  // 0: bit-exact
};

// Averages the absolute difference per sample over a's samples, widening each to int so the
// unsigned difference cannot wrap; the caller asserts that both sample counts are equal first.
double MeanAbsError(const host::Image& a, const host::Image& b) {
  double sum = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) sum += std::abs(int(a.samples[i]) - int(b.samples[i]));
  return sum / double(a.samples.size());
}

// ScratchDir supplies path(), dir and fileCount(); the parameter supplies one row of kRoundTrips.
class ImageRoundTrip : public hosttest::ScratchDir, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(ImageRoundTrip, ReadsBackWhatWasWritten) {
  const RoundTrip& c = GetParam();
  host::Image image = c.make();
  // A resolution of 300 is set so the read can be checked to within half a unit further down.
  image.resolution = 300;
  std::string error;
  const std::string file = path(c.file);
  ASSERT_EQ(host::WriteImageFile(file, image, error), 0) << error;
  host::Image back;
  ASSERT_EQ(host::ReadImageFile(file, back, error), 0) << error;
  EXPECT_EQ(back.width, image.width);
  EXPECT_EQ(back.height, image.height);
  EXPECT_EQ(back.depth, image.depth);
  EXPECT_EQ(back.mode, image.mode);
  // Only the number of extra channels is compared here, not their names.
  EXPECT_EQ(back.extraNames.size(), image.extraNames.size());
  ASSERT_EQ(back.samples.size(), image.samples.size());
  // Lossless formats must give identical samples; the JPEG cases need only a mean error below
  // their bound.
  if (c.maxMeanError == 0) {
    EXPECT_TRUE(back.samples == image.samples);
  } else {
    EXPECT_LT(MeanAbsError(back, image), c.maxMeanError);
  }
  // JPEG keeps its resolution in the JFIF marker, which CMYK files do not carry.
  if (!(image.mode == host::ColorMode::CMYK && std::string(c.file).find(".jp") != std::string::npos)) {
    EXPECT_NEAR(back.resolution, 300, 0.5);
  }
  // Only the written file may remain, so anything used on the way to writing it must be gone.
  EXPECT_EQ(fileCount(), 1) << "temporary file left behind";
}

// The upper-case .PNG and the .tiff and .jpeg spellings must be accepted too; the JPEG rows allow
// a mean error of 3 or 4 levels, and every other row must be exact.
const RoundTrip kRoundTrips[] = {
    {"png_grey8", "a.png", [] { return Photo("camera.png"); }, 0},
    {"png_grey16", "a.png", [] { return To16(Photo("camera.png")); }, 0},
    {"png_grey_alpha8", "a.png", [] { return WithAlpha(Photo("camera.png")); }, 0},
    {"png_rgb8", "a.png", [] { return Photo("coffee.png"); }, 0},
    {"png_rgb16", "a.png", [] { return To16(Photo("coffee.png")); }, 0},
    {"png_rgba8", "a.PNG", [] { return WithAlpha(Photo("chelsea.png")); }, 0},
    {"png_rgba16", "a.png", [] { return WithAlpha(To16(Photo("chelsea.png"))); }, 0},
    {"tiff_grey8", "a.tif", [] { return Photo("camera.png"); }, 0},
    {"tiff_grey16", "a.tiff", [] { return To16(Photo("camera.png")); }, 0},
    {"tiff_rgb8", "a.tif", [] { return Photo("astronaut.png"); }, 0},
    {"tiff_rgb16", "a.tif", [] { return To16(Photo("astronaut.png")); }, 0},
    {"tiff_rgba16", "a.tif", [] { return WithAlpha(To16(Photo("coffee.png"))); }, 0},
    {"tiff_cmyk8", "a.tif", [] { return ToCmyk(Photo("coffee.png")); }, 0},
    {"tiff_cmyk16", "a.tif", [] { return ToCmyk(To16(Photo("coffee.png"))); }, 0},
    {"tiff_cmyk8_two_extra", "a.tif",
     [] { return WithAlpha(WithAlpha(ToCmyk(Photo("coffee.png"))), "Enhance"); }, 0},
    {"tiff_lab8", "a.tif", [] { return ToLab(Photo("chelsea.png")); }, 0},
    {"tiff_lab16", "a.tif", [] { return ToLab(To16(Photo("chelsea.png"))); }, 0},
    {"jpeg_grey8", "a.jpg", [] { return Photo("camera.png"); }, 3.0},
    {"jpeg_rgb8", "a.jpeg", [] { return Photo("astronaut.png"); }, 4.0},
    {"jpeg_cmyk8", "a.jpg", [] { return ToCmyk(Photo("coffee.png")); }, 4.0},
};

// Each case is named by its name field, so the test names match the table rows.
INSTANTIATE_TEST_SUITE_P(AllKinds, ImageRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageFiles, LabIsStoredAsSignedCielab) {
  // Other readers must see neutral as a = b = 0: the image's 128 is the file's signed 0.
  host::Image lab;
  // Two pixels: L 200 with neutral a and b at 128, then L 50 with a and b at the extremes 0 and
  // 255.
  lab.width = 2, lab.height = 1, lab.depth = 8, lab.mode = host::ColorMode::Lab;
  lab.samples = {200, 128, 128, 50, 0, 255};
  std::string error;
  // The file goes in the build tree, not a scratch folder, because libtiff opens it directly
  // below.
  const std::string file = std::string(VALLO_BUILD_DIR) + "/tests/lab_signed.tif";
  ASSERT_EQ(host::WriteImageFile(file, lab, error), 0) << error;
  TIFF* tif = TIFFOpen(file.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint16_t photometric = 0;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  EXPECT_EQ(photometric, PHOTOMETRIC_CIELAB);
  // Six signed bytes hold the scanline of 2 pixels × 3 samples: a and b are shifted down by 128,
  // so 128 reads as 0, 0 as -128 and 255 as 127, while L is cast back to unsigned to read 200.
  int8_t row[6] = {};
  // TIFFReadScanline returns 1 on success.
  ASSERT_EQ(TIFFReadScanline(tif, row, 0, 0), 1);
  TIFFClose(tif);
  EXPECT_EQ(uint8_t(row[0]), 200);
  EXPECT_EQ(row[1], 0);
  EXPECT_EQ(row[2], 0);
  EXPECT_EQ(row[4], -128);
  EXPECT_EQ(row[5], 127);
  host::Image back;
  ASSERT_EQ(host::ReadImageFile(file, back, error), 0) << error;
  // Reading adds the 128 back, so the samples match those written.
  EXPECT_EQ(back.samples, lab.samples);
}

class ImageFileErrors : public hosttest::ScratchDir {};

TEST_F(ImageFileErrors, UnreadableFilesGiveOneClearError) {
  std::string error;
  host::Image image;
  // A missing file fails with -1 and an error that names it.
  EXPECT_EQ(host::ReadImageFile(path("missing.png"), image, error), -1);
  EXPECT_NE(error.find("missing.png"), std::string::npos) << error;

  std::ofstream(path("notes.png")) << "just some text, not an image\n";
  EXPECT_EQ(host::ReadImageFile(path("notes.png"), image, error), -1);
  // A file of text is rejected by its content, whatever its .png name says.
  EXPECT_NE(error.find("not a PNG, TIFF or JPEG"), std::string::npos) << error;

  EXPECT_EQ(host::ReadImageFile(dir.string(), image, error), -1) << "a folder is not an image";
}

// A whole PNG beyond the side the host holds is too large, not damaged:
// the same message as the other readers give, before any row is decoded.
TEST_F(ImageFileErrors, TallPngIsTooLargeNotDamaged) {
  // A 1 x 200000 grey image is written, with allocate sizing its samples; reading it back must
  // fail as too large, with the size in the message, not as damage.
  for (const char* name : {"tall.png", "tall.tif"}) {
    host::Image tall;
    tall.width = 1;
    tall.height = 200000;
    tall.mode = host::ColorMode::Gray;
    tall.allocate();
    std::string error;
    ASSERT_EQ(host::WriteImageFile(path(name), tall, error), 0) << error;
    host::Image back;
    EXPECT_EQ(host::ReadImageFile(path(name), back, error), -1) << name;
    EXPECT_NE(error.find("too large (1 x 200000"), std::string::npos) << name << ": " << error;
    EXPECT_EQ(error.find("damaged"), std::string::npos) << name << ": " << error;
  }
}

TEST_F(ImageFileErrors, TruncatedFilesFailWithoutCrashing) {
  host::Image photo = Photo("coffee.png");
  for (const char* name : {"t.png", "t.tif", "t.jpg"}) {
    std::string error;
    ASSERT_EQ(host::WriteImageFile(path(name), photo, error), 0) << error;
    std::ifstream in(path(name), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Cuts at 9 bytes, a third, a half and 10 bytes short of the end; each must fail and leave
    // back with no samples.
    for (size_t cut : {size_t(9), bytes.size() / 3, bytes.size() / 2, bytes.size() - 10}) {
      // trunc rewrites the cut file for every length, and the temporary stream closes at the end
      // of the statement, before the read.
      std::ofstream(path("cut"), std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(cut));
      host::Image back;
      EXPECT_EQ(host::ReadImageFile(path("cut"), back, error), -1) << name << " cut at " << cut;
      EXPECT_TRUE(back.samples.empty());
    }
  }
}

TEST_F(ImageFileErrors, UnsupportedWritesLeaveNoFileAndKeepTheOldOne) {
  const host::Image cmyk = ToCmyk(Photo("coffee.png"));
  const host::Image deep = To16(Photo("coffee.png"));
  struct Case {
    const char* file;
    host::Image image;
    const char* expected;
  } cases[] = {
      {"a.png", cmyk, "PNG holds grey and RGB"},
      {"a.jpg", deep, "8 bits"},
      {"a.jpg", ToLab(Photo("coffee.png")), "Lab"},
      {"a.jpg", WithAlpha(Photo("coffee.png")), "extra channels"},
      {"a.png", WithAlpha(WithAlpha(Photo("coffee.png"))), "one extra channel"},
      {"a.bmp", Photo("coffee.png"), "unknown extension"},
  };
  // Each mismatch of format and image must fail with its own message and leave no file in the
  // scratch folder.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(host::WriteImageFile(path(c.file), c.image, error), -1) << c.file;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_EQ(fileCount(), 0) << "left a file behind for " << c.file;
  }
  // A failed write over an existing file leaves that file as it was.
  std::string error;
  // A good PNG is written first; the CMYK write over it must fail and leave both its samples and
  // the file count as they were.
  ASSERT_EQ(host::WriteImageFile(path("keep.png"), Photo("camera.png"), error), 0);
  EXPECT_EQ(host::WriteImageFile(path("keep.png"), cmyk, error), -1);
  host::Image back;
  ASSERT_EQ(host::ReadImageFile(path("keep.png"), back, error), 0) << error;
  EXPECT_EQ(back.samples, Photo("camera.png").samples);
  EXPECT_EQ(fileCount(), 1);
  // A folder that does not exist also makes the write fail.
  EXPECT_EQ(host::WriteImageFile(path("no/such/folder/a.png"), back, error), -1);
}

}  // namespace
