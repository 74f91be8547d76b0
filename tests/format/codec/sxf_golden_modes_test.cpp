// Golden streams of generated images with large flat and dark areas, in every
// coding mode (lossless, by quality, by size; embedded and striped), and the
// pixels decoded from them at full and at reduced quality. The hashes were
// computed before the coder was tuned for speed: any change to them changes
// the format or the decoder's output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/format/codec/sxf_test_util.h"

using namespace sxftest;

namespace {

// 64-bit FNV-1a: each byte is XORed in before the multiply, so byte order matters and one changed
// byte almost surely changes the hash. An empty vector hashes to the starting value.
uint64_t Fnv(const std::vector<uint8_t>& b) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t v : b) h = (h ^ v) * 1099511628211ull;
  return h;
}

// Deterministic linear congruential generator, so every generated image, and with it every pinned
// hash, is the same on each run. Seed it by aggregate initialisation, as in Rng r{seed}.
struct Rng {
  uint32_t s;
  // Advances the 32-bit state, which wraps by unsigned arithmetic, and returns its top 24 bits, so
  // results lie in [0, 2^24).
  uint32_t Next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
};

// Index i counts samples in interleaved order. For example, width 10 with 3 channels at x=2, y=1,
// c=1 gives i = (10+2)*3+1 = 37. A 16-bit sample therefore sits at byte 2*i and is stored in host
// byte order. v is clamped to the sample range, and there is no bounds check on x and y.
void Put(Image& img, int32_t x, int32_t y, int c, uint32_t v) {
  const size_t i = (static_cast<size_t>(y) * img.width + x) * img.Channels() + c;
  if (img.SampleBytes() == 2) {
    const uint16_t s = static_cast<uint16_t>(v > 65535 ? 65535 : v);
    std::memcpy(img.bytes.data() + 2 * i, &s, 2);
  } else {
    img.bytes[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
  }
}

// Zero-filled, so every pixel a generator skips stays black.
Image Blank(int32_t w, int32_t h, int16_t type) {
  Image img;
  img.width = w;
  img.height = h;
  img.pixelType = type;
  img.bytes.assign(img.RowBytes() * h, 0);
  return img;
}

// Black sky with faint noise and a few stars.
Image DarkSky(int32_t w, int32_t h, int16_t type, uint32_t seed) {
  Image img = Blank(w, h, type);
  Rng r{seed};
  // 257 maps an 8-bit level onto the 16-bit range (255*257 = 65535), so the grey16 sky has the
  // same shape as the 8-bit ones.
  const uint32_t scale = img.SampleBytes() == 2 ? 257 : 1;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t n = r.Next();
      // Channel c tests the draw shifted by 4*c, so channels get different noise from one draw. A
      // sample is 1 (times scale) only when that value is divisible by 97, else 0.
      for (int c = 0; c < img.Channels(); ++c) Put(img, x, y, c, ((n >> (4 * c)) % 97 == 0 ? 1 : 0) * scale);
    }
  }
  // Twelve stars, each a 7x7 Gaussian blob clipped at the edges with a peak in [80, 249]. At
  // dx=dy=3 the factor is exp(-9), which truncates to 0. Put overwrites rather than adds, so
  // overlapping stars keep the later value.
  for (int star = 0; star < 12; ++star) {
    const int32_t cx = static_cast<int32_t>(r.Next() % w), cy = static_cast<int32_t>(r.Next() % h);
    const uint32_t peak = 80 + r.Next() % 170;
    for (int32_t dy = -3; dy <= 3; ++dy) {
      for (int32_t dx = -3; dx <= 3; ++dx) {
        const int32_t x = cx + dx, y = cy + dy;
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        const uint32_t v = static_cast<uint32_t>(peak * std::exp(-(dx * dx + dy * dy) / 2.0));
        for (int c = 0; c < img.Channels(); ++c) Put(img, x, y, c, v * scale);
      }
    }
  }
  return img;
}

// Black background around an elliptic textured body.
Image Medical(int32_t w, int32_t h, uint32_t seed) {
  Image img = Blank(w, h, kSxfGrey8);
  Rng r{seed};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // u and v are normalised by semi-axes of 0.3*w and 0.35*h, so d <= 1 inside the ellipse.
      // Pixels outside are skipped and stay 0.
      const double u = (x - w * 0.5) / (w * 0.3), v = (y - h * 0.5) / (h * 0.35);
      const double d = u * u + v * v;
      if (d > 1) continue;
      // tissue spans about 30 to 190, and noise adds 0..8, so every value fits 8 bits without
      // clamping.
      const double tissue = 90 + 60 * std::sin(x * 0.11) * std::cos(y * 0.07) + 40 * (1 - d);
      Put(img, x, y, 0, static_cast<uint32_t>(tissue + r.Next() % 9));
    }
  }
  return img;
}

// Smooth flat field: a shallow vignette, nearly constant.
Image FlatField(int32_t w, int32_t h) {
  Image img = Blank(w, h, kSxfRgb8);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const double dx = x - w / 2.0, dy = y - h / 2.0;
      // At the centre v is 200. At a corner dx*dx+dy*dy equals the divisor, so v falls to 170.
      // Green and blue are 0.95 and 0.9 of it.
      const double v = 200 - 30 * (dx * dx + dy * dy) / (w * w / 4.0 + h * h / 4.0);
      Put(img, x, y, 0, static_cast<uint32_t>(v));
      Put(img, x, y, 1, static_cast<uint32_t>(v * 0.95));
      Put(img, x, y, 2, static_cast<uint32_t>(v * 0.9));
    }
  }
  return img;
}

