// Moving pixels between GEGL buffers and host samples. GEGL converts
// precisions and colour spaces; this file only widens and narrows the
// integer samples and places alpha.
#include "gimp/layer_pixels.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace bridge {
namespace {

// Converts a host rectangle into GEGL's x, y, width, height form. ValidRect accepts right ==
// width, so the host's right and bottom edges are exclusive and width() and height() are the plain
// differences.
GeglRectangle ToGegl(const host::PixelRect& r) { return GeglRectangle{r.left, r.top, r.width(), r.height()}; }

// Gives the babl name of a perceptual (primed, non-linear) integer format. Any depth other than 8
// gets the u16 name. ImageFromDrawable and NewGimpImage use these names for their conversions, and
// FilterFormatOf uses them for non-integer layers.
const char* PerceptualName(bool grey, bool alpha, int depth) {
  if (grey) return depth == 8 ? (alpha ? "Y'A u8" : "Y' u8") : (alpha ? "Y'A u16" : "Y' u16");
  return depth == 8 ? (alpha ? "R'G'B'A u8" : "R'G'B' u8") : (alpha ? "R'G'B'A u16" : "R'G'B' u16");
}

// Integer samples of `depth` bits, packed, to host samples and back.
void Widen(const std::vector<uint8_t>& packed, int depth, uint16_t* out, size_t count) {
  // Widen turns packed samples into host samples. At depth 8 each byte becomes one host sample in
  // 0..255. At depth 16 the packed bytes already are host samples in native order, so count * 2
  // bytes are copied. `packed` must hold at least count samples of that depth.
  if (depth == 8) {
    for (size_t i = 0; i < count; ++i) out[i] = packed[i];
  } else {
    std::memcpy(out, packed.data(), count * 2);
  }
}
// Narrow is the inverse of Widen. It resizes `packed` to exactly count samples of depth / 8 bytes,
// so the caller's vector needs no presizing.
void Narrow(const uint16_t* samples, int depth, std::vector<uint8_t>& packed, size_t count) {
  packed.resize(count * size_t(depth / 8));
  if (depth == 8) {
    // A host sample above 255 in an 8-bit run is clamped rather than wrapped: 300 becomes 255, not
    // 44.
    for (size_t i = 0; i < count; ++i) packed[i] = uint8_t(std::min<uint16_t>(samples[i], 255));
  } else {
    std::memcpy(packed.data(), samples, count * 2);
  }
}

// Accepts only a non-empty rectangle inside the layer, with exclusive right and bottom edges. For
// a 100×50 layer, {top 0, left 0, bottom 50, right 100} passes, while bottom 51 or top == bottom
// fails.
bool ValidRect(const host::PixelRect& r, int width, int height) {
  return r.top >= 0 && r.left >= 0 && r.bottom <= height && r.right <= width && r.top < r.bottom && r.left < r.right;
}

}  // namespace

// The type of component 0 decides the depth. For u8 and u16 layers the drawable's own babl format
// is used, so a linear integer layer reaches the host with its values unchanged. Any other
// component type gets 16-bit perceptual samples in the drawable's colour space, and GEGL converts
// on each get and set.
LayerFormat FilterFormatOf(gint32 drawable) {
  const Babl* own = gimp_drawable_get_format(drawable);
  LayerFormat f;
  f.alpha = gimp_drawable_has_alpha(drawable);
  f.colourChannels = gimp_drawable_is_gray(drawable) ? 1 : 3;
  const Babl* type = babl_format_get_type(own, 0);
  if (type == babl_type("u8") || type == babl_type("u16")) {
    f.format = own;
    f.depth = type == babl_type("u8") ? 8 : 16;
    return f;
  }
  // This is the path for every non-integer precision. 16 bits keeps more of a float layer's range
  // than 8 would.
  f.depth = 16;
  f.format = babl_format_with_space(PerceptualName(f.colourChannels == 1, f.alpha, 16), own);
  return f;
}

// Holds a reference to the drawable's buffer until the destructor. Alpha is announced to the host
// as one extra channel, so geometry_.channels() counts colour plus alpha.
DrawableSource::DrawableSource(gint32 drawable, const LayerFormat& format, double resolution)
    : buffer_(gimp_drawable_get_buffer(drawable)), format_(format) {
  geometry_.width = gimp_drawable_width(drawable);
  geometry_.height = gimp_drawable_height(drawable);
  geometry_.depth = format.depth;
  geometry_.mode = format.colourChannels == 1 ? host::ColorMode::Gray : host::ColorMode::RGB;
  if (format.alpha) geometry_.extraNames.push_back("Alpha 1");
  geometry_.resolution = resolution;
}

DrawableSource::~DrawableSource() {
  if (buffer_) g_object_unref(buffer_);
}

