// JPEG through libjpeg: grey, RGB and CMYK at 8 bits. CMYK is written the
// way common editors do (inverted, with the Adobe marker), and read back
// inverted whenever the file carries that marker. libjpeg's default error
// handler exits the process, so errors come back here by longjmp; the state
// lives in a heap block reached through one unchanging pointer.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <memory>
#include <vector>

#include "host/image_codecs.h"

namespace host {
namespace {

struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
};

void JpegErrorExit(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, err->message);
  longjmp(err->jump, 1);
}

// Warnings are quiet, except running out of data: libjpeg would pad the
// image with grey and call it a success, but a cut file is damaged.
void JpegMessage(j_common_ptr info, int level) {
  if (level == -1 && info->err->msg_code == JWRN_JPEG_EOF) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    std::snprintf(err->message, sizeof err->message, "the file ends early");
    longjmp(err->jump, 1);
  }
}

struct JpegReadState {
  JpegError error;
  jpeg_decompress_struct info;
  std::vector<uint8_t> row;
};

struct JpegWriteState {
  JpegError error;
  jpeg_compress_struct info;
  std::vector<uint8_t> row;
};

bool JpegReadBody(JpegReadState* s, FILE* file, Image& image, std::string& error) {
  jpeg_stdio_src(&s->info, file);
  jpeg_read_header(&s->info, TRUE);
  switch (s->info.jpeg_color_space) {
    case JCS_GRAYSCALE: s->info.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: s->info.out_color_space = JCS_CMYK; break;
    default: s->info.out_color_space = JCS_RGB; break;
  }
  // Checked on the declared size: a progressive file is decoded in full by
  // jpeg_start_decompress, into a buffer of that size.
  const int declared = s->info.out_color_space == JCS_GRAYSCALE ? 1 : s->info.out_color_space == JCS_CMYK ? 4 : 3;
  if (CheckImageSize(s->info.image_width, s->info.image_height, uint64_t(declared), error) != 0) return false;
  jpeg_start_decompress(&s->info);
  const int channels = s->info.output_components;
  image.width = int(s->info.output_width);
  image.height = int(s->info.output_height);
  image.depth = 8;
  image.mode = channels == 1 ? ColorMode::Gray : channels == 4 ? ColorMode::CMYK : ColorMode::RGB;
  image.extraNames.clear();
  if (s->info.density_unit == 1 && s->info.X_density > 0) image.resolution = s->info.X_density;
  if (s->info.density_unit == 2 && s->info.X_density > 0) image.resolution = s->info.X_density * 2.54;
  image.allocate();
  const bool inverted = image.mode == ColorMode::CMYK && s->info.saw_Adobe_marker;
  s->row.resize(size_t(image.width) * channels);
  while (s->info.output_scanline < s->info.output_height) {
    JSAMPROW rows[1] = {s->row.data()};
    size_t y = s->info.output_scanline;
    jpeg_read_scanlines(&s->info, rows, 1);
    uint16_t* out = image.samples.data() + y * s->row.size();
    for (size_t i = 0; i < s->row.size(); ++i) out[i] = inverted ? 255 - s->row[i] : s->row[i];
  }
  jpeg_finish_decompress(&s->info);
  return true;
}

}  // namespace

int ReadJpeg(FILE* file, Image& image, std::string& error) {
  auto state = std::make_unique<JpegReadState>();
  JpegReadState* s = state.get();
  s->info.err = jpeg_std_error(&s->error.manager);
  s->error.manager.error_exit = JpegErrorExit;
  s->error.manager.emit_message = JpegMessage;
  if (setjmp(s->error.jump)) {
    jpeg_destroy_decompress(&s->info);
    error = std::string("damaged JPEG (") + s->error.message + ")";
    return -1;
  }
  jpeg_create_decompress(&s->info);
  bool ok = JpegReadBody(s, file, image, error);
  jpeg_destroy_decompress(&s->info);
  return ok ? 0 : -1;
}

int WriteJpeg(FILE* file, const Image& image, int quality, std::string& error) {
  auto state = std::make_unique<JpegWriteState>();
  JpegWriteState* s = state.get();
  const int channels = image.channels();
  s->row.resize(size_t(image.width) * channels);
  s->info.err = jpeg_std_error(&s->error.manager);
  s->error.manager.error_exit = JpegErrorExit;
  s->error.manager.emit_message = JpegMessage;
  if (setjmp(s->error.jump)) {
    jpeg_destroy_compress(&s->info);
    error = std::string("JPEG write failed (") + s->error.message + ")";
    return -1;
  }
  jpeg_create_compress(&s->info);
  jpeg_stdio_dest(&s->info, file);
  s->info.image_width = JDIMENSION(image.width);
  s->info.image_height = JDIMENSION(image.height);
  s->info.input_components = channels;
  s->info.in_color_space = image.mode == ColorMode::Gray ? JCS_GRAYSCALE
                           : image.mode == ColorMode::CMYK ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&s->info);
  jpeg_set_quality(&s->info, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  s->info.density_unit = 1;
  s->info.X_density = s->info.Y_density = UINT16(image.resolution > 0 && image.resolution < 65535 ? image.resolution + 0.5 : 72);
  jpeg_start_compress(&s->info, TRUE);
  const bool invert = image.mode == ColorMode::CMYK;  // the Adobe marker is written for CMYK
  while (s->info.next_scanline < s->info.image_height) {
    const uint16_t* in = image.samples.data() + size_t(s->info.next_scanline) * s->row.size();
    for (size_t i = 0; i < s->row.size(); ++i) s->row[i] = uint8_t(invert ? 255 - in[i] : in[i]);
    JSAMPROW rows[1] = {s->row.data()};
    jpeg_write_scanlines(&s->info, rows, 1);
  }
  jpeg_finish_compress(&s->info);
  jpeg_destroy_compress(&s->info);
  return 0;
}

}  // namespace host
