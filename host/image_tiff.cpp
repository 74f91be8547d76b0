// TIFF through libtiff: grey, RGB, CMYK (separated, CMYK inks) and Lab
// (CIELab: L unsigned, a and b signed), 8 and 16 bits, with extra samples as
// extra channels. Strip files only; contiguous or separate planes.
// libtiff reports errors through a global handler, captured here per call.
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/image_codecs.h"
#include "platform/sys/regular_file.h"

namespace host {
namespace {

// Holds the last error text libtiff reported on this thread; HandlerScope empties it when each
// call starts, so Why sees only that call's errors.
thread_local std::string gTiffMessage;

// A later error within the same call replaces an earlier one, so the last wins; vsnprintf cuts a
// message longer than the 512-byte buffer.
void TiffError(const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  gTiffMessage = text;
  (void)module;
}

// Warnings are dropped, so they neither print nor become the error text.
void TiffWarning(const char*, const char*, va_list) {}

// Installs the capturing handlers for one call and, on every way out including early returns, puts
// back whatever handlers were installed before.
struct HandlerScope {
  TIFFErrorHandler oldError, oldWarning;
  HandlerScope() : oldError(TIFFSetErrorHandler(TiffError)), oldWarning(TIFFSetWarningHandler(TiffWarning)) {
    gTiffMessage.clear();
  }
  ~HandlerScope() {
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
  }
};

// The captured libtiff text when the call produced one, else `fallback`: Why("read error") gives
// "read error" if libtiff said nothing.
std::string Why(const char* fallback) { return gTiffMessage.empty() ? fallback : gTiffMessage; }

// Lab a and b are signed in the file; the image keeps them offset so that
// 128 (or 32768) is neutral: flipping the top bit converts either way.
uint16_t LabFlip(uint16_t v, int depth) { return uint16_t(v ^ (depth == 16 ? 0x8000 : 0x80)); }

// A big image's pages are each faulted in once as it is read; in huge
// pages where the kernel offers them on request that is 512 times fewer
// faults. Advice only: failure changes nothing.
void AdviseHugePages(void* data, size_t bytes) {
  // 2 MiB huge pages. begin rounds the start up to a huge-page boundary and end rounds the end
  // down, so only whole aligned huge pages are advised: data at 0x10000100 with 5 MiB gives begin
  // 0x10200000 and end 0x10400000, one 2 MiB page; a range holding none is skipped.
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

namespace {

// Rows on demand: a strip (of each plane) is decoded when a row in it is
// first asked for and kept while the last two strips asked for; files whose
// strips are too big to hold, and YCbCr files libtiff converts row by row,
// are read a scanline at a time. The file is read, never mapped, so only
// what is decoded counts against the process's memory.
class TiffRows : public RowReader {
 public:
  // The handle came from TIFFFdOpen, so closing it closes the descriptor too; this also runs after
  // a failed open() once tif_ is set.
  ~TiffRows() override {
    if (tif_) TIFFClose(tif_);
  }
  int open(const std::string& path, std::string& error);
  const ImageGeometry& geometry() const override { return geometry_; }
  int readRow(int y, uint16_t* out, std::string& error) override;

 private:
  // A cached strip: index UINT32_MAX marks the slot empty, used is the clock_ stamp of its last
  // use, for choosing which slot to replace.
  struct Strip {
    uint32_t index = UINT32_MAX;
    uint64_t used = 0;
    std::vector<uint8_t> bytes;
  };
  const uint8_t* line(int y, int plane, std::string& error);

  TIFF* tif_ = nullptr;
  ImageGeometry geometry_;
  // channels_ is the file's samples per pixel; planes_ is 1 for contiguous samples and channels_
  // for separate planes, each plane then holding one channel.
  int channels_ = 0, bps_ = 8, planes_ = 1;
  bool invert_ = false, byScanline_ = false;
  uint32_t rowsPerStrip_ = 0;
  // Bytes of one row of one plane, as the strip offsets in line() use them.
  size_t lineBytes_ = 0;
  std::vector<Strip> strips_;
  // Bumped on every strip lookup, giving the order in which slots were last used.
  uint64_t clock_ = 0;
  std::vector<uint8_t> scanline_;
};

int TiffRows::open(const std::string& path, std::string& error) {
  HandlerScope handlers;
  std::string refusal;
  const int fd = SysOpenRegularFile(path.c_str(), false, nullptr, &refusal);
  if (fd < 0) {
    error = refusal;
    return -1;
  }
  // The 'm' mode flag keeps libtiff from memory-mapping the file. When opening fails libtiff has
  // not taken the descriptor, so it is closed here; every later refusal leaves tif_ to the
  // destructor.
  tif_ = TIFFFdOpen(fd, path.c_str(), "rm");
  if (!tif_) {
    ::close(fd);
    error = "damaged TIFF (" + Why("cannot open") + ")";
    return -1;
  }
  TIFF* tif = tif_;
  uint32_t width = 0, height = 0;
  // Defaults are set first because TIFFGetField leaves a variable untouched when the tag is
  // absent; a file without width or length keeps 0 for them.
  uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  uint16_t inkset = INKSET_CMYK;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
    error = "TIFF without a photometric interpretation";
    return -1;
  }
  if (TIFFIsTiled(tif)) {
    error = "tiled TIFF files are not supported";
    return -1;
  }
  if (bps != 8 && bps != 16) {
    error = "unsupported TIFF: " + std::to_string(bps) + " bits per sample (8 and 16 are supported)";
    return -1;
  }
  // Signed samples are let through only for CIELab, whose a and b are signed; they are flipped
  // into the offset form in readRow.
  if (format != SAMPLEFORMAT_UINT && !(photometric == PHOTOMETRIC_CIELAB && format == SAMPLEFORMAT_INT)) {
    error = "unsupported TIFF: floating-point or signed samples";
    return -1;
  }
  ColorMode mode;
  switch (photometric) {
    // MinIsWhite is grey stored inverted: the flag is set, then the case falls through to grey.
    case PHOTOMETRIC_MINISWHITE: invert_ = true; [[fallthrough]];
    case PHOTOMETRIC_MINISBLACK: mode = ColorMode::Gray; break;
    case PHOTOMETRIC_RGB: mode = ColorMode::RGB; break;
    case PHOTOMETRIC_YCBCR:
      if (planar != PLANARCONFIG_CONTIG) {
        error = "unsupported TIFF: separate-plane YCbCr";
        return -1;
      }
      // libtiff's JPEG codec is asked to hand YCbCr over as RGB; that conversion is read a
      // scanline at a time, hence byScanline_.
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      byScanline_ = true;
      mode = ColorMode::RGB;
      break;
    case PHOTOMETRIC_SEPARATED:
      // CMYK needs the CMYK ink set and at least four samples; other separated images are refused.
      if (inkset != INKSET_CMYK || spp < 4) {
        error = "unsupported TIFF: separated image without CMYK inks";
        return -1;
      }
      mode = ColorMode::CMYK;
      break;
    case PHOTOMETRIC_CIELAB: mode = ColorMode::Lab; break;
    default:
      error = "unsupported TIFF colour model (photometric " + std::to_string(photometric) + ")";
      return -1;
  }
  const int colour = ColorChannels(mode);
  // Every sample past the colour ones becomes an extra channel, so there must be at least as many
  // as the model has colours: RGB with 2 samples is refused.
  if (spp < colour) {
    error = "TIFF has fewer samples per pixel than its colour model needs";
    return -1;
  }
  if (CheckImageSize(width, height, spp, error) != 0) return -1;
  geometry_.width = int(width);
  geometry_.height = int(height);
  geometry_.depth = bps;
  geometry_.mode = mode;
  // The extras are named "Alpha 1", "Alpha 2", ...: an RGB file with 5 samples gets two.
  for (int e = 0; e < spp - colour; ++e)
    geometry_.extraNames.push_back(e == 0 ? "Alpha 1" : "Alpha " + std::to_string(e + 1));
  float xres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  // Only the horizontal resolution is kept; per-centimetre values become per-inch (118.11 × 2.54 ≈
  // 300), and any other unit is taken as inches.
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && xres > 0)
    geometry_.resolution = unit == RESUNIT_CENTIMETER ? xres * 2.54 : xres;
  channels_ = spp;
  bps_ = bps;
  planes_ = planar == PLANARCONFIG_CONTIG ? 1 : spp;

  const tmsize_t lineSize = TIFFScanlineSize(tif);
  // Bytes the code needs per row: 1000 pixels of contiguous 16-bit RGB give 1000 × 3 × 2 = 6000. A
  // scanline size from libtiff smaller than this means the header disagrees with itself.
  lineBytes_ = size_t(width) * (planar == PLANARCONFIG_CONTIG ? spp : 1) * (bps / 8);
  if (lineSize <= 0 || size_t(lineSize) < lineBytes_) {
    error = "damaged TIFF (scanline size)";
    return -1;
  }
  // TIFFReadScanline fills a whole libtiff scanline, so the buffer takes that size, which may
  // exceed lineBytes_.
  scanline_.resize(size_t(lineSize));
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip_);
  // A missing, zero or too large rows-per-strip means one strip holding the whole image.
  if (rowsPerStrip_ == 0 || rowsPerStrip_ > height) rowsPerStrip_ = height;
  // A strip larger than this is read a scanline at a time instead of held.
  constexpr uint64_t kMaxStripBytes = uint64_t(4) << 20;
  // For example, 10000 pixels of 8-bit RGB are 30000 bytes a row; 200 rows per strip make 6000000
  // bytes, over 4 MiB, so rows come one scanline at a time.
  if (uint64_t(rowsPerStrip_) * uint64_t(lineSize) > kMaxStripBytes) byScanline_ = true;
  // Two cache slots per plane, laid out plane by plane.
  strips_.resize(size_t(planes_) * 2);
  return 0;
}

// Returns row y of one plane. The pointer stays valid only until a later call reuses its slot, or,
// reading by scanline, until the next call.
const uint8_t* TiffRows::line(int y, int plane, std::string& error) {
  HandlerScope handlers;
  if (byScanline_) {
    if (TIFFReadScanline(tif_, scanline_.data(), uint32_t(y), uint16_t(plane)) < 0) {
      error = "damaged TIFF (" + Why("read error") + ")";
      return nullptr;
    }
    return scanline_.data();
  }
  // With separate planes each plane has its own strips, so the index depends on both row and
  // plane.
  const uint32_t index = TIFFComputeStrip(tif_, uint32_t(y), uint16_t(plane));
  // Two strips per plane: a streamed run reads the rows it writes out (above)
  // and the rows it filters next (below) in turns.
  Strip* pair = &strips_[size_t(plane) * 2];
  // A cached strip is reused; otherwise the slot used longer ago is replaced: stamps 5 and 9
  // replace slot 0.
  const int hit = pair[0].index == index ? 0 : pair[1].index == index ? 1 : -1;
  const int slot = hit >= 0 ? hit : pair[0].used <= pair[1].used ? 0 : 1;
  Strip& strip = pair[slot];
  strip.used = ++clock_;
  if (strip.index != index) {
    // The slot is marked empty before decoding, so a failed read never leaves it claiming a strip
    // it does not hold.
    strip.index = UINT32_MAX;
    // The last strip may be short: height 1000, 64 rows per strip, y = 990 gives first 960 and 40
    // rows.
    const uint32_t first = uint32_t(y) / rowsPerStrip_ * rowsPerStrip_;
    const uint32_t rows = std::min<uint32_t>(rowsPerStrip_, uint32_t(geometry_.height) - first);
    // At least a full strip, since libtiff may decode that much, and at least the rows addressed
    // below.
    strip.bytes.resize(std::max<size_t>(size_t(TIFFStripSize(tif_)), rows * lineBytes_));
    const tmsize_t got = TIFFReadEncodedStrip(tif_, index, strip.bytes.data(), tmsize_t(strip.bytes.size()));
    // A strip that decodes to fewer bytes than its rows need is refused, so the offset below never
    // reads past what was decoded.
    if (got < 0 || size_t(got) < rows * lineBytes_) {
      error = "damaged TIFF (" + Why("read error") + ")";
      return nullptr;
    }
    strip.index = index;
  }
  // Row offset inside the strip: y = 990 with 64 rows per strip is row 30.
  return strip.bytes.data() + size_t(uint32_t(y) % rowsPerStrip_) * lineBytes_;
}

// Writes width × channels_ samples, interleaved, inverting grey from MinIsWhite files and moving
// Lab a and b to the offset form.
int TiffRows::readRow(int y, uint16_t* out, std::string& error) {
  const size_t width = size_t(geometry_.width);
  const bool lab = geometry_.mode == ColorMode::Lab;
  const uint16_t max = bps_ == 16 ? 65535 : 255;
  for (int plane = 0; plane < planes_; ++plane) {
    const uint8_t* in = line(y, plane, error);
    if (!in) return -1;
    if (planes_ == 1) {
      // Whole rows in plain widening loops; the rare per-channel fix-ups after.
      const size_t n = width * size_t(channels_);
      // libtiff hands 16-bit samples over in the host's byte order, so they are copied unchanged.
      if (bps_ == 16)
        std::memcpy(out, in, n * 2);
      else
        for (size_t i = 0; i < n; ++i) out[i] = in[i];
      // The loop runs only when a fix-up is needed, a pixel at a time: 8-bit grey 30 becomes 225,
      // and a stored a of 0xFE (-2) becomes 0x7E (126).
      for (size_t i = 0; (invert_ || lab) && i < n; i += size_t(channels_)) {
        if (invert_) out[i] = uint16_t(max - out[i]);
        if (lab) out[i + 1] = LabFlip(out[i + 1], bps_), out[i + 2] = LabFlip(out[i + 2], bps_);
      }
      continue;
    }
    // With separate planes the plane number is the channel, so each plane fills every channels_-th
    // sample starting at its own.
    for (size_t x = 0; x < width; ++x) {
      uint16_t v;
      if (bps_ == 16)
        std::memcpy(&v, in + 2 * x, 2);
      else
        v = in[x];
      if (invert_ && plane == 0) v = uint16_t(max - v);
      if (lab && (plane == 1 || plane == 2)) v = LabFlip(v, bps_);
      out[x * size_t(channels_) + size_t(plane)] = v;
    }
  }
  return 0;
}

}  // namespace