// Refuses a read when there is no buffer or the rectangle leaves the layer. Otherwise GEGL fetches
// the rectangle tightly packed in format_ (GEGL_AUTO_ROWSTRIDE), and Widen expands it into `out`.
// `out` must hold width × height × channels samples: with 4 channels, a 10×4 rectangle is 160
// samples, and 160 packed bytes at depth 8.
int DrawableSource::read(const host::PixelRect& rect, uint16_t* out, std::string& error) {
  if (!buffer_ || !ValidRect(rect, geometry_.width, geometry_.height)) {
    error = "the layer cannot be read there";
    return -1;
  }
  const size_t count = size_t(rect.width()) * size_t(rect.height()) * size_t(geometry_.channels());
  std::vector<uint8_t> packed(count * size_t(format_.depth / 8));
  const GeglRectangle r = ToGegl(rect);
  gegl_buffer_get(buffer_, &r, 1.0, format_.format, packed.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  Widen(packed, format_.depth, out, count);
  return 0;
}

// Keeps references to both the drawable's buffer, where the original alpha is read, and its shadow
// buffer, where the output goes. The tile height is at least 1, so the rounding in write never
// divides by zero.
ShadowSink::ShadowSink(gint32 drawable, const LayerFormat& format, const host::PixelRect& area)
    : drawable_(drawable),
      original_(gimp_drawable_get_buffer(drawable)),
      shadow_(gimp_drawable_get_shadow_buffer(drawable)),
      format_(format),
      area_(area),
      width_(gimp_drawable_width(drawable)),
      height_(gimp_drawable_height(drawable)),
      tileHeight_(std::max(1, int(gimp_tile_height()))) {}

ShadowSink::~ShadowSink() {
  if (original_) g_object_unref(original_);
  if (shadow_) g_object_unref(shadow_);
}

int ShadowSink::write(const host::PixelRect& rect, const uint16_t* samples, std::string& error) {
  if (!original_ || !shadow_ || !ValidRect(rect, width_, height_)) {
    error = "the layer cannot be written there";
    return -1;
  }
  // A rectangle continues the pending band only when the band has rows, the rectangle starts at
  // the band's bottom row and it covers the same columns. Any other rectangle first stores the
  // whole band, then starts an empty band at the rectangle's top row, so pending_ always holds
  // exactly the rows from pendingRect_.top to pendingRect_.bottom.
  const bool follows = pendingRect_.top < pendingRect_.bottom && rect.top == pendingRect_.bottom &&
                       rect.left == pendingRect_.left && rect.right == pendingRect_.right;
  if (!follows) {
    store(-1);
    pendingRect_ = host::PixelRect{rect.top, rect.left, rect.top, rect.right};
  }
  // The channel count is both the per-pixel stride of `samples` and of the packed rows kept in
  // pending_.
  const int channels = format_.colourChannels + (format_.alpha ? 1 : 0);
  const size_t pixels = size_t(rect.width()) * size_t(rect.height());
  std::vector<uint8_t> packed;
  if (!format_.alpha) {
    Narrow(samples, format_.depth, packed, pixels * size_t(channels));
  } else {
    // The drawable's own alpha goes back, whatever the module left there.
    const GeglRectangle r = ToGegl(rect);
    // The same rectangle is read from the untouched original in the same format. After widening,
    // only the first colourChannels samples of each pixel are overwritten with the module's, so
    // each pixel's remaining alpha sample is the drawable's own.
    std::vector<uint8_t> before(pixels * size_t(channels) * size_t(format_.depth / 8));
    gegl_buffer_get(original_, &r, 1.0, format_.format, before.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    std::vector<uint16_t> merged(pixels * size_t(channels));
    Widen(before, format_.depth, merged.data(), merged.size());
    for (size_t i = 0; i < pixels; ++i)
      std::memcpy(&merged[i * size_t(channels)], &samples[i * size_t(channels)],
                  size_t(format_.colourChannels) * sizeof(uint16_t));
    Narrow(merged.data(), format_.depth, packed, merged.size());
  }
  // Appending the rows and then moving the band's bottom keeps pending_ and pendingRect_
  // describing the same rows.
  pending_.insert(pending_.end(), packed.begin(), packed.end());
  pendingRect_.bottom = rect.bottom;
  // Stores up to the last whole row of tiles. With tiles 64 high and strips 32 high from row 0,
  // the strip 0–32 rounds to 0 and nothing is stored. The strip 32–64 rounds to 64, so rows 0–64
  // go out in one set. The strip reaching the layer's bottom stores everything left.
  store(pendingRect_.bottom == height_ ? -1 : pendingRect_.bottom / tileHeight_ * tileHeight_);
  return 0;
}

// At -1 all pending rows are stored. Nothing happens when `end` is not below the band's top, as
// with the all-zero band before the first write. The stored rows are dropped from the front of
// pending_, and the top moves down to `end`.
void ShadowSink::store(int end) {
  if (end < 0) end = pendingRect_.bottom;
  if (end <= pendingRect_.top) return;
  const GeglRectangle r{pendingRect_.left, pendingRect_.top, pendingRect_.width(), end - pendingRect_.top};
  gegl_buffer_set(shadow_, &r, 0, format_.format, pending_.data(), GEGL_AUTO_ROWSTRIDE);
  // Every pending row has the same length, and the band height here is at least end - top > 0. A
  // 100-pixel-wide RGB band at depth 16 gives 600 bytes per row.
  const size_t rowBytes = pending_.size() / size_t(pendingRect_.height());
  pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(size_t(r.height) * rowBytes));
  pendingRect_.top = end;
}

// Must follow the last write, or rows still pending never reach the shadow. Merging with TRUE
// records the change for undo. The update covers the area given at construction, not just the rows
// written.
int ShadowSink::finish(std::string& error) {
  if (!shadow_) {
    error = "the layer has no shadow buffer";
    return -1;
  }
  store(-1);
  gegl_buffer_flush(shadow_);
  gimp_drawable_merge_shadow(drawable_, TRUE);
  gimp_drawable_update(drawable_, area_.left, area_.top, area_.width(), area_.height());
  return 0;
}

// Depth is 8 for u8 and indexed layers and 16 for everything else, so GEGL narrows float layers to
// 16-bit perceptual samples. An indexed layer is read as perceptual RGB(A) u8 in babl's default
// space, and because it is not grey its mode is RGB.
int ImageFromDrawable(gint32 drawable, host::Image& image, std::string& error) {
  const Babl* own = gimp_drawable_get_format(drawable);
  const bool grey = gimp_drawable_is_gray(drawable);
  const bool alpha = gimp_drawable_has_alpha(drawable);
  const int depth = babl_format_get_type(own, 0) == babl_type("u8") || gimp_drawable_is_indexed(drawable) ? 8 : 16;
  image = host::Image{};
  image.width = gimp_drawable_width(drawable);
  image.height = gimp_drawable_height(drawable);
  image.depth = depth;
  image.mode = grey ? host::ColorMode::Gray : host::ColorMode::RGB;
  if (alpha) image.extraNames.push_back("Alpha 1");
  // Checked before allocate(), so an oversized layer ends with an error instead of a huge
  // allocation.
  if (host::CheckImageSize(uint64_t(image.width), uint64_t(image.height), uint64_t(image.channels()), error) != 0)
    return -1;
  image.allocate();
  const Babl* format = gimp_drawable_is_indexed(drawable) ? babl_format(PerceptualName(false, alpha, 8))
                                                          : babl_format_with_space(PerceptualName(grey, alpha, depth), own);
  GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
  // Reading one row at a time keeps the packed temporary to a single row, not a second copy of the
  // whole layer.
  std::vector<uint8_t> packed(size_t(image.width) * size_t(image.channels()) * size_t(depth / 8));
  const size_t rowSamples = size_t(image.width) * size_t(image.channels());
  for (int y = 0; y < image.height; ++y) {
    const GeglRectangle r{0, y, image.width, 1};
    gegl_buffer_get(buffer, &r, 1.0, format, packed.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    Widen(packed, depth, &image.samples[size_t(y) * rowSamples], rowSamples);
  }
  g_object_unref(buffer);
  // 72 is used when the resolution query fails. Only the horizontal resolution is carried over.
  double xres = 72, yres = 72;
  if (gimp_image_get_resolution(gimp_item_get_image(drawable), &xres, &yres)) image.resolution = xres;
  return 0;
}

namespace {

// CMYK (0 = no ink) to RGB by the plain complement rule, alpha kept.
std::vector<uint16_t> CmykToRgb(const host::Image& image, int channelsOut) {
  // Samples above max are clamped before the complement. Adding max / 2 rounds to nearest. At 8
  // bits with max 255, C = 128 and K = 128 give k = 127, so R = (127·127 + 127) / 255 = 63.
  const uint32_t max = image.maxValue();
  const size_t pixels = size_t(image.width) * size_t(image.height);
  const int in = image.channels();
  std::vector<uint16_t> out(pixels * size_t(channelsOut));
  for (size_t i = 0; i < pixels; ++i) {
    const uint16_t* p = &image.samples[i * size_t(in)];
    const uint32_t k = max - std::min<uint32_t>(p[3], max);
    for (int c = 0; c < 3; ++c)
      out[i * size_t(channelsOut) + size_t(c)] = uint16_t(((max - std::min<uint32_t>(p[c], max)) * k + max / 2) / max);
    // The fifth input sample, the first extra channel, is copied unchanged as alpha.
    if (channelsOut == 4) out[i * 4 + 3] = p[4];
  }
  return out;
}

// Lab (L 0..max, a and b offset by half the range) as CIE Lab floats.
std::vector<float> LabToFloat(const host::Image& image, int channelsOut) {
  // L becomes 0..100. The a and b channels are centred on mid and scaled to about -128..128: at 8
  // bits 0 maps to -128 and 255 to 127, and at 16 bits 65535 maps to about 127.996. Alpha becomes
  // 0..1.
  const float max = float(image.maxValue());
  const float scale = image.depth == 16 ? 256.0f : 1.0f, mid = image.depth == 16 ? 32768.0f : 128.0f;
  const size_t pixels = size_t(image.width) * size_t(image.height);
  const int in = image.channels();
  std::vector<float> out(pixels * size_t(channelsOut));
  for (size_t i = 0; i < pixels; ++i) {
    const uint16_t* p = &image.samples[i * size_t(in)];
    float* o = &out[i * size_t(channelsOut)];
    o[0] = float(p[0]) * 100.0f / max;
    o[1] = (float(p[1]) - mid) / scale;
    o[2] = (float(p[2]) - mid) / scale;
    if (channelsOut == 4) o[3] = float(p[3]) / max;
  }
  return out;
}

}  // namespace

// The sample count is checked against width × height × channels before any GIMP call, so the
// conversions below index only within `samples`. The new image uses gamma (perceptual) integer
// precision at the host's depth.
gint32 NewGimpImage(const host::Image& image, const std::string& filename, std::string& error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.samples.size() != size_t(image.width) * size_t(image.height) * size_t(image.channels())) {
    error = "the module gave an empty or inconsistent image";
    return -1;
  }
  const bool grey = image.mode == host::ColorMode::Gray;
  // Any extra channel makes the layer carry alpha. Only the first extra channel is used for it.
  const bool alpha = !image.extraNames.empty();
  const GimpPrecision precision = image.depth == 16 ? GIMP_PRECISION_U16_GAMMA : GIMP_PRECISION_U8_GAMMA;
  const gint32 gimage = gimp_image_new_with_precision(image.width, image.height, grey ? GIMP_GRAY : GIMP_RGB, precision);
  if (gimage < 0) {
    error = "GIMP could not make a new image";
    return -1;
  }
  const GimpImageType type =
      grey ? (alpha ? GIMP_GRAYA_IMAGE : GIMP_GRAY_IMAGE) : (alpha ? GIMP_RGBA_IMAGE : GIMP_RGB_IMAGE);
  const gint32 layer = gimp_layer_new(gimage, "Background", image.width, image.height, type, 100.0, GIMP_LAYER_MODE_NORMAL);
  // Parent -1 and position 0 put the single layer at the top of the image's root.
  gimp_image_insert_layer(gimage, layer, -1, 0);
  GeglBuffer* buffer = gimp_drawable_get_buffer(layer);
  const GeglRectangle whole{0, 0, image.width, image.height};
  const int channelsOut = (grey ? 1 : 3) + (alpha ? 1 : 0);
  const size_t pixels = size_t(image.width) * size_t(image.height);
  // Lab goes in as float CIE Lab, and GEGL converts it into the layer's RGB format. Every other
  // mode goes through Narrow as perceptual integers in babl's default space.
  if (image.mode == host::ColorMode::Lab) {
    const std::vector<float> lab = LabToFloat(image, channelsOut);
    gegl_buffer_set(buffer, &whole, 0, babl_format(alpha ? "CIE Lab alpha float" : "CIE Lab float"), lab.data(),
                    GEGL_AUTO_ROWSTRIDE);
  } else {
    std::vector<uint16_t> samples;
    if (image.mode == host::ColorMode::CMYK) {
      samples = CmykToRgb(image, channelsOut);
    } else {
      // Colour and the first extra channel; further extra channels are left out.
      samples.resize(pixels * size_t(channelsOut));
      const int in = image.channels();
      for (size_t i = 0; i < pixels; ++i)
        std::memcpy(&samples[i * size_t(channelsOut)], &image.samples[i * size_t(in)], size_t(channelsOut) * 2);
    }
    std::vector<uint8_t> packed;
    Narrow(samples.data(), image.depth, packed, samples.size());
    gegl_buffer_set(buffer, &whole, 0, babl_format(PerceptualName(grey, alpha, image.depth)), packed.data(),
                    GEGL_AUTO_ROWSTRIDE);
  }
  // The buffer is flushed before its reference is dropped and the image id is returned.
  gegl_buffer_flush(buffer);
  g_object_unref(buffer);
  // The resolution is applied to both axes, and only when it is positive; otherwise GIMP's default
  // stays.
  if (image.resolution > 0) gimp_image_set_resolution(gimage, image.resolution, image.resolution);
  gimp_image_set_filename(gimage, filename.c_str());
  return gimage;
}

}  // namespace bridge