// Grey noisy texture.
Image Texture(int32_t w, int32_t h, uint32_t seed) {
  Image img = Blank(w, h, kSxfGrey8);
  Rng r{seed};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const double base = 128 + 50 * std::sin(x * 0.3 + y * 0.05) * std::sin(y * 0.21);
      // base is 128 +/- 50 and noise adds 0..40, so samples stay in 78..218.
      Put(img, x, y, 0, static_cast<uint32_t>(base + (r.Next() % 41)));
    }
  }
  return img;
}

// quality 1024 is the lossless setting. bpp is a bits-per-pixel budget that the test turns into a
// byte budget.
struct Mode {
  const char* name;
  bool striped;
  int quality;
  double bpp;  // 0: no budget
};

// The order of these modes, nested inside the order of the cases, fixes the row order of kGolden.
constexpr Mode kModes[] = {
    {"lossless embedded", false, 1024, 0},   {"lossless striped", true, 1024, 0},
    {"quality embedded", false, 520, 0},     {"quality striped", true, 520, 0},
    {"budget embedded", false, 1024, 0.6},   {"budget striped", true, 1024, 0.6},
};

struct Golden {
  uint64_t file;
  uint64_t pixels;
  uint64_t reduced;  // decoded at quality 400
};

// Pinned before the speed work on the coder (issue 17).
constexpr Golden kGolden[] = {
#include "golden_modes.inc"
};

TEST(SxfGolden, FlatAndDarkImagesKeepTheirBytesInEveryMode) {
  struct Case {
    const char* name;
    Image image;
    int colourCode;
  };
  const Case cases[] = {
      {"dark sky grey", DarkSky(203, 150, kSxfGrey8, 7), 1},
      {"dark sky rgb", DarkSky(160, 131, kSxfRgb8, 9), 2},
      {"dark sky grey16", DarkSky(140, 150, kSxfGrey16, 11), 17},
      {"medical", Medical(230, 190, 5), 1},
      {"flat field", FlatField(180, 140), 2},
      {"flat field code 6", FlatField(150, 140), 6},
      {"texture", Texture(170, 150, 3), 1},
  };
  std::string table;
  size_t at = 0;
  const size_t pinned = sizeof(kGolden) / sizeof(kGolden[0]);
  for (const Case& c : cases) {
    for (const Mode& m : kModes) {
      EncodeOptions eo;
      eo.colourCode = c.colourCode;
      eo.striped = m.striped;
      eo.quality = m.quality;
      // Bits per pixel are converted to bytes and truncated. For example, 203x150 at 0.6 gives
      // 0.6*30450/8 = 2283.75, so the budget is 2283.
      eo.budget = m.bpp > 0 ? static_cast<int32_t>(m.bpp * c.image.width * c.image.height / 8) : 0;
      eo.band = 19;
      EncodeResult enc = Encode(c.image, eo);
      ASSERT_EQ(enc.status, 0) << c.name << ", " << m.name;
      DecodeResult dec = Decode(enc.file, {});
      ASSERT_EQ(dec.status, 0) << c.name << ", " << m.name;
      // Only the unbudgeted quality-1024 modes must return the input exactly. The lossy modes are
      // checked by hash alone.
      if (m.quality == 1024 && m.bpp == 0) {
        EXPECT_TRUE(dec.image.bytes == c.image.bytes) << c.name << ", " << m.name;
      }
      // The same stream is decoded a second time at quality 400 to pin the reduced-quality output.
      DecodeOptions low;
      low.quality = 400;
      DecodeResult reduced = Decode(enc.file, low);
      ASSERT_EQ(reduced.status, 0) << c.name << ", " << m.name;
      const Golden got{Fnv(enc.file), Fnv(dec.image.bytes), Fnv(reduced.image.bytes)};
      char line[160];
      // Every row is printed as a ready-to-paste table line, so a count mismatch shows the
      // complete new table.
      std::snprintf(line, sizeof(line), "    {%lluull, %lluull, %lluull},\n", static_cast<unsigned long long>(got.file),
                    static_cast<unsigned long long>(got.pixels), static_cast<unsigned long long>(got.reduced));
      table += line;
      // Rows past the end of the pinned table are not compared, so a short table still runs to the
      // final count check instead of reading out of bounds.
      if (at < pinned) {
        EXPECT_EQ(got.file, kGolden[at].file) << c.name << ", " << m.name << ": stream";
        EXPECT_EQ(got.pixels, kGolden[at].pixels) << c.name << ", " << m.name << ": decoded pixels";
        EXPECT_EQ(got.reduced, kGolden[at].reduced) << c.name << ", " << m.name << ": pixels at quality 400";
      }
      ++at;
    }
  }
  // 7 cases times 6 modes expect 42 pinned rows.
  EXPECT_EQ(pinned, at) << "golden_modes.inc should hold:\n" << table;
}

}  // namespace