// On failure `reader` is left untouched and the half-opened reader, with its file, is destroyed.
int OpenTiffRows(const std::string& path, std::unique_ptr<RowReader>& reader, std::string& error) {
  auto rows = std::make_unique<TiffRows>();
  if (rows->open(path, error) != 0) return -1;
  reader = std::move(rows);
  return 0;
}

int ReadTiff(const std::string& path, Image& image, std::string& error) {
  std::unique_ptr<RowReader> rows;
  if (OpenTiffRows(path, rows, error) != 0) return -1;
  const ImageGeometry& g = rows->geometry();
  image.width = g.width;
  image.height = g.height;
  image.depth = g.depth;
  image.mode = g.mode;
  image.extraNames = g.extraNames;
  image.resolution = g.resolution;
  // Every sample is written below, so the array is not cleared first.
  const size_t rowSamples = size_t(g.width) * size_t(g.channels());
  // Room for the whole image is reserved up front so the row appends never reallocate, and the
  // advice below covers the final buffer.
  image.samples.reserve(rowSamples * size_t(g.height));
  // Advised before any sample is written, so the first faults can already be served from huge
  // pages.
  AdviseHugePages(image.samples.data(), image.samples.capacity() * sizeof(uint16_t));
  std::vector<uint16_t> row(rowSamples);
  for (int y = 0; y < g.height; ++y) {
    if (rows->readRow(y, row.data(), error) != 0) {
      // A failed read leaves no partial samples, though the geometry fields above stay set.
      image.samples.clear();
      return -1;
    }
    image.samples.insert(image.samples.end(), row.begin(), row.end());
  }
  return 0;
}

