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
#include <cstring>
#include <memory>
#include <vector>

#include "host/image_codecs.h"
#include "host/spilled_rows.h"
#include "platform/sys/regular_file.h"

namespace host {
namespace {

// The libjpeg manager must stay the first member: libjpeg hands back only the jpeg_error_mgr
// pointer, and the handlers below cast it to the whole JpegError to reach the jump buffer and the
// message.
struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
};

// Replaces libjpeg's exiting error_exit. It formats the pending message into the block, then jumps
// to whichever setjmp was armed last on this state, so every entry point must arm its own before
// it calls libjpeg.
void JpegErrorExit(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, err->message);
  longjmp(err->jump, 1);
}

// Warnings are quiet, except running out of data: libjpeg would pad the
// image with grey and call it a success, but a cut file is damaged.
void JpegMessage(j_common_ptr info, int level) {
  // Level -1 marks a warning. Trace levels 0 and up are dropped, along with every other warning.
  if (level == -1 && info->err->msg_code == JWRN_JPEG_EOF) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    std::snprintf(err->message, sizeof err->message, "the file ends early");
    longjmp(err->jump, 1);
  }
}

// Decoder state plus one scanline buffer, sized to width times output components.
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

// Runs after the caller's setjmp, so libjpeg failures jump out of it. It returns false only when
// CheckImageSize refuses, and error is already set then.
bool JpegReadBody(JpegReadState* s, FILE* file, Image& image, std::string& error) {
  jpeg_stdio_src(&s->info, file);
  jpeg_read_header(&s->info, TRUE);
  // Output is forced to one of three layouts: grey stays grey, CMYK and YCCK decode as CMYK, and
  // anything else, such as YCbCr, is converted to RGB.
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
  // Density unit 1 is dots per inch and unit 2 is dots per centimetre, so 118 per cm becomes
  // 299.72 dpi. With unit 0 or a zero density the image keeps whatever resolution it already had.
  if (s->info.density_unit == 1 && s->info.X_density > 0) image.resolution = s->info.X_density;
  if (s->info.density_unit == 2 && s->info.X_density > 0) image.resolution = s->info.X_density * 2.54;
  image.allocate();
  // Inversion is decided per file. CMYK with the Adobe marker is stored inverted, so a stored 0
  // reads back as 255. CMYK without the marker is taken as it is.
  const bool inverted = image.mode == ColorMode::CMYK && s->info.saw_Adobe_marker;
  s->row.resize(size_t(image.width) * channels);
  while (s->info.output_scanline < s->info.output_height) {
    JSAMPROW rows[1] = {s->row.data()};
    // The scanline is taken before the call, because jpeg_read_scanlines advances it. The row
    // lands at y times samples per row.
    size_t y = s->info.output_scanline;
    jpeg_read_scanlines(&s->info, rows, 1);
    uint16_t* out = image.samples.data() + y * s->row.size();
    for (size_t i = 0; i < s->row.size(); ++i) out[i] = inverted ? 255 - s->row[i] : s->row[i];
  }
  jpeg_finish_decompress(&s->info);
  return true;
}

}  // namespace

// Returns 0 on success and -1 with error set otherwise. The setjmp is armed before
// jpeg_create_decompress, so any libjpeg failure from creation onward lands here and the decoder
// is destroyed once.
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

namespace {

// Rows of a JPEG file: the header now, the samples decoded once into a
// spill file when the first row is asked for.
class JpegRows : public SpilledRows {
 public:
  // Releases whatever decode has not already released. Decode clears s_ and file_ once it is done,
  // so after a full decode this does nothing.
  ~JpegRows() override {
    if (s_) jpeg_destroy_decompress(&s_->info);
    if (file_) std::fclose(file_);
  }
  int open(const std::string& path, std::string& error);

 private:
  int decode(std::string& error) override;
  void widen(const uint8_t* row, uint16_t* out) const override;

