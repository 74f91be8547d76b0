// Pixels between GIMP drawables and host images: the image source and sink
// the filter runs through (the drawable's own buffer in, its shadow buffer
// out), and whole-image conversions for the SXF load and save procedures.
#pragma once

#include <libgimp/gimp.h>

#include <string>
#include <vector>

#include "host/image_stream.h"

namespace bridge {

// The form in which a drawable's pixels reach the host: 8- and 16-bit
// integer layers as they are, every other precision as 16-bit perceptual
// samples in the layer's colour space (GEGL converts both ways).
struct LayerFormat {
  const Babl* format = nullptr;
  int depth = 8;
  int colourChannels = 3;
  bool alpha = false;
};
LayerFormat FilterFormatOf(gint32 drawable);

// Reads rectangles of a drawable; alpha becomes the first extra channel.
class DrawableSource : public host::ImageSource {
 public:
  DrawableSource(gint32 drawable, const LayerFormat& format, double resolution);
  ~DrawableSource() override;
  host::ImageGeometry geometry() const override { return geometry_; }
  int read(const host::PixelRect& rect, uint16_t* out, std::string& error) override;

 private:
  GeglBuffer* buffer_ = nullptr;
  LayerFormat format_;
  host::ImageGeometry geometry_;
};

// Writes the colour channels of the delivered rectangles into the
// drawable's shadow buffer, with the drawable's own alpha, so alpha stays
// untouched whatever the module did with it. finish() merges the shadow
// (one undo step, through the selection mask) and updates the drawable.
//
// Rows are handed to GEGL in whole rows of GIMP's tiles: a tile written
// only in part is first fetched from GIMP, one round trip per tile, which
// for strips half a tile high doubled the traffic of a run.
class ShadowSink : public host::ImageSink {
 public:
  ShadowSink(gint32 drawable, const LayerFormat& format, const host::PixelRect& area);
  ~ShadowSink() override;
  int write(const host::PixelRect& rect, const uint16_t* samples, std::string& error) override;
  int finish(std::string& error) override;

 private:
  // Stores the pending rows above `end` (all of them at -1) in the shadow.
  void store(int end);

  gint32 drawable_;
  GeglBuffer* original_ = nullptr;
  GeglBuffer* shadow_ = nullptr;
  LayerFormat format_;
  host::PixelRect area_;
  int width_ = 0, height_ = 0, tileHeight_ = 64;
  host::PixelRect pendingRect_{};  // rows written but not yet stored
  std::vector<uint8_t> pending_;
};

// The drawable as an 8- or 16-bit grey or RGB image with alpha as the first
// extra channel (for saving). 0, or -1 with `error`.
int ImageFromDrawable(gint32 drawable, host::Image& image, std::string& error);
// A new GIMP image of one layer holding `image` (grey, RGB; CMYK and Lab
// converted to RGB; the first extra channel as alpha). -1 and `error` on failure.
gint32 NewGimpImage(const host::Image& image, const std::string& filename, std::string& error);

}  // namespace bridge
