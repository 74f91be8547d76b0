// How image files are written: TIFF compression, PNG compression level and
// JPEG quality. A TIFF result keeps the compression of a TIFF input unless
// the user names one; everything else defaults to what WriteImageFile has
// always done (Deflate with a horizontal predictor, libpng's level, 92).
#pragma once

#include <cstdint>
#include <string>

#include "host/host.h"

namespace host {

struct ImageWriteOptions {
  int jpegQuality = 92;
  // 0..9, or -1 for libpng's default.
  int pngLevel = -1;
  // A libtiff COMPRESSION_* code; 0 writes Deflate.
  uint16_t tiffCompression = 0;
};

// "none", "lzw", "deflate" or "zstd" to a libtiff code, refusing names this
// libtiff cannot write. 0, or -1 with `error`.
int ParseTiffCompression(const std::string& name, uint16_t& code, std::string& error);
// The compression of an existing TIFF file when it is one the host writes
// too (none, LZW, Deflate, Zstandard, PackBits), else 0 (also for files
// that are not TIFF or cannot be read).
uint16_t KeepableTiffCompression(const std::string& path);
// Lower-case name of a compression code ("deflate"), for messages and tests.
std::string TiffCompressionName(uint16_t code);
// Whether `path` names a TIFF or a PNG file (by extension), as WriteImageFile decides.
bool WritesTiff(const std::string& path);
bool WritesPng(const std::string& path);

int WriteImageFile(const std::string& path, const Image& image, const ImageWriteOptions& options,
                   std::string& error);

// The options for writing `output` from the file `input` (which may be
// ""): `compression` ("" to keep a TIFF input's, else Deflate) and
// `pngLevel` (-1 for the default) are refused when `output` is not of a kind
// that takes them. 0, or -1 with `error`.
int ChooseWriteOptions(const std::string& output, const std::string& input, const std::string& compression,
                       int pngLevel, ImageWriteOptions& options, std::string& error);

}  // namespace host
