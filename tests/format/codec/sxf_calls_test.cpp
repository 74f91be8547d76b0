// Calls beyond a plain encode and decode: refused decoder and encoder
// calls, progress, reduced output sizes and channel count conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "format/codec/sxf_coder.h"
#include "format/codec/sxf_transform.h"
#include "tests/format/codec/sxf_photos.h"
#include "tests/format/codec/sxf_test_util.h"

using namespace sxftest;

namespace {

// Decoder-side misuse: each case changes one thing of a sound call.
TEST(SxfDecoding, BadCallsAreRefused) {
  // A striped 40x70 RGB file with colour code 2; every case below decodes this same file.
  const Image src = Synthetic(40, 70, kSxfRgb8, 3);
  EncodeOptions eo;
  eo.colourCode = 2;
  eo.striped = true;
  const std::vector<uint8_t> file = Encode(src, eo).file;

  // Each field except name and expected is one part of the call that a case may change.
  struct Case {
    const char* name;
    int16_t expected;
    int16_t pixelType;
    int32_t width;
    int32_t firstRow;
    bool dropBuffer;
  };
  const Case cases[] = {
      {"four channels from an RGB file", kSxfInvalidColorspace, kSxfCmyk8, 40, 0, false},
      {"16-bit output for an 8-bit file", kSxfInvalidSourceFormat, kSxfRgb16, 40, 0, false},
      {"other width", kSxfInvalidImageSize, kSxfRgb8, 39, 0, false},
      {"rows not from the start", kSxfInvalidScanMode, kSxfRgb8, 40, 5, false},
      {"missing workspace buffer", kSxfInvalidDataPointer, kSxfRgb8, 40, 0, true},
  };
  // Each case uses a fresh stream, header and workspace. Memory needs are computed for a sound
  // 40-wide RGB8 description first, and the case's change is applied only afterwards. The refusal
  // therefore comes from SxfDecodeRows, not from SxfMemoryNeeds.
  for (const Case& c : cases) {
    MemoryFile f;
    f.bytes = file;
    std::vector<uint8_t> buffer(4096);
    SxfDecodeState ds{};
    SxfStreamInitRead(&ds.stream, buffer.data(), 4096, 0, MemFill, MemSeek, &f);
    SxfHeader h{};
    Workspace w;
    w.ws.interfaceNumber = kSxfInterfaceNumber;
    SxfInitWorkspace(&w.ws);
    ASSERT_EQ(SxfReadHeader(&h, &ds, &w.ws), 0);
    ds.header = &h;
    ds.quality = 1024;
    SxfImage desc{};
    desc.width = 40;
    desc.height = 70;
    // 40 pixels times 3 samples.
    desc.rowSamples = 120;
    desc.pixelType = kSxfRgb8;
    ASSERT_EQ(SxfMemoryNeeds(&desc, &ds, &w.ws), 0);
    w.Allocate();
    // Only the node buffer is cleared, after Allocate has filled the workspace.
    if (c.dropBuffer) w.ws.buffer[kSxfBufferNodes] = nullptr;
    // Twice the 8-bit size, so the 16-bit output case has room.
    std::vector<uint8_t> rows(70 * 120 * 2);
    desc.pixelType = c.pixelType;
    desc.width = c.width;
    desc.pixels = rows.data();
    ds.flags = kSxfRowsFirstCall;
    ds.firstRow = c.firstRow;
    // The first call asks for rows 0..31.
    ds.endRow = 32;
    int16_t status = SxfDecodeRows(&desc, &ds, &w.ws);
    if (c.firstRow != 0) {
      // The first call must start at row 0; a later call may not skip rows.
      ds.firstRow = 0;
      // The status of the call from row 5 is discarded; only the later call is checked.
      ASSERT_EQ(SxfDecodeRows(&desc, &ds, &w.ws), 0);
      ds.flags = 0;
      // Rows 0..31 are done, so a call from row 40 would skip rows 32..39.
      ds.firstRow = 40;
      ds.endRow = 50;
      status = SxfDecodeRows(&desc, &ds, &w.ws);
    }
    EXPECT_EQ(status, c.expected) << c.name;
  }
}

// A 100x200 grey image is encoded in one call with both the first-call and last-band flags,
// covering all 200 rows.
TEST(SxfEncoding, ProgressRisesToOneHundred) {
  const Image src = Synthetic(100, 200, kSxfGrey8, 5);
  MemoryFile file;
  std::vector<uint8_t> out(4096);
  std::vector<int32_t> reported;
  // Bundles the file and the progress list so captureless lambdas can reach both through the one
  // void* context.
  struct Context {
    MemoryFile* file;
    std::vector<int32_t>* reported;
  } context{&file, &reported};
  SxfImage desc{};
  desc.width = 100;
  desc.height = 200;
  desc.rowSamples = 100;
  desc.pixelType = kSxfGrey8;
  desc.pixels = const_cast<uint8_t*>(src.bytes.data());
  SxfCodingParams p{};
  p.outBuffer = out.data();
  p.outBufferSize = 4096;
  // The lambdas capture nothing, so they convert to the plain function pointers the parameter
  // block takes.
  p.write = [](void* c, const uint8_t* d, int32_t n) { return MemWrite(static_cast<Context*>(c)->file, d, n); };
  p.seek = [](void* c, int32_t d) { return MemSeek(static_cast<Context*>(c)->file, d); };
  p.progress = [](void* c, int32_t v) { static_cast<Context*>(c)->reported->push_back(v); };
  p.context = &context;
  p.quality = 1024;
  p.levels = 6;
  p.coderFlags = kSxfCoderStriped;
  p.colourCode = 1;
  p.rawPlanes = -1;
  p.firstRow = 0;
  p.endRow = 200;
  p.callFlags = kSxfEncodeFirstCall | kSxfEncodeLastBand;
  Workspace w;
  w.ws.interfaceNumber = kSxfInterfaceNumber;
  SxfInitWorkspace(&w.ws);
  // Memory needs must be computed before Allocate, and Allocate must run before encoding.
  ASSERT_EQ(SxfWriteMemoryNeeds(&desc, &p, &w.ws), 0);
  w.Allocate();
  ASSERT_EQ(SxfEncodeRows(&desc, &p, &w.ws), 0);
  ASSERT_FALSE(reported.empty());
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  EXPECT_LE(reported.back(), 100);
  EXPECT_GE(reported.back(), 75);  // the last of four stripes reports from 75 up
  // The byte count reported by the encoder matches what the write callback received.
  EXPECT_EQ(p.bytesWritten, static_cast<int32_t>(file.bytes.size()));
  // A finished encoder takes no more rows.
  p.callFlags = 0;
  EXPECT_EQ(SxfEncodeRows(&desc, &p, &w.ws), kSxfInvalidScanMode);
}

}  // namespace

