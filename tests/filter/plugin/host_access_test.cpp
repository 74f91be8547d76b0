// Strip access to the host image: which rows each strip holds, the 16-bit
// range conversions, and rows that must pass through untouched.
#include <gtest/gtest.h>

#include <vector>

#include "filter/plugin/host_access.h"
#include "filter/plugin/module_state.h"

namespace {

// A host image served through advanceState: inData/outData point into the
// image at inRect/outRect, as a host that filters in place would do.
struct StripHost {
  static StripHost* current;
  int width, height, planes, bytes;
  std::vector<uint8_t> image;
  std::vector<Rect> requests;
  FilterRecord record{};
  DataBlock data{};
  int16_t result = 0;

  StripHost(int w, int h, int p, int depth, Rect filter, int rowSkip)
      : width(w), height(h), planes(p), bytes(depth / 8), image(size_t(w) * h * p * (depth / 8)) {
    current = this;
    record.planes = int16_t(p);
    record.depth = depth;
    record.filterRect = filter;
    record.advanceState = &Advance;
    data.rowSkip = int16_t(rowSkip);
    gModule.filterRecord = &record;
    gModule.data = &data;
    gModule.result = &result;
  }
  ~StripHost() {
    gModule.filterRecord = nullptr;
    gModule.data = nullptr;
    gModule.result = nullptr;
  }
  uint8_t* Pixel(int row, int col) { return image.data() + (size_t(row) * width + col) * planes * bytes; }
  static OSErr Advance() {
    StripHost& h = *current;
    h.requests.push_back(h.record.inRect);
    h.record.inRowBytes = h.record.outRowBytes = h.width * h.planes * h.bytes;
    h.record.inData = h.Pixel(std::max<int>(h.record.inRect.top, 0), 0) + h.record.inRect.left * h.planes * h.bytes;
    h.record.outData = h.Pixel(std::max<int>(h.record.outRect.top, 0), 0) + h.record.outRect.left * h.planes * h.bytes;
    return noErr;
  }
};
StripHost* StripHost::current = nullptr;

TEST(HostAccess, MarginFollowsTheRowStagesThatHoldRowsBack) {
  EXPECT_EQ(HostStripMargin(false, false, 9, 9), 0);
  EXPECT_EQ(HostStripMargin(true, false, 9, 9), 4);
  EXPECT_EQ(HostStripMargin(false, true, 1, 3), 6);
  EXPECT_EQ(HostStripMargin(true, true, 1, 1), 4);
  EXPECT_EQ(HostStripMargin(true, true, 5, 2), 10);
}

TEST(HostAccess, StripsStartAboveTheRowByTheMarginAndStopAtTheRectangle) {
  // A selection from row 200 to 213: strips of 5 rows, sharpening margin 4.
  StripHost host(8, 220, 3, 8, Rect{200, 2, 213, 6}, 5);
  StripReader reader{};
  ASSERT_EQ(HostBeginPass(&reader, 4), kOk);
  void* ch[4];
  std::vector<std::pair<int, int>> strips;
  for (int r = 0; r < 13; ++r) {
    ASSERT_EQ(HostGetRow(&reader, r, ch), kOk);
    EXPECT_EQ(ch[3], nullptr);
    EXPECT_EQ(ch[0], host.Pixel(200 + r, 2));
    if (strips.empty() || strips.back().first != host.record.inRect.top)
      strips.push_back({host.record.inRect.top, host.record.inRect.bottom});
  }
  // Row 0 starts at 0; row 5 leaves the first strip and starts 4 rows above;
  // the last strip is cut at the rectangle's bottom.
  EXPECT_EQ(strips, (std::vector<std::pair<int, int>>{{200, 205}, {201, 206}, {202, 207}, {203, 208},
                                                      {204, 209}, {205, 210}, {206, 211}, {207, 212},
                                                      {208, 213}}));
  HostEndPass(&reader);
  EXPECT_EQ(host.record.inRect.bottom, 0);
}

TEST(HostAccess, SixteenBitRowsAreWidenedAndNarrowedAndExtraPlanesPassUntouched) {
  StripHost host(3, 4, 4, 16, Rect{0, 0, 4, 3}, 4);
  auto* px = reinterpret_cast<uint16_t*>(host.Pixel(1, 0));
  const uint16_t in[4] = {32768, 16384, 0, 12345};
  std::copy(in, in + 4, px);
  StripReader reader{};
  ASSERT_EQ(HostBeginPass(&reader, 0), kOk);
  void* ch[4];
  ASSERT_EQ(HostGetRow(&reader, 1, ch), kOk);
  EXPECT_EQ(*static_cast<uint16_t*>(ch[0]), 65534);
  EXPECT_EQ(*static_cast<uint16_t*>(ch[1]), 32768);
  EXPECT_EQ(px[3], 12345);  // alpha left as delivered
  // Stage the engine's full-range results and put the row back.
  auto* staged = static_cast<uint16_t*>(reader.staging[0]);
  staged[0] = 65535;
  staged[1] = 1;
  staged[2] = 40000;
  ASSERT_EQ(HostPutRow(&reader, 1), kOk);
  EXPECT_EQ(px[0], 32767);
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[2], 20000);
  EXPECT_EQ(px[3], 12345);
  // A row outside the current output strip is refused, not written.
  host.record.outRect.bottom = 1;
  EXPECT_EQ(HostPutRow(&reader, 3), kErrParam);
}

TEST(HostAccess, AbortAndHostErrorsStopThePass) {
  StripHost host(2, 2, 3, 8, Rect{0, 0, 2, 2}, 1);
  host.record.abortProc = [] { return Boolean(1); };
  StripReader reader{};
  ASSERT_EQ(HostBeginPass(&reader, 0), kOk);
  void* ch[4];
  EXPECT_EQ(HostGetRow(&reader, 0, ch), kErrCancel);
  EXPECT_EQ(host.result, userCanceledErr);
  host.record.abortProc = nullptr;
  host.record.advanceState = [] { return OSErr(-1); };
  EXPECT_EQ(HostGetRow(&reader, 0, ch), kErrSystem);
  EXPECT_EQ(host.result, -1);
}

TEST(HostAccess, ColourServicesAbsentGiveUnsupportedAndZeroCmyk) {
  StripHost host(1, 1, 3, 8, Rect{0, 0, 1, 1}, 1);
  float rgb[3] = {0.2f, 0.4f, 0.6f}, cmyk[4] = {1, 1, 1, 1};
  EXPECT_EQ(HostCSPickColor(rgb), kErrUnsupported);
  EXPECT_FLOAT_EQ(rgb[0], 0.2f);
  EXPECT_EQ(HostRgbToCmyk(rgb, cmyk), kErrUnsupported);
  EXPECT_EQ(cmyk[0] + cmyk[1] + cmyk[2] + cmyk[3], 0.0f);
  host.record.colorServices = [](ColorServicesInfo* info) {
    for (int c = 0; c < 4; ++c) info->colorComponents[c] = int16_t(51 * c);
    return OSErr(noErr);
  };
  EXPECT_EQ(HostRgbToCmyk(rgb, cmyk), kOk);
  EXPECT_FLOAT_EQ(cmyk[0], 1.0f);
  EXPECT_FLOAT_EQ(cmyk[3], (255.0f - 153.0f) / 255.0f);
}

}  // namespace
