// Generated images of the varied set (see the header).
#include "bench/sxf/sxf_varied.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sxfbench {
namespace {

// Linear congruential generator on a 64-bit state; the unsigned multiply and add wrap modulo 2^64,
// so each fixed seed yields the same sequence on every machine and each image is reproducible.
struct Rng {
  uint64_t s;
  uint32_t Next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // Shifting by 33 keeps the top 31 bits, so Next() lies in [0, 2^31); callers divide by
    // 2147483648 to get a value in [0, 1).
    return static_cast<uint32_t>(s >> 33);
  }
  // Roughly normal, mean 0, deviation 1.
  double Gauss() {
    double sum = 0;
    // Four uniforms in [0, 1) sum to mean 2 with variance 4/12 = 1/3; subtracting 2 and scaling by
    // about sqrt(3) gives mean 0 and deviation 1, bounded to roughly ±3.46.
    for (int i = 0; i < 4; ++i) sum += Next() * (1.0 / 2147483648.0);
    return (sum - 2.0) * 1.7320508;
  }
};

// The 0.5 makes the truncating cast round to nearest, and clamping before the cast keeps it in
// range: -3 becomes 0, 254.6 becomes 255.
uint8_t Clamp8(double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); }

Picture Blank(const char* name, int32_t w, int32_t h, int channels) {
  Picture p;
  p.name = name;
  p.width = w;
  p.height = h;
  p.channels = channels;
  // The size is multiplied in size_t so large images cannot overflow int, and every byte starts at
  // 0, which the additive Star relies on.
  p.pixels.assign(static_cast<size_t>(w) * h * channels, 0);
  return p;
}

// Flat-field calibration frame: a shallow vignette with sensor noise.
Picture FlatField() {
  Picture p = Blank("flat-field (generated)", 2048, 1366, 3);
  Rng r{1};
  // norm is the squared centre-to-corner distance, so the vignette falls from 196 at the centre to
  // 172 in the corners.
  const double cx = p.width / 2.0, cy = p.height / 2.0, norm = cx * cx + cy * cy;
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      const double v = 196 - 24 * ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / norm;
      uint8_t* px = &p.pixels[(static_cast<size_t>(y) * p.width + x) * 3];
      px[0] = Clamp8(v + 0.8 * r.Gauss());
      px[1] = Clamp8(v * 0.97 + 0.8 * r.Gauss());
      px[2] = Clamp8(v * 0.92 + 0.8 * r.Gauss());
    }
  }
  return p;
}

void Star(Picture& p, double cx, double cy, double peak, double sigma) {
  // Beyond 4 sigma the Gaussian is below peak * e^-8, under 0.1 of a level even for peak 255, so
  // the square window loses nothing visible.
  const int32_t reach = static_cast<int32_t>(std::ceil(sigma * 4));
  for (int32_t y = static_cast<int32_t>(cy) - reach; y <= static_cast<int32_t>(cy) + reach; ++y) {
    for (int32_t x = static_cast<int32_t>(cx) - reach; x <= static_cast<int32_t>(cx) + reach; ++x) {
      // Pixels outside the picture are skipped, so stars near an edge are drawn clipped.
      if (x < 0 || y < 0 || x >= p.width || y >= p.height) continue;
      const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      const double v = peak * std::exp(-d2 / (2 * sigma * sigma));
      for (int c = 0; c < p.channels; ++c) {
        uint8_t& s = p.pixels[(static_cast<size_t>(y) * p.width + x) * p.channels + c];
        // The star is added to what is already there, so overlapping stars and the nebula
        // accumulate and saturate at 255.
        s = Clamp8(std::min(255.0, s + v));
      }
    }
  }
}

// Astronomical image: black sky with faint noise, a dim nebula and stars.
Picture NightSky() {
  Picture p = Blank("night sky (generated)", 2048, 1536, 1);
  Rng r{2};
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      // The nebula is an ellipse centred at (1400, 500) with radii 260 and 170; the sine factor
      // varies its height between 0.4 and 1.0 of 18 levels.
      const double dx = (x - 1400.0) / 260, dy = (y - 500.0) / 170;
      const double nebula = 18 * std::exp(-(dx * dx + dy * dy)) * (0.7 + 0.3 * std::sin(x * 0.05 + y * 0.03));
      // Negative noise is cut off, so about half the dark-sky pixels are exactly 0.
      const double noise = std::max(0.0, 0.6 * r.Gauss());
      p.pixels[static_cast<size_t>(y) * p.width + x] = Clamp8(nebula + noise);
    }
  }
  for (int i = 0; i < 900; ++i) {
    // Raising a uniform to the 6th power skews peaks towards 30: a draw of 0.5 gives 30 + 225/64 ≈
    // 33.5, and only rare stars approach 255.
    const double peak = 30 + std::pow(r.Next() / 2147483648.0, 6) * 225;
    Star(p, r.Next() % p.width, r.Next() % p.height, peak, 0.7 + (r.Next() % 100) / 60.0);
  }
  return p;
}

// Medical image: a textured elliptic body on a large black background.
Picture Medical() {
  Picture p = Blank("medical, dark background (generated)", 1536, 1400, 1);
  Rng r{3};
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      // The body is the ellipse d < 1 centred at (768, 720) with semi-axes 430 and 520.
      const double u = (x - 768.0) / 430, v = (y - 720.0) / 520;
      const double d = u * u + v * v;
      double s = 0;
      if (d < 1) {
        // A Gaussian ring in radius, peaking at sqrt(d) = 0.55 with width 0.06, adds up to 90
        // levels.
        const double bone = std::exp(-std::pow((std::sqrt(d) - 0.55) / 0.06, 2)) * 90;
        s = 70 + 35 * (1 - d) + 25 * std::sin(x * 0.021) * std::cos(y * 0.017) + bone + 3 * r.Gauss();
      } else if (d < 1.02) {
        // The band 1 ≤ d < 1.02 ramps from 20 down to 0; everything outside it stays black.
        s = 20 * (1.02 - d) / 0.02;
      }
      p.pixels[static_cast<size_t>(y) * p.width + x] = Clamp8(s);
    }
  }
  return p;
}

