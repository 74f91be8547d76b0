// The in-memory image source and sink, and the filter run that moves pixels
// through a source and a sink in strips.
#include "host/image_stream.h"

#include "host/filter_session.h"

#include <algorithm>
#include <cstring>

namespace host {

// Copies only the shape and metadata of the image, not its samples.
ImageGeometry GeometryOf(const Image& image) {
  ImageGeometry g;
  g.width = image.width;
  g.height = image.height;
  g.depth = image.depth;
  g.mode = image.mode;
  g.extraNames = image.extraNames;
  g.resolution = image.resolution;
  return g;
}

namespace {

// Rectangles are half-open, with bottom and right excluded, and must be non-empty. Top 0, left 0,
// bottom 10, right 20 fits a 20 by 10 image exactly.
bool Inside(const PixelRect& r, int width, int height) {
  return r.top >= 0 && r.left >= 0 && r.bottom <= height && r.right <= width && r.top < r.bottom &&
         r.left < r.right;
}

std::string RectText(const PixelRect& r) {
  return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
         std::to_string(r.right);
}

// Guards the copies below: the sample count must equal width times height times channels.
bool ConsistentImage(const Image& image) {
  return image.width > 0 && image.height > 0 &&
         image.samples.size() == size_t(image.width) * size_t(image.height) * size_t(image.channels());
}

}  // namespace

// Copies the rectangle row by row into out, packed with no gap, so each row is its width times
// channels samples.
int MemoryImageSource::read(const PixelRect& rect, uint16_t* out, std::string& error) {
  if (!ConsistentImage(image_) || !Inside(rect, image_.width, image_.height)) {
    error = "rectangle " + RectText(rect) + " is outside the source image";
    return -1;
  }
  const size_t rowSamples = size_t(rect.width()) * size_t(image_.channels());
  for (int y = rect.top; y < rect.bottom; ++y, out += rowSamples)
    std::memcpy(out, &image_.samples[image_.index(rect.left, y, 0)], rowSamples * sizeof(uint16_t));
  return 0;
}

// Writes are refused once finish has run.
int MemoryImageSink::write(const PixelRect& rect, const uint16_t* samples, std::string& error) {
  if (finished_ || !ConsistentImage(image_) || !Inside(rect, image_.width, image_.height)) {
    error = "rectangle " + RectText(rect) + " does not fit the result image";
    return -1;
  }
  const size_t rowSamples = size_t(rect.width()) * size_t(image_.channels());
  for (int y = rect.top; y < rect.bottom; ++y, samples += rowSamples)
    std::memcpy(&image_.samples[image_.index(rect.left, y, 0)], samples, rowSamples * sizeof(uint16_t));
  return 0;
}

int MemoryImageSink::finish(std::string&) {
  finished_ = true;
  return 0;
}

// Resets run, then refuses an empty or oversized source with filterBadParameters before any
// session starts. On any other failure the run is marked unchanged, and a read error gets a
// default message.
int16_t RunFilterThrough(Module& module, ImageSource& source, ImageSink& sink, const FilterOptions& options,
                         FilterRun& run) {
  run = FilterRun{};
  const ImageGeometry g = source.geometry();
  std::string error;
  if (g.width <= 0 || g.height <= 0 || CheckImageSize(uint64_t(g.width), uint64_t(g.height),
                                                      uint64_t(g.channels()), error) != 0) {
    run.message = error.empty() ? "the source image is empty" : error;
    run.result = filterBadParameters;
    return run.result;
  }
  FilterSessionImpl session(module, source, sink, options);
  const int16_t result = session.run(run);
  if (result != noErr) {
    run.changed = false;
    if (run.message.empty() && result == readErr) run.message = "cannot read the image";
  }
  return result;
}

}  // namespace host
