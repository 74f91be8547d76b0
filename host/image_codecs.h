// Private to the host library: the per-format readers and writers behind
// ReadImageFile / WriteImageFile. Each returns 0, or -1 with `error` set; none
// throws, and none allocates more than the size checks allow.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "host/host.h"
#include "host/image_stream.h"

namespace host {

enum class FileKind { Unknown, Png, Tiff, Jpeg };
FileKind KindFromExtension(const std::string& path);
// By the first bytes; the file is rewound.
FileKind KindFromContent(FILE* file);

// Largest image the host will hold whatever the pixel limit: sides up to
// 65535 and at most this many samples in all (about 1 GiB of 16-bit samples).
constexpr uint64_t kMaxImageSamples = uint64_t(1) << 29;

// An image file a row at a time. A reader answers rows in any order; a
// writer takes them top to bottom, every row once, then `finish` (which
// closes the file). Dropping a writer unfinished closes the file too.
class RowReader {
 public:
  virtual ~RowReader() = default;
  virtual const ImageGeometry& geometry() const = 0;
  // width * channels samples, 0 or -1 with `error`.
  virtual int readRow(int y, uint16_t* out, std::string& error) = 0;
};
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual int writeRow(const uint16_t* samples, std::string& error) = 0;
  virtual int finish(std::string& error) = 0;
};

// Every row of an image held whole, then finish: the writers' whole-image form.
inline int WriteAllRows(RowWriter& rows, const Image& image, std::string& error) {
  const size_t perRow = size_t(image.width) * size_t(image.channels());
  for (int y = 0; y < image.height; ++y)
    if (rows.writeRow(image.samples.data() + size_t(y) * perRow, error) != 0) return -1;
  return rows.finish(error);
}

// The image file at path opened to read, or null with a message that names
// it and says why (missing, or not a regular file).
FILE* OpenImageFile(const std::string& path, std::string& error);

// The header is read and checked now (kind, size limits), no samples.
int OpenTiffRows(const std::string& path, std::unique_ptr<RowReader>& reader, std::string& error);
// PNG and JPEG decode front to back only: the first row asked for decodes
// the whole image once into a temporary file, which serves every read.
int OpenPngRows(const std::string& path, std::unique_ptr<RowReader>& reader, std::string& error);
int OpenJpegRows(const std::string& path, std::unique_ptr<RowReader>& reader, std::string& error);
// Writers over a descriptor (TIFF, which takes ownership) or a stream.
int StartTiffRows(int fd, const std::string& name, const ImageGeometry& g, uint16_t compression,
                  std::unique_ptr<RowWriter>& writer, std::string& error);
int StartPngRows(FILE* file, const ImageGeometry& g, int level, std::unique_ptr<RowWriter>& writer,
                 std::string& error);
int StartJpegRows(FILE* file, const ImageGeometry& g, int quality, std::unique_ptr<RowWriter>& writer,
                  std::string& error);

// The writers take only what CheckImageTarget lets through.
int ReadPng(FILE* file, Image& image, std::string& error);
// `level` 0..9, or -1 for libpng's default.
int WritePng(FILE* file, const Image& image, int level, std::string& error);
int ReadJpeg(FILE* file, Image& image, std::string& error);
int WriteJpeg(FILE* file, const Image& image, int quality, std::string& error);
int ReadTiff(const std::string& path, Image& image, std::string& error);
// Takes ownership of `fd` (closed in all cases). `compression` is a libtiff
// COMPRESSION_* code, 0 for Deflate.
int WriteTiff(int fd, const std::string& name, const Image& image, uint16_t compression, std::string& error);

}  // namespace host
