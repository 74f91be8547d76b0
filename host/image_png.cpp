// PNG through libpng: grey and RGB, with or without alpha, 8 and 16 bits.
// Palette and low-bit grey files are expanded to 8 bits. libpng reports
// errors by longjmp, so all state lives in a heap block reached through one
// pointer that stays unchanged across setjmp.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "host/image_codecs.h"

namespace host {
namespace {

struct PngState {
  jmp_buf jump;
  char message[256] = "";
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
};

void PngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message ? message : "libpng error");
  longjmp(state->jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Runs between setjmp and the end of reading; returns false on a size refusal.
bool PngReadBody(PngState* s, FILE* file, Image& image, std::string& error) {
  png_init_io(s->png, file);
  // Any side up to the format's own limit: the pixel count is what is
  // limited, below, before libpng sizes a row buffer.
  png_set_user_limits(s->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_read_info(s->png, s->info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0;
  png_get_IHDR(s->png, s->info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
  const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(s->png, s->info, PNG_INFO_tRNS);
  const int channelsAfter = ((colorType & PNG_COLOR_MASK_COLOR) ? 3 : 1) + (alpha ? 1 : 0);
  if (CheckImageSize(width, height, uint64_t(channelsAfter), error) != 0) return false;
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s->png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(s->png);
  if (png_get_valid(s->png, s->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(s->png);
  if (bitDepth == 16) png_set_swap(s->png);
  png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  int channels = png_get_channels(s->png, s->info);
  int depth = png_get_bit_depth(s->png, s->info);
  if (CheckImageSize(width, height, uint64_t(channels), error) != 0) return false;
  size_t rowBytes = png_get_rowbytes(s->png, s->info);
  s->pixels.resize(rowBytes * height);
  s->rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) s->rows[y] = s->pixels.data() + y * rowBytes;
  png_read_image(s->png, s->rows.data());
  png_read_end(s->png, nullptr);

  image.width = int(width);
  image.height = int(height);
  image.depth = depth == 16 ? 16 : 8;
  image.mode = channels <= 2 ? ColorMode::Gray : ColorMode::RGB;
  image.extraNames.clear();
  if (channels == 2 || channels == 4) image.extraNames.push_back("Alpha 1");
  png_uint_32 xRes = 0, yRes = 0;
  int unit = 0;
  if (png_get_pHYs(s->png, s->info, &xRes, &yRes, &unit) && unit == PNG_RESOLUTION_METER && xRes > 0)
    image.resolution = xRes * 0.0254;
  image.allocate();
  size_t perRow = size_t(width) * channels;
  for (png_uint_32 y = 0; y < height; ++y) {
    uint16_t* out = image.samples.data() + y * perRow;
    if (image.depth == 16) {
      const uint16_t* in = reinterpret_cast<const uint16_t*>(s->rows[y]);
      std::memcpy(out, in, perRow * 2);
    } else {
      const uint8_t* in = s->rows[y];
      for (size_t i = 0; i < perRow; ++i) out[i] = in[i];
    }
  }
  return true;
}

}  // namespace

int ReadPng(FILE* file, Image& image, std::string& error) {
  auto state = std::make_unique<PngState>();
  PngState* s = state.get();
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, PngError, PngWarning);
  if (s->png) s->info = png_create_info_struct(s->png);
  if (!s->png || !s->info) {
    png_destroy_read_struct(&s->png, &s->info, nullptr);
    error = "out of memory";
    return -1;
  }
  if (setjmp(s->jump)) {
    png_destroy_read_struct(&s->png, &s->info, nullptr);
    error = std::string("damaged PNG (") + s->message + ")";
    return -1;
  }
  bool ok = PngReadBody(s, file, image, error);
  png_destroy_read_struct(&s->png, &s->info, nullptr);
  return ok ? 0 : -1;
}

int WritePng(FILE* file, const Image& image, int level, std::string& error) {
  const int channels = image.channels();
  int colorType = image.mode == ColorMode::Gray
                      ? (channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                      : (channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
  auto state = std::make_unique<PngState>();
  PngState* s = state.get();
  const size_t perRow = size_t(image.width) * channels;
  // One row at a time: a whole-image copy in file layout would double the memory.
  s->pixels.resize(perRow * (image.depth == 16 ? 2 : 1));
  s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, s, PngError, PngWarning);
  if (s->png) s->info = png_create_info_struct(s->png);
  if (!s->png || !s->info) {
    png_destroy_write_struct(&s->png, &s->info);
    error = "out of memory";
    return -1;
  }
  if (setjmp(s->jump)) {
    png_destroy_write_struct(&s->png, &s->info);
    error = std::string("PNG write failed (") + s->message + ")";
    return -1;
  }
  png_init_io(s->png, file);
  if (level >= 0) png_set_compression_level(s->png, level);
  png_set_IHDR(s->png, s->info, png_uint_32(image.width), png_uint_32(image.height), image.depth,
               colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.resolution > 0) {
    auto ppm = png_uint_32(image.resolution / 0.0254 + 0.5);
    png_set_pHYs(s->png, s->info, ppm, ppm, PNG_RESOLUTION_METER);
  }
  png_write_info(s->png, s->info);
  uint8_t* row = s->pixels.data();
  for (int y = 0; y < image.height; ++y) {
    const uint16_t* in = image.samples.data() + size_t(y) * perRow;
    if (image.depth == 16) {
      for (size_t i = 0; i < perRow; ++i) {
        row[2 * i] = uint8_t(in[i] >> 8);  // PNG is big-endian
        row[2 * i + 1] = uint8_t(in[i]);
      }
    } else {
      for (size_t i = 0; i < perRow; ++i) row[i] = uint8_t(in[i]);
    }
    png_write_row(s->png, row);
  }
  png_write_end(s->png, nullptr);
  png_destroy_write_struct(&s->png, &s->info);
  return 0;
}

}  // namespace host
