// How images go in and out of the filter host without the caller handing
// over one whole in-memory record: a source answers rectangles of pixels,
// a sink takes the finished rectangles back. The in-memory pair serves
// tests and the GIMP bridge; file-backed sources and sinks that stream
// strips on demand can implement the same two interfaces.
//
// Samples cross these interfaces as in host::Image: interleaved, every
// channel of the geometry per pixel (colour first, then extra channels),
// 0..255 for 8-bit images and 0..65535 for 16-bit ones.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/image_write_options.h"

namespace host {

// A rectangle of pixels, half-open: rows top..bottom-1, columns left..right-1.
struct PixelRect {
  int top = 0, left = 0, bottom = 0, right = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// Everything of an image but its samples.
struct ImageGeometry {
  int width = 0, height = 0;
  int depth = 8;
  ColorMode mode = ColorMode::RGB;
  std::vector<std::string> extraNames;
  double resolution = 72.0;
  int channels() const { return ColorChannels(mode) + int(extraNames.size()); }
};
ImageGeometry GeometryOf(const Image& image);

class ImageSource {
 public:
  virtual ~ImageSource() = default;
  virtual ImageGeometry geometry() const = 0;
  // Fills `out` with the rectangle, rect.width() * channels samples per row,
  // in any order and as often as the filter asks (a row at a time, mostly);
  // rows one after the other. 0, or -1 with a one-line `error`.
  virtual int read(const PixelRect& rect, uint16_t* out, std::string& error) = 0;
};

// Receives only what a run may have changed (the filter rectangle); every
// pixel outside it is the source's, unchanged. `write` is called with
// strips from top to bottom, then `finish` once when all were delivered;
// a sink that is never finished must leave nothing behind.
class ImageSink {
 public:
  virtual ~ImageSink() = default;
  virtual int write(const PixelRect& rect, const uint16_t* samples, std::string& error) = 0;
  virtual int finish(std::string& error) = 0;
};

// A source over an image held in memory.
class MemoryImageSource : public ImageSource {
 public:
  explicit MemoryImageSource(Image image) : image_(std::move(image)) {}
  ImageGeometry geometry() const override { return GeometryOf(image_); }
  int read(const PixelRect& rect, uint16_t* out, std::string& error) override;
  const Image& image() const { return image_; }

 private:
  Image image_;
};

// A sink that keeps the result in memory: starts as a copy of the geometry
// and samples the run began from, and takes the delivered strips over it.
class MemoryImageSink : public ImageSink {
 public:
  explicit MemoryImageSink(Image start) : image_(std::move(start)) {}
  int write(const PixelRect& rect, const uint16_t* samples, std::string& error) override;
  int finish(std::string& error) override;
  const Image& image() const { return image_; }
  Image& image() { return image_; }
  bool finished() const { return finished_; }

 private:
  Image image_;
  bool finished_ = false;
};

class RowReader;
class RowWriter;

// An image file (PNG, TIFF or JPEG, by content). open() reads and checks
// the header only, so an image the run refuses is never decoded; TIFF
// strips are then read as rows are asked for, PNG and JPEG files are
// decoded once into a temporary file when the first row is.
class FileImageSource : public ImageSource {
 public:
  FileImageSource();
  ~FileImageSource() override;
  int open(const std::string& path, std::string& error);
  // The names the extra channels go by instead of the file's own.
  void setExtraNames(const std::vector<std::string>& names);
  ImageGeometry geometry() const override { return geometry_; }
  int read(const PixelRect& rect, uint16_t* out, std::string& error) override;

 private:
  std::string path_;
  ImageGeometry geometry_;
  std::unique_ptr<RowReader> rows_;
  std::vector<uint16_t> scratch_;
};

// Writes an image file of the source's geometry (kind by extension) row by
// row into a temporary beside `path`; every row or column the run does not
// deliver is copied from `rest`. finish() renames it into place; a sink
// dropped unfinished removes it, so a failed run leaves nothing.
class FileImageSink : public ImageSink {
 public:
  FileImageSink();
  ~FileImageSink() override;
  int open(const std::string& path, const ImageGeometry& geometry, const ImageWriteOptions& options,
           ImageSource& rest, std::string& error);
  int write(const PixelRect& rect, const uint16_t* samples, std::string& error) override;
  int finish(std::string& error) override;

 private:
  struct Writer;  // the thread that encodes and writes behind the run
  int copyUntil(int end, std::string& error);
  // Whole rows of the image, in order, to the file (through the writer
  // thread when there is one).
  int put(const uint16_t* rows, int count, std::string& error);

  std::string path_, temp_;
  ImageGeometry geometry_;
  ImageSource* rest_ = nullptr;
  FILE* file_ = nullptr;
  std::unique_ptr<RowWriter> rows_;
  std::unique_ptr<Writer> writer_;
  std::vector<uint16_t> row_, block_;
  int next_ = 0;
  bool finished_ = false;
};

// Strip height the host uses when it moves pixels through a source or sink.
constexpr int kStreamStripRows = 64;

// Runs the filter over the source's image and hands the filter rectangle
// of the result to the sink, strip by strip as the filter finishes them:
// only the strips the filter asks for are read and only a few are held.
// `finish` is called only when the whole run succeeded; a failed run may
// have delivered some strips, which the sink then throws away. Returns
// run.result; a source or sink failure is a non-zero result with its text
// in run.message. run.image carries the geometry only.
int16_t RunFilterThrough(Module& module, ImageSource& source, ImageSink& sink, const FilterOptions& options,
                         FilterRun& run);

}  // namespace host