namespace {

// Writes rows strictly top to bottom: each writeRow takes the next row number, from 0, with
// contiguous samples.
class TiffRowWriter : public RowWriter {
 public:
  ~TiffRowWriter() override {
    if (tif_) TIFFClose(tif_);  // also closes the descriptor
  }
  int start(int fd, const std::string& name, const ImageGeometry& g, uint16_t compression, std::string& error);
  int writeRow(const uint16_t* in, std::string& error) override;
  int finish(std::string& error) override;

 private:
  TIFF* tif_ = nullptr;
  ImageGeometry g_;
  uint32_t y_ = 0;
  std::vector<uint8_t> line_;
};

// Takes the descriptor over: it is closed here if libtiff cannot open it, otherwise by TIFFClose
// in finish() or the destructor.
int TiffRowWriter::start(int fd, const std::string& name, const ImageGeometry& g, uint16_t compression,
                         std::string& error) {
  HandlerScope handlers;
  g_ = g;
  tif_ = TIFFFdOpen(fd, name.c_str(), "w");
  if (!tif_) {
    close(fd);
    error = Why("cannot create the TIFF file");
    return -1;
  }
  TIFF* tif = tif_;
  const int channels = g.channels();
  const int colour = ColorChannels(g.mode);
  // Any mode besides grey, RGB and CMYK is written as CIELab.
  uint16_t photometric = g.mode == ColorMode::Gray  ? PHOTOMETRIC_MINISBLACK
                         : g.mode == ColorMode::RGB ? PHOTOMETRIC_RGB
                         : g.mode == ColorMode::CMYK ? PHOTOMETRIC_SEPARATED
                                                      : PHOTOMETRIC_CIELAB;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(g.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(g.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(g.depth));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // 0 means the writer's default, Adobe Deflate.
  if (compression == 0) compression = COMPRESSION_ADOBE_DEFLATE;
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  // Photographs compress far better as differences between neighbours.
  if (compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_LZW || compression == COMPRESSION_ZSTD)
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (g.mode == ColorMode::CMYK) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
  // The first extra channel is marked unassociated alpha and the rest unspecified, matching the
  // "Alpha n" names the reader gives them.
  if (channels > colour) {
    std::vector<uint16_t> kinds(size_t(channels - colour), EXTRASAMPLE_UNSPECIFIED);
    kinds[0] = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(kinds.size()), kinds.data());
  }
  // Resolution is always written per inch, the unit the reader reports.
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(g.resolution));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(g.resolution));
  // Rows per strip are left for libtiff to choose.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  // One row of narrowed or copied samples, as TIFFWriteScanline takes it.
  line_.resize(size_t(g.width) * size_t(channels) * size_t(g.depth / 8));
  return 0;
}

