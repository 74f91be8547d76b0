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
#include "host/spilled_rows.h"
#include "platform/sys/regular_file.h"

namespace host {
namespace {

// Shared by reading and writing. The error callbacks find it through libpng's error pointer.
// Pixels and rows hold either the whole decoded image or one output row.
struct PngState {
  jmp_buf jump;
  char message[256] = "";
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
};

// Copies the message into the fixed buffer, cut to 255 characters, then jumps to the setjmp armed
// last on this state.
void PngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message ? message : "libpng error");
  longjmp(state->jump, 1);
}

// Warnings are dropped, so only errors end a read or a write.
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
  // A tRNS chunk is counted as alpha here, because png_set_tRNS_to_alpha below will add that
  // channel.
  const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(s->png, s->info, PNG_INFO_tRNS);
  // Gives the channel count expected after the transforms. A palette type carries the colour bit,
  // so a palette file with tRNS counts as 3 plus 1, four channels. This is checked before any
  // buffer exists.
  const int channelsAfter = ((colorType & PNG_COLOR_MASK_COLOR) ? 3 : 1) + (alpha ? 1 : 0);
  if (CheckImageSize(width, height, uint64_t(channelsAfter), error) != 0) return false;
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s->png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(s->png);
  if (png_get_valid(s->png, s->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(s->png);
  // Sixteen-bit samples arrive big-endian. The swap puts the low byte first, and the memcpy below
  // copies them unchanged into the 16-bit samples.
  if (bitDepth == 16) png_set_swap(s->png);
  // Lets png_read_image deinterlace, so each row pointer ends up holding a complete row.
  png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  int channels = png_get_channels(s->png, s->info);
  int depth = png_get_bit_depth(s->png, s->info);
  // Checked again on what libpng reports after the transforms, since that count sizes the buffers
  // below.
  if (CheckImageSize(width, height, uint64_t(channels), error) != 0) return false;
  size_t rowBytes = png_get_rowbytes(s->png, s->info);
  // The whole image is decoded here at file depth before being widened into the Image, so both
  // copies exist at once.
  s->pixels.resize(rowBytes * height);
  s->rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) s->rows[y] = s->pixels.data() + y * rowBytes;
  png_read_image(s->png, s->rows.data());
  png_read_end(s->png, nullptr);

  image.width = int(width);
  image.height = int(height);
  image.depth = depth == 16 ? 16 : 8;
  // One or two channels mean grey, three or four mean RGB. An even count means the last channel is
  // alpha, named as the first extra channel.
  image.mode = channels <= 2 ? ColorMode::Gray : ColorMode::RGB;
  image.extraNames.clear();
  if (channels == 2 || channels == 4) image.extraNames.push_back("Alpha 1");
  png_uint_32 xRes = 0, yRes = 0;
  int unit = 0;
  // pHYs is in pixels per metre, so 11811 gives about 300 dpi. Other units or a missing chunk
  // leave the resolution unchanged.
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

// Returns 0, or -1 with error set. The state block is allocated before setjmp and reached only
// through s, whose value does not change after setjmp, so it stays usable after a jump.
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

namespace {

// Rows of a PNG file: the header now, the samples decoded once, in full,
// into a spill file the first time a row is asked for (interlaced files
// take several passes over every row, which the spill file holds too).
class PngRows : public SpilledRows {
 public:
  ~PngRows() override {
    if (s_) png_destroy_read_struct(&s_->png, &s_->info, nullptr);
    if (file_) std::fclose(file_);
  }
  int open(const std::string& path, std::string& error);

 private:
  int decode(std::string& error) override;
  void widen(const uint8_t* row, uint16_t* out) const override;

  FILE* file_ = nullptr;
  std::unique_ptr<PngState> s_;
  // Holds 7 for an Adam7 file and 1 otherwise, as returned by png_set_interlace_handling. Decode
  // reads every row once per pass.
  int passes_ = 1;
  // One file-layout row of rowBytes_ bytes, reused for each png_read_row.
  std::vector<uint8_t> row_;
};

// Reads the header and sets up the same transforms as PngReadBody, so geometry_ matches what
// decode will write. On errors, cleanup is left to the destructor.
int PngRows::open(const std::string& path, std::string& error) {
  int refused = kSysFileRegular;
  std::string refusal;
  file_ = SysFopenRegularFile(path.c_str(), "rb", &refused, &refusal);
  if (!file_) {
    error = refusal;
    return -1;
  }
  s_ = std::make_unique<PngState>();
  PngState* s = s_.get();
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, PngError, PngWarning);
  if (s->png) s->info = png_create_info_struct(s->png);
  if (!s->png || !s->info) {
    error = "out of memory";
    return -1;
  }
  // Covers only this header read. Decode arms its own, since this frame will have returned by
  // then.
  if (setjmp(s->jump)) {
    error = std::string("damaged PNG (") + s->message + ")";
    return -1;
  }
  png_init_io(s->png, file_);
  png_set_user_limits(s->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_read_info(s->png, s->info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0;
  png_get_IHDR(s->png, s->info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
  const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(s->png, s->info, PNG_INFO_tRNS);
  const int channelsAfter = ((colorType & PNG_COLOR_MASK_COLOR) ? 3 : 1) + (alpha ? 1 : 0);
  if (CheckImageSize(width, height, uint64_t(channelsAfter), error) != 0) return -1;
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s->png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(s->png);
  if (png_get_valid(s->png, s->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(s->png);
  if (bitDepth == 16) png_set_swap(s->png);
  passes_ = png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  const int channels = png_get_channels(s->png, s->info);
  const int depth = png_get_bit_depth(s->png, s->info);
  if (CheckImageSize(width, height, uint64_t(channels), error) != 0) return -1;
  rowBytes_ = png_get_rowbytes(s->png, s->info);
  geometry_.width = int(width);
  geometry_.height = int(height);
  geometry_.depth = depth == 16 ? 16 : 8;
  geometry_.mode = channels <= 2 ? ColorMode::Gray : ColorMode::RGB;
  if (channels == 2 || channels == 4) geometry_.extraNames.push_back("Alpha 1");
  png_uint_32 xRes = 0, yRes = 0;
  int unit = 0;
  if (png_get_pHYs(s->png, s->info, &xRes, &yRes, &unit) && unit == PNG_RESOLUTION_METER && xRes > 0)
    geometry_.resolution = xRes * 0.0254;
  // The spill and widen assume rows packed as width times channels times bytes per sample. For
  // width 10 with 4 channels at 16 bits that is 80 bytes, so a shorter libpng row is refused.
  if (rowBytes_ < size_t(width) * size_t(channels) * size_t(geometry_.depth / 8)) {
    error = "damaged PNG (row size)";
    return -1;
  }
  return 0;
}

// Spill offsets are y times rowBytes_. On the first pass each row is written fresh. On later
// passes the stored row is read back first, so png_read_row fills in only that pass's pixels.
int PngRows::decode(std::string& error) {
  PngState* s = s_.get();
  if (spill_.open(error) != 0) return -1;
  // Zeroed so the first pass starts from a known row.
  row_.assign(rowBytes_, 0);
  const int height = geometry_.height;
  if (setjmp(s->jump)) {
    error = std::string("damaged PNG (") + s->message + ")";
    return -1;
  }
  for (int pass = 0; pass < passes_; ++pass)
    for (int y = 0; y < height; ++y) {
      // Later passes of an interlaced file fill in the rows the earlier left.
      if (pass > 0 && spill_.read(uint64_t(y) * rowBytes_, row_.data(), rowBytes_, error) != 0) return -1;
      png_read_row(s->png, row_.data(), nullptr);
      if (spill_.write(uint64_t(y) * rowBytes_, row_.data(), rowBytes_, error) != 0) return -1;
    }
  png_read_end(s->png, nullptr);
  // Decoding is over and the spill holds every row, so the decoder and the file are released now
  // rather than in the destructor.
  png_destroy_read_struct(&s->png, &s->info, nullptr);
  s_.reset();
  std::fclose(file_);
  file_ = nullptr;
  return 0;
}

void PngRows::widen(const uint8_t* row, uint16_t* out) const {
  const size_t n = size_t(geometry_.width) * size_t(geometry_.channels());
  // 16-bit rows are already low byte first from png_set_swap and are copied as they are. 8-bit
  // samples are widened one by one, keeping their value.
  if (geometry_.depth == 16)
    std::memcpy(out, row, n * 2);
  else
    for (size_t i = 0; i < n; ++i) out[i] = row[i];
}

class PngRowWriter : public RowWriter {
 public:
  ~PngRowWriter() override {
    if (s_) png_destroy_write_struct(&s_->png, &s_->info);
  }
  int start(FILE* file, const ImageGeometry& g, int level, std::string& error);
  int writeRow(const uint16_t* in, std::string& error) override;
  int finish(std::string& error) override;

 private:
  // Created together with the writer, so start can always use it; start then fills in png and
  // info.
  std::unique_ptr<PngState> s_ = std::make_unique<PngState>();
  size_t perRow_ = 0;
  int depth_ = 8;
};

// Writes the PNG header with no interlacing. writeRow must then be called once per row, top to
// bottom, before finish.
int PngRowWriter::start(FILE* file, const ImageGeometry& g, int level, std::string& error) {
  const int channels = g.channels();
  int colorType = g.mode == ColorMode::Gray ? (channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                            : (channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
  PngState* s = s_.get();
  perRow_ = size_t(g.width) * size_t(channels);
  depth_ = g.depth;
  // One row at a time: a whole-image copy in file layout would double the memory.
  s->pixels.resize(perRow_ * (g.depth == 16 ? 2 : 1));
  s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, s, PngError, PngWarning);
  if (s->png) s->info = png_create_info_struct(s->png);
  if (!s->png || !s->info) {
    error = "out of memory";
    return -1;
  }
  if (setjmp(s->jump)) {
    error = std::string("PNG write failed (") + s->message + ")";
    return -1;
  }
  png_init_io(s->png, file);
  // A negative level leaves libpng's default compression.
  if (level >= 0) png_set_compression_level(s->png, level);
  png_set_IHDR(s->png, s->info, png_uint_32(g.width), png_uint_32(g.height), g.depth, colorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (g.resolution > 0) {
    // Converts dots per inch to pixels per metre, rounded: 300 dpi gives 11811.02, plus 0.5,
    // stored as 11811.
    auto ppm = png_uint_32(g.resolution / 0.0254 + 0.5);
    png_set_pHYs(s->png, s->info, ppm, ppm, PNG_RESOLUTION_METER);
  }
  png_write_info(s->png, s->info);
  return 0;
}

int PngRowWriter::writeRow(const uint16_t* in, std::string& error) {
  PngState* s = s_.get();
  // Each call rearms the jump buffer, since the one set in start belongs to a frame that has
  // returned.
  if (setjmp(s->jump)) {
    error = std::string("PNG write failed (") + s->message + ")";
    return -1;
  }
  uint8_t* row = s->pixels.data();
  if (depth_ == 16) {
    for (size_t i = 0; i < perRow_; ++i) {
      row[2 * i] = uint8_t(in[i] >> 8);  // PNG is big-endian
      row[2 * i + 1] = uint8_t(in[i]);
    }
  } else {
    // Eight-bit output keeps the low byte of each sample.
    for (size_t i = 0; i < perRow_; ++i) row[i] = uint8_t(in[i]);
  }
  png_write_row(s->png, row);
  return 0;
}

int PngRowWriter::finish(std::string& error) {
  PngState* s = s_.get();
  if (setjmp(s->jump)) {
    error = std::string("PNG write failed (") + s->message + ")";
    return -1;
  }
  png_write_end(s->png, nullptr);
  png_destroy_write_struct(&s->png, &s->info);
  s_.reset();
  return 0;
}

}  // namespace

// The reader is set only once open succeeds. Otherwise the PngRows destructor releases libpng and
// closes the file.
int OpenPngRows(const std::string& path, std::unique_ptr<RowReader>& reader, std::string& error) {
  auto rows = std::make_unique<PngRows>();
  if (rows->open(path, error) != 0) return -1;
  reader = std::move(rows);
  return 0;
}

int StartPngRows(FILE* file, const ImageGeometry& g, int level, std::unique_ptr<RowWriter>& writer,
                 std::string& error) {
  auto rows = std::make_unique<PngRowWriter>();
  if (rows->start(file, g, level, error) != 0) return -1;
  writer = std::move(rows);
  return 0;
}

// level is passed to png_set_compression_level, and a negative value means the default.
int WritePng(FILE* file, const Image& image, int level, std::string& error) {
  std::unique_ptr<RowWriter> rows;
  if (StartPngRows(file, GeometryOf(image), level, rows, error) != 0) return -1;
  return WriteAllRows(*rows, image, error);
}

}  // namespace host