namespace {

// Box-filtered reduction of an 8-bit image by 2^m, as a yardstick.
Image BoxReduce(const Image& src, int m) {
  // Each output sample is the truncated mean of an n x n block, where n = 2^m. Width and height
  // are shifted down, so leftover rows and columns are dropped: m = 1 on 300x200 gives 150x100,
  // each sample the mean of 4. Samples are read as single bytes, so only 8-bit images fit.
  Image out;
  out.width = src.width >> m;
  out.height = src.height >> m;
  out.pixelType = src.pixelType;
  const int ch = src.Channels();
  const int n = 1 << m;
  out.bytes.resize(out.RowBytes() * out.height);
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      for (int c = 0; c < ch; ++c) {
        int sum = 0;
        for (int dy = 0; dy < n; ++dy) {
          // Block row y*n+dy and column x*n+dx of channel c, in interleaved samples.
          for (int dx = 0; dx < n; ++dx) sum += src.bytes[((y * n + dy) * src.width + x * n + dx) * ch + c];
        }
        out.bytes[(y * out.width + x) * ch + c] = static_cast<uint8_t>(sum / (n * n));
      }
    }
  }
  return out;
}

// Reductions m = 1, 2 and 6 give 150x100, 75x50 and 4x3. The 4x3 result is compared against a
// looser bound of 15 dB instead of 24.
TEST(SxfDecoding, ReducedSizesDeliverTheLowBand) {
  const Image src = Crop(Photo("chelsea.png"), 0, 0, 300, 200);
  for (bool striped : {false, true}) {
    EncodeOptions eo;
    eo.colourCode = 2;
    eo.striped = striped;
    const std::vector<uint8_t> file = Encode(src, eo).file;
    for (int m : {1, 2, 6}) {
      DecodeOptions d;
      d.outWidth = 300 >> m;
      d.outHeight = 200 >> m;
      d.band = 7;
      DecodeResult dec = Decode(file, d);
      ASSERT_EQ(dec.status, 0) << "m " << m;
      EXPECT_GT(Psnr(BoxReduce(src, m), dec.image, 255), m == 6 ? 15.0 : 24.0) << "m " << m;
    }
    // Refused sizes: 100x66 is not 300x200 halved any number of times; 150x50 halves width and
    // height by different factors; 2x1 needs seven halvings, one more than the largest accepted
    // above; 301x200 is wider than the file.
    for (auto [w, h] : {std::pair{100, 66}, std::pair{150, 50}, std::pair{300 >> 7, 200 >> 7}, std::pair{301, 200}}) {
      DecodeOptions d;
      d.outWidth = w;
      d.outHeight = h;
      EXPECT_EQ(Decode(file, d).status, kSxfInvalidImageSize) << w << "x" << h;
    }
  }
}

}  // namespace