  // Stays open from open until decode finishes and is owned here.
  FILE* file_ = nullptr;
  std::unique_ptr<JpegReadState> s_;
  // Set by open from the colour space and the Adobe marker; widen applies it to each sample.
  bool inverted_ = false;
};

// Reads only the header and leaves the decoder positioned for decode. On any failure the
// half-built state is left for the destructor to release.
int JpegRows::open(const std::string& path, std::string& error) {
  int refused = kSysFileRegular;
  std::string refusal;
  file_ = SysFopenRegularFile(path.c_str(), "rb", &refused, &refusal);
  if (!file_) {
    error = refusal;
    return -1;
  }
  s_ = std::make_unique<JpegReadState>();
  JpegReadState* s = s_.get();
  s->info.err = jpeg_std_error(&s->error.manager);
  s->error.manager.error_exit = JpegErrorExit;
  s->error.manager.emit_message = JpegMessage;
  // This jump buffer serves only the header reading below. Decode arms its own, because this frame
  // will have returned by then.
  if (setjmp(s->error.jump)) {
    error = std::string("damaged JPEG (") + s->error.message + ")";
    return -1;
  }
  jpeg_create_decompress(&s->info);
  jpeg_stdio_src(&s->info, file_);
  jpeg_read_header(&s->info, TRUE);
  switch (s->info.jpeg_color_space) {
    case JCS_GRAYSCALE: s->info.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: s->info.out_color_space = JCS_CMYK; break;
    default: s->info.out_color_space = JCS_RGB; break;
  }
  const int channels = s->info.out_color_space == JCS_GRAYSCALE ? 1 : s->info.out_color_space == JCS_CMYK ? 4 : 3;
  // Uses the same channel count and the same size limit as the whole-image reader.
  if (CheckImageSize(s->info.image_width, s->info.image_height, uint64_t(channels), error) != 0) return -1;
  // Without scaling the output has the declared size.
  geometry_.width = int(s->info.image_width);
  geometry_.height = int(s->info.image_height);
  geometry_.depth = 8;
  geometry_.mode = channels == 1 ? ColorMode::Gray : channels == 4 ? ColorMode::CMYK : ColorMode::RGB;
  if (s->info.density_unit == 1 && s->info.X_density > 0) geometry_.resolution = s->info.X_density;
  if (s->info.density_unit == 2 && s->info.X_density > 0) geometry_.resolution = s->info.X_density * 2.54;
  inverted_ = geometry_.mode == ColorMode::CMYK && s->info.saw_Adobe_marker;
  return 0;
}

// Decodes every scanline into the spill file at offset y times rowBytes. It then frees the decoder
// and the file, because the spill now holds all the samples.
int JpegRows::decode(std::string& error) {
  JpegReadState* s = s_.get();
  if (spill_.open(error) != 0) return -1;
  if (setjmp(s->error.jump)) {
    error = std::string("damaged JPEG (") + s->error.message + ")";
    return -1;
  }
  jpeg_start_decompress(&s->info);
  const size_t rowBytes = size_t(geometry_.width) * size_t(geometry_.channels());
  // The spill layout comes from the header sizes that open reported. If start_decompress reports
  // another size or component count, the rows would not line up, so the file is refused.
  if (int(s->info.output_width) != geometry_.width || int(s->info.output_height) != geometry_.height ||
      size_t(s->info.output_components) != size_t(geometry_.channels())) {
    error = "damaged JPEG (its size changed while decoding)";
    return -1;
  }
  s->row.resize(rowBytes);
  while (s->info.output_scanline < s->info.output_height) {
    JSAMPROW rows[1] = {s->row.data()};
    const uint64_t y = s->info.output_scanline;
    jpeg_read_scanlines(&s->info, rows, 1);
    if (spill_.write(y * rowBytes, s->row.data(), rowBytes, error) != 0) return -1;
  }
  jpeg_finish_decompress(&s->info);
  jpeg_destroy_decompress(&s->info);
  s_.reset();
  std::fclose(file_);
  file_ = nullptr;
  // rowBytes_ is set only here, after every row is in the spill.
  rowBytes_ = rowBytes;
  return 0;
}

void JpegRows::widen(const uint8_t* row, uint16_t* out) const {
  // Each byte becomes one 16-bit sample with the same value, 0 to 255. For inverted CMYK a stored
  // 40 becomes 215.
  for (size_t i = 0; i < rowBytes_; ++i) out[i] = inverted_ ? uint16_t(255 - row[i]) : row[i];
}

class JpegRowWriter : public RowWriter {
 public:
  // Releases the state only when finish was not reached, since finish resets s_.
  ~JpegRowWriter() override {
    if (s_) jpeg_destroy_compress(&s_->info);
  }
  int start(FILE* file, const ImageGeometry& g, int quality, std::string& error);
  int writeRow(const uint16_t* in, std::string& error) override;
  int finish(std::string& error) override;

