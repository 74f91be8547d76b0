// TIFF through libtiff: grey, RGB, CMYK (separated, CMYK inks) and Lab
// (CIELab: L unsigned, a and b signed), 8 and 16 bits, with extra samples as
// extra channels. Strip files only; contiguous or separate planes.
// libtiff reports errors through a global handler, captured here per call.
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/image_codecs.h"
#include "platform/sys/regular_file.h"

namespace host {
namespace {

thread_local std::string gTiffMessage;

void TiffError(const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  gTiffMessage = text;
  (void)module;
}

void TiffWarning(const char*, const char*, va_list) {}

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

std::string Why(const char* fallback) { return gTiffMessage.empty() ? fallback : gTiffMessage; }

// Lab a and b are signed in the file; the image keeps them offset so that
// 128 (or 32768) is neutral: flipping the top bit converts either way.
uint16_t LabFlip(uint16_t v, int depth) { return uint16_t(v ^ (depth == 16 ? 0x8000 : 0x80)); }

// A big image's pages are each faulted in once as it is read; in huge
// pages where the kernel offers them on request that is 512 times fewer
// faults. Advice only: failure changes nothing.
void AdviseHugePages(void* data, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

int ReadTiff(const std::string& path, Image& image, std::string& error) {
  HandlerScope handlers;
  std::string refusal;
  const int fd = SysOpenRegularFile(path.c_str(), false, nullptr, &refusal);
  if (fd < 0) {
    error = refusal;
    return -1;
  }
  TIFF* tif = TIFFFdOpen(fd, path.c_str(), "r");
  if (!tif) {
    ::close(fd);
    error = "damaged TIFF (" + Why("cannot open") + ")";
    return -1;
  }
  struct Closer {
    TIFF* t;
    ~Closer() { TIFFClose(t); }
  } closer{tif};

  uint32_t width = 0, height = 0;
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
  if (format != SAMPLEFORMAT_UINT && !(photometric == PHOTOMETRIC_CIELAB && format == SAMPLEFORMAT_INT)) {
    error = "unsupported TIFF: floating-point or signed samples";
    return -1;
  }
  bool invert = false;
  ColorMode mode;
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: invert = true; [[fallthrough]];
    case PHOTOMETRIC_MINISBLACK: mode = ColorMode::Gray; break;
    case PHOTOMETRIC_RGB: mode = ColorMode::RGB; break;
    case PHOTOMETRIC_YCBCR:
      if (planar != PLANARCONFIG_CONTIG) {
        error = "unsupported TIFF: separate-plane YCbCr";
        return -1;
      }
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      mode = ColorMode::RGB;
      break;
    case PHOTOMETRIC_SEPARATED:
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
  if (spp < colour) {
    error = "TIFF has fewer samples per pixel than its colour model needs";
    return -1;
  }
  if (CheckImageSize(width, height, spp, error) != 0) return -1;
  image.width = int(width);
  image.height = int(height);
  image.depth = bps;
  image.mode = mode;
  image.extraNames.clear();
  for (int e = 0; e < spp - colour; ++e)
    image.extraNames.push_back(e == 0 ? "Alpha 1" : "Alpha " + std::to_string(e + 1));
  float xres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && xres > 0)
    image.resolution = unit == RESUNIT_CENTIMETER ? xres * 2.54 : xres;
  const int channels = spp;
  // Contiguous rows are appended as they are read, so the samples are
  // written once instead of being cleared first.
  if (planar == PLANARCONFIG_CONTIG) image.samples.reserve(size_t(width) * height * size_t(channels));
  else image.allocate();
  AdviseHugePages(image.samples.data(), image.samples.capacity() * sizeof(uint16_t));

  const tmsize_t lineSize = TIFFScanlineSize(tif);
  const size_t needed = size_t(width) * (planar == PLANARCONFIG_CONTIG ? channels : 1) * (bps / 8);
  if (lineSize <= 0 || size_t(lineSize) < needed) {
    error = "damaged TIFF (scanline size)";
    return -1;
  }
  std::vector<uint8_t> line(static_cast<size_t>(lineSize));
  const int planes = planar == PLANARCONFIG_CONTIG ? 1 : channels;
  for (int plane = 0; plane < planes; ++plane) {
    for (uint32_t y = 0; y < height; ++y) {
      if (TIFFReadScanline(tif, line.data(), y, uint16_t(plane)) < 0) {
        error = "damaged TIFF (" + Why("read error") + ")";
        return -1;
      }
      const int perPixel = planar == PLANARCONFIG_CONTIG ? channels : 1;
      if (planar == PLANARCONFIG_CONTIG) {
        // Whole rows in plain widening loops; the rare per-channel fix-ups after.
        const size_t n = size_t(width) * size_t(channels);
        if (bps == 16) {
          const uint16_t* in = reinterpret_cast<const uint16_t*>(line.data());
          image.samples.insert(image.samples.end(), in, in + n);
        } else {
          image.samples.insert(image.samples.end(), line.data(), line.data() + n);
        }
        uint16_t* out = image.samples.data() + size_t(y) * n;
        for (size_t i = 0; (invert || mode == ColorMode::Lab) && i < n; i += size_t(channels)) {
          if (invert) out[i] = uint16_t(image.maxValue() - out[i]);
          if (mode == ColorMode::Lab) out[i + 1] = LabFlip(out[i + 1], bps), out[i + 2] = LabFlip(out[i + 2], bps);
        }
        continue;
      }
      for (uint32_t x = 0; x < width; ++x) {
        for (int k = 0; k < perPixel; ++k) {
          size_t i = size_t(x) * perPixel + k;
          uint16_t v = bps == 16 ? reinterpret_cast<const uint16_t*>(line.data())[i] : line[i];
          int c = planar == PLANARCONFIG_CONTIG ? k : plane;
          if (invert && c == 0) v = uint16_t(image.maxValue() - v);
          if (mode == ColorMode::Lab && (c == 1 || c == 2)) v = LabFlip(v, bps);
          image.samples[image.index(int(x), int(y), c)] = v;
        }
      }
    }
  }
  return 0;
}

int WriteTiff(int fd, const std::string& name, const Image& image, uint16_t compression, std::string& error) {
  HandlerScope handlers;
  TIFF* tif = TIFFFdOpen(fd, name.c_str(), "w");
  if (!tif) {
    close(fd);
    error = Why("cannot create the TIFF file");
    return -1;
  }
  const int channels = image.channels();
  const int colour = ColorChannels(image.mode);
  uint16_t photometric = image.mode == ColorMode::Gray  ? PHOTOMETRIC_MINISBLACK
                         : image.mode == ColorMode::RGB ? PHOTOMETRIC_RGB
                         : image.mode == ColorMode::CMYK ? PHOTOMETRIC_SEPARATED
                                                          : PHOTOMETRIC_CIELAB;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(image.depth));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (compression == 0) compression = COMPRESSION_ADOBE_DEFLATE;
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  // Photographs compress far better as differences between neighbours.
  if (compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_LZW || compression == COMPRESSION_ZSTD)
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (image.mode == ColorMode::CMYK) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
  if (channels > colour) {
    std::vector<uint16_t> kinds(size_t(channels - colour), EXTRASAMPLE_UNSPECIFIED);
    kinds[0] = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(kinds.size()), kinds.data());
  }
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(image.resolution));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(image.resolution));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));

  const size_t perRow = size_t(image.width) * channels;
  std::vector<uint8_t> line(perRow * (image.depth / 8));
  int status = 0;
  const bool lab = image.mode == ColorMode::Lab;
  for (int y = 0; y < image.height && status == 0; ++y) {
    const uint16_t* in = image.samples.data() + size_t(y) * perRow;
    // Plain narrowing or copying loops, with the rare Lab fix-up after.
    if (image.depth == 16) {
      uint16_t* out = reinterpret_cast<uint16_t*>(line.data());
      std::copy(in, in + perRow, out);
      for (size_t i = 0; lab && i < perRow; i += size_t(channels))
        out[i + 1] = LabFlip(out[i + 1], 16), out[i + 2] = LabFlip(out[i + 2], 16);
    } else {
      uint8_t* out = line.data();
      for (size_t i = 0; i < perRow; ++i) out[i] = uint8_t(in[i]);
      for (size_t i = 0; lab && i < perRow; i += size_t(channels))
        out[i + 1] = uint8_t(LabFlip(out[i + 1], 8)), out[i + 2] = uint8_t(LabFlip(out[i + 2], 8));
    }
    if (TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) < 0) status = -1;
  }
  if (status == 0 && !TIFFFlush(tif)) status = -1;
  if (status != 0) error = Why("TIFF write failed");
  TIFFClose(tif);  // also closes fd
  return status;
}

}  // namespace host