namespace {

TEST(SxfDecoding, ChannelCountConversions) {
  const Image rgb = Crop(Photo("coffee.png"), 100, 50, 120, 90);
  EncodeOptions eo;
  eo.colourCode = 2;
  // The file is RGB; the block below decodes it by hand into a one-channel buffer.
  const std::vector<uint8_t> rgbFile = Encode(rgb, eo).file;
  // Decode() picks the output type from the file; ask for grey by hand.
  MemoryFile f;
  f.bytes = rgbFile;
  // This buffer is reused by the grey file's stream below, after this decode has finished.
  std::vector<uint8_t> buffer(4096);
  SxfDecodeState ds{};
  SxfStreamInitRead(&ds.stream, buffer.data(), 4096, 0, MemFill, MemSeek, &f);
  SxfHeader h{};
  Workspace w;
  w.ws.interfaceNumber = kSxfInterfaceNumber;
  SxfInitWorkspace(&w.ws);
  ASSERT_EQ(SxfReadHeader(&h, &ds, &w.ws), 0);
  std::vector<uint8_t> grey(120 * 90);
  SxfImage desc{};
  desc.width = 120;
  desc.height = 90;
  desc.rowSamples = 120;
  desc.pixelType = kSxfGrey8;
  desc.pixels = grey.data();
  ds.header = &h;
  ds.quality = 1024;
  ds.flags = kSxfRowsFirstCall;
  ds.firstRow = 0;
  ds.endRow = 90;
  ASSERT_EQ(SxfMemoryNeeds(&desc, &ds, &w.ws), 0);
  w.Allocate();
  ASSERT_EQ(SxfDecodeRows(&desc, &ds, &w.ws), 0);
  for (size_t i = 0; i < grey.size(); ++i) {
    const uint8_t* p = rgb.bytes.data() + 3 * i;
    // Expected grey is (R + 2G + B) >> 2. For example, 100, 200, 60 gives 560 >> 2 = 140. Exact
    // equality relies on the lossless default quality.
    ASSERT_EQ(grey[i], (p[0] + 2 * p[1] + p[2]) >> 2) << i;
  }

  // A grey file delivered as three equal channels.
  Image g;
  g.width = 120;
  g.height = 90;
  g.pixelType = kSxfGrey8;
  // The decoded grey becomes the source of the grey file, so the comparison below is exact.
  g.bytes = grey;
  EncodeOptions ge;
  MemoryFile gf;
  gf.bytes = Encode(g, ge).file;
  SxfDecodeState gs{};
  SxfStreamInitRead(&gs.stream, buffer.data(), 4096, 0, MemFill, MemSeek, &gf);
  SxfHeader gh{};
  Workspace gw;
  gw.ws.interfaceNumber = kSxfInterfaceNumber;
  SxfInitWorkspace(&gw.ws);
  ASSERT_EQ(SxfReadHeader(&gh, &gs, &gw.ws), 0);
  std::vector<uint8_t> three(120 * 90 * 3);
  SxfImage td{};
  td.width = 120;
  td.height = 90;
  // 120 pixels times 3 samples.
  td.rowSamples = 360;
  td.pixelType = kSxfRgb8;
  td.pixels = three.data();
  gs.header = &gh;
  gs.quality = 1024;
  gs.flags = kSxfRowsFirstCall;
  // firstRow stays 0 from the value-initialised state.
  gs.endRow = 90;
  ASSERT_EQ(SxfMemoryNeeds(&td, &gs, &gw.ws), 0);
  gw.Allocate();
  ASSERT_EQ(SxfDecodeRows(&td, &gs, &gw.ws), 0);
  for (size_t i = 0; i < grey.size(); ++i) {
    ASSERT_TRUE(three[3 * i] == grey[i] && three[3 * i + 1] == grey[i] && three[3 * i + 2] == grey[i]) << i;
  }
}

}  // namespace