 private:
  std::unique_ptr<JpegWriteState> s_;
  bool invert_ = false;
};

// Prepares the compressor and writes the file header. Each row then goes through writeRow, top to
// bottom, and finish ends the file.
int JpegRowWriter::start(FILE* file, const ImageGeometry& g, int quality, std::string& error) {
  s_ = std::make_unique<JpegWriteState>();
  JpegWriteState* s = s_.get();
  const int channels = g.channels();
  s->row.resize(size_t(g.width) * size_t(channels));
  s->info.err = jpeg_std_error(&s->error.manager);
  s->error.manager.error_exit = JpegErrorExit;
  s->error.manager.emit_message = JpegMessage;
  if (setjmp(s->error.jump)) {
    error = std::string("JPEG write failed (") + s->error.message + ")";
    return -1;
  }
  jpeg_create_compress(&s->info);
  jpeg_stdio_dest(&s->info, file);
  s->info.image_width = JDIMENSION(g.width);
  s->info.image_height = JDIMENSION(g.height);
  s->info.input_components = channels;
  s->info.in_color_space = g.mode == ColorMode::Gray ? JCS_GRAYSCALE : g.mode == ColorMode::CMYK ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&s->info);
  // Quality is clamped to 1 through 100: 0 becomes 1 and 150 becomes 100.
  jpeg_set_quality(&s->info, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  s->info.density_unit = 1;
  // Resolution is rounded to whole dots per inch, so 299.6 gives 300. Zero, negative values, and
  // 65535 or more are written as 72.
  s->info.X_density = s->info.Y_density =
      UINT16(g.resolution > 0 && g.resolution < 65535 ? g.resolution + 0.5 : 72);
  jpeg_start_compress(&s->info, TRUE);
  invert_ = g.mode == ColorMode::CMYK;  // the Adobe marker is written for CMYK
  return 0;
}

// Rearms the jump buffer for this call. It then narrows each sample to a byte, inverting CMYK to
// match the Adobe marker the library writes.
int JpegRowWriter::writeRow(const uint16_t* in, std::string& error) {
  JpegWriteState* s = s_.get();
  if (setjmp(s->error.jump)) {
    error = std::string("JPEG write failed (") + s->error.message + ")";
    return -1;
  }
  for (size_t i = 0; i < s->row.size(); ++i) s->row[i] = uint8_t(invert_ ? 255 - in[i] : in[i]);
  JSAMPROW rows[1] = {s->row.data()};
  jpeg_write_scanlines(&s->info, rows, 1);
  return 0;
}

// After success the state is freed, so the destructor has nothing left to release.
int JpegRowWriter::finish(std::string& error) {
  JpegWriteState* s = s_.get();
  if (setjmp(s->error.jump)) {
    error = std::string("JPEG write failed (") + s->error.message + ")";
    return -1;
  }
  jpeg_finish_compress(&s->info);
  jpeg_destroy_compress(&s->info);
  s_.reset();
  return 0;
}

}  // namespace

// The reader is handed over only after open succeeds. On failure the JpegRows destructor closes
// the file.
int OpenJpegRows(const std::string& path, std::unique_ptr<RowReader>& reader, std::string& error) {
  auto rows = std::make_unique<JpegRows>();
  if (rows->open(path, error) != 0) return -1;
  reader = std::move(rows);
  return 0;
}

int StartJpegRows(FILE* file, const ImageGeometry& g, int quality, std::unique_ptr<RowWriter>& writer,
                  std::string& error) {
  auto rows = std::make_unique<JpegRowWriter>();
  if (rows->start(file, g, quality, error) != 0) return -1;
  writer = std::move(rows);
  return 0;
}

// Streams a whole in-memory image through the row writer, using the image's own geometry.
int WriteJpeg(FILE* file, const Image& image, int quality, std::string& error) {
  std::unique_ptr<RowWriter> rows;
  if (StartJpegRows(file, GeometryOf(image), quality, rows, error) != 0) return -1;
  return WriteAllRows(*rows, image, error);
}

}  // namespace host