// `in` holds width × channels samples within the depth's range; 8-bit output keeps each sample's
// low byte.
int TiffRowWriter::writeRow(const uint16_t* in, std::string& error) {
  HandlerScope handlers;
  const size_t perRow = size_t(g_.width) * size_t(g_.channels());
  const size_t channels = size_t(g_.channels());
  const bool lab = g_.mode == ColorMode::Lab;
  // Plain narrowing or copying loops, with the rare Lab fix-up after.
  if (g_.depth == 16) {
    uint16_t* out = reinterpret_cast<uint16_t*>(line_.data());
    std::copy(in, in + perRow, out);
    // Flipping the top bit again turns the offset a and b back into the signed values the file
    // stores.
    for (size_t i = 0; lab && i < perRow; i += channels)
      out[i + 1] = LabFlip(out[i + 1], 16), out[i + 2] = LabFlip(out[i + 2], 16);
  } else {
    uint8_t* out = line_.data();
    for (size_t i = 0; i < perRow; ++i) out[i] = uint8_t(in[i]);
    for (size_t i = 0; lab && i < perRow; i += channels)
      out[i + 1] = uint8_t(LabFlip(out[i + 1], 8)), out[i + 2] = uint8_t(LabFlip(out[i + 2], 8));
  }
  if (TIFFWriteScanline(tif_, line_.data(), y_++, 0) < 0) {
    error = Why("TIFF write failed");
    return -1;
  }
  return 0;
}

// The status comes from the flush alone; tif_ is cleared so the destructor does not close it a
// second time.
int TiffRowWriter::finish(std::string& error) {
  HandlerScope handlers;
  int status = TIFFFlush(tif_) ? 0 : -1;
  if (status != 0) error = Why("TIFF write failed");
  TIFFClose(tif_);
  tif_ = nullptr;
  return status;
}

}  // namespace

int StartTiffRows(int fd, const std::string& name, const ImageGeometry& g, uint16_t compression,
                  std::unique_ptr<RowWriter>& writer, std::string& error) {
  auto rows = std::make_unique<TiffRowWriter>();
  if (rows->start(fd, name, g, compression, error) != 0) return -1;
  writer = std::move(rows);
  return 0;
}

// Writes the whole image through the row writer, so files written whole or streamed are built the
// same way.
int WriteTiff(int fd, const std::string& name, const Image& image, uint16_t compression, std::string& error) {
  std::unique_ptr<RowWriter> rows;
  if (StartTiffRows(fd, name, GeometryOf(image), compression, rows, error) != 0) return -1;
  return WriteAllRows(*rows, image, error);
}

}  // namespace host