// Grey noisy texture (stone, fabric): every block has detail.
Picture Texture() {
  Picture p = Blank("noisy texture (generated)", 1600, 1280, 1);
  Rng r{4};
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      // The base varies as 120 ± 30, and noise with deviation 14 gives every block detail.
      const double base = 120 + 30 * std::sin(x * 0.13 + 2 * std::sin(y * 0.02)) * std::sin(y * 0.09);
      p.pixels[static_cast<size_t>(y) * p.width + x] = Clamp8(base + 14 * r.Gauss());
    }
  }
  return p;
}

// Bilinear resampling of a region of a photograph to w x h, with a tone curve
// (gamma > 1 darkens: night and indoor scenes).
Picture Resample(const Picture& src, const char* name, double x0, double y0, double sw, double sh, int32_t w,
                 int32_t h, double gamma) {
  Picture p = Blank(name, w, h, src.channels);
  uint8_t curve[256];
  // The tone curve is a 256-entry lookup: with gamma 1.8, input 128 maps to about 74, while 0 and
  // 255 stay fixed.
  for (int i = 0; i < 256; ++i) curve[i] = Clamp8(255 * std::pow(i / 255.0, gamma));
  for (int32_t y = 0; y < h; ++y) {
    // Output pixel centres map to source centres: for the camera crop (y0 256, sh 256, h 1536), y
    // = 0 gives 256 + 0.5/6 - 0.5 ≈ 255.58. The clamp keeps the result inside the source.
    const double fy = std::clamp(y0 + (y + 0.5) * sh / h - 0.5, 0.0, src.height - 1.0);
    // Capping at height - 2 keeps iy + 1 valid; on the last row ty becomes 1, so that row is taken
    // whole. The source must be at least 2 pixels wide and high.
    const int32_t iy = std::min(static_cast<int32_t>(fy), src.height - 2);
    const double ty = fy - iy;
    for (int32_t x = 0; x < w; ++x) {
      const double fx = std::clamp(x0 + (x + 0.5) * sw / w - 0.5, 0.0, src.width - 1.0);
      const int32_t ix = std::min(static_cast<int32_t>(fx), src.width - 2);
      const double tx = fx - ix;
      for (int c = 0; c < src.channels; ++c) {
        auto at = [&](int32_t xx, int32_t yy) {
          return double(src.pixels[(static_cast<size_t>(yy) * src.width + xx) * src.channels + c]);
        };
        const double v = (at(ix, iy) * (1 - tx) + at(ix + 1, iy) * tx) * (1 - ty) +
                         (at(ix, iy + 1) * (1 - tx) + at(ix + 1, iy + 1) * tx) * ty;
        // The interpolated value is rounded before the curve lookup, so gamma 1.0 only rounds.
        p.pixels[(static_cast<size_t>(y) * w + x) * src.channels + c] = curve[Clamp8(v)];
      }
    }
  }
  return p;
}

// Lights on a dark scene.
void Lamps(Picture& p, uint64_t seed, int count) {
  Rng r{seed};
  // Lamps peak between 120 and 249 with sigma 2 to 7, bright points on the darkened scene.
  for (int i = 0; i < count; ++i) Star(p, r.Next() % p.width, r.Next() % p.height, 120 + r.Next() % 130, 2 + r.Next() % 6);
}

const Picture* Find(const std::vector<Picture>& photos, const std::string& tail) {
  for (const Picture& p : photos) {
    // The first picture whose name ends with tail wins; the pointer refers into photos and is
    // valid only while that vector is unchanged.
    if (p.name.size() >= tail.size() && p.name.compare(p.name.size() - tail.size(), tail.size(), tail) == 0) return &p;
  }
  return nullptr;
}

}  // namespace

std::vector<Picture> VariedSet(const std::vector<Picture>& photos) {
  std::vector<Picture> set;
  set.push_back(FlatField());
  set.push_back(NightSky());
  set.push_back(Medical());
  set.push_back(Texture());
  // Each variant is added only when its photograph is present, so the set holds 4 to 8 pictures,
  // generated ones first.
  if (const Picture* coffee = Find(photos, "coffee.png")) {
    // Night scene: the coffee photograph enlarged and darkened, with lamps.
    Picture night = Resample(*coffee, "night scene (coffee x3, dark)", 0, 0, coffee->width, coffee->height, 1800,
                             1200, 2.6);
    Lamps(night, 5, 40);
    set.push_back(std::move(night));
  }
  if (const Picture* chelsea = Find(photos, "chelsea.png")) {
    set.push_back(Resample(*chelsea, "indoor (chelsea x4, dim)", 0, 0, chelsea->width, chelsea->height, 1804, 1200,
                           1.8));
  }
  if (const Picture* astronaut = Find(photos, "astronaut.png")) {
    set.push_back(Resample(*astronaut, "astronaut x3", 0, 0, astronaut->width, astronaut->height, 1536, 1536, 1.0));
  }
  if (const Picture* camera = Find(photos, "camera.png")) {
    // A 256 × 256 crop at (96, 256) is enlarged six times to 1536 × 1536.
    set.push_back(Resample(*camera, "camera crop x6 (grey texture)", 96, 256, 256, 256, 1536, 1536, 1.0));
  }
  return set;
}

}  // namespace sxfbench
