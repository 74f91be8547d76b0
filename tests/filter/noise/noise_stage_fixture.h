// What the noise stage tests share: images as planes, a sink that collects
// the rows the stage delivers, a whole-image run, and a fixture that checks
// no guarded block is left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "filter/base/guarded_alloc.h"
#include "filter/noise/noise_stage.h"

namespace noisetest {

// An image as three planes of 16-bit samples (8-bit images use 0..255).
struct Image {
  int width = 0, height = 0;
  std::vector<uint16_t> px;  // [(row * 3 + channel) * width + x]
  uint16_t& at(int row, int c, int x) { return px[(size_t(row) * 3 + c) * width + x]; }
  uint16_t at(int row, int c, int x) const { return px[(size_t(row) * 3 + c) * width + x]; }
};

inline Image MakeImage(int width, int height) {
  Image im;
  im.width = width;
  im.height = height;
  im.px.assign(size_t(width) * height * 3, 0);
  return im;
}

// Everything the callback saw, in arrival order.
struct Collector {
  int depth = 1;
  std::vector<int> rows;
  Image out;
  int failAt = -1;  // row index whose delivery returns -6
};

inline int Collect(void* user, const RowRecord* row) {
  auto* c = static_cast<Collector*>(user);
  if (row->row == c->failAt) return -6;
  c->rows.push_back(row->row);
  if (row->row < 0 || row->row >= c->out.height || row->width != c->out.width || row->channels != 3) return -5;
  for (int ch = 0; ch < 3; ++ch) {
    for (int x = 0; x < row->width; ++x) {
      const size_t i = row->planar ? size_t(ch) * row->width + x : size_t(x) * 3 + ch;
      c->out.at(row->row, ch, x) = c->depth == 2 ? row->data16[i] : row->data8[i];
    }
  }
  return 0;
}

inline NoiseStageParams DefaultParams(int width, int height, int depth) {
  NoiseStageParams p{};
  p.width = width;
  p.height = height;
  p.channels = 3;
  p.model = kCCSpaceRgb;
  p.yuv = 1;
  p.radius[1] = 8;
  p.radius[2] = 4;
  p.level[1] = 16;
  p.level[2] = 16;
  p.shape = kNoiseShapeSparseDisc;
  p.outPlanar = 1;
  p.outOrder = kCCOrderIdentity;
  p.depth = depth;
  p.callback = Collect;
  return p;
}

// Runs a whole image through a fresh stage; returns the first failing status.
inline int RunImage(NoiseStageParams p, const Image& in, Collector* sink) {
  sink->depth = p.depth;
  sink->out = MakeImage(in.width, in.height);
  sink->rows.clear();
  p.callbackUser = sink;
  NoiseStage* stage = nullptr;
  int status = NoiseStageOpen(&p, &stage);
  if (status) return status;
  std::vector<uint8_t> row8(size_t(in.width) * 3);
  std::vector<uint16_t> row16(size_t(in.width) * 3);
  for (int r = 0; r < in.height && !status; ++r) {
    RowRecord rec{};
    rec.width = in.width;
    rec.channels = 3;
    rec.space = kCCSpaceRgb;
    rec.planar = 1;
    rec.order = kCCOrderIdentity;
    rec.row = r;
    for (int c = 0; c < 3; ++c)
      for (int x = 0; x < in.width; ++x) {
        row8[size_t(c) * in.width + x] = uint8_t(in.at(r, c, x));
        row16[size_t(c) * in.width + x] = in.at(r, c, x);
      }
    if (p.depth == 2)
      rec.data16 = row16.data();
    else
      rec.data8 = row8.data();
    status = NoiseStagePush(stage, &rec);
  }
  NoiseStageClose(stage);
  return status;
}

inline void RoundTrip(int r, int g, int b, int maxValue, int32_t rgb[3]) {
  int32_t yuv[3];
  NoiseRgbToYuv(r, g, b, yuv);
  NoiseYuvToRgb(yuv, maxValue, rgb);
}

inline Image NoisyImage(int width, int height, int maxValue, unsigned seed) {
  Image im = MakeImage(width, height);
  std::srand(seed);
  for (auto& v : im.px) v = uint16_t(std::rand() % (maxValue + 1));
  return im;
}

class NoiseStageTest : public testing::Test {
 protected:
  void SetUp() override { before_ = GuardedGetCounters().nMallocs; }
  void TearDown() override { EXPECT_EQ(GuardedGetCounters().nMallocs, before_) << "guarded blocks left behind"; }
  long before_ = 0;
};

}  // namespace noisetest
