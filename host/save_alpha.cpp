// Extra channels (alpha) of an image that is saved through a format module:
// the module's format stores the colour channels only (its four-channel
// code opens as CMYK), so losing the alpha is the user's decision, never a
// silent one.
#include "host/host.h"

namespace host {

int TakeAlphaForSave(Image& image, bool drop, const std::string& path, std::string& error) {
  if (image.extraNames.empty()) return 0;
  if (!drop) {
    error = "cannot save " + path + ": it has " +
            (image.extraNames.size() == 1 ? std::string("an alpha channel") : "extra channels") +
            ", which SXF cannot hold; give --drop-alpha to save its colour channels alone";
    return -1;
  }
  const int from = image.channels(), to = ColorChannels(image.mode);
  const size_t pixels = size_t(image.width) * size_t(image.height);
  for (size_t p = 0; p < pixels; ++p)
    for (int c = 0; c < to; ++c) image.samples[p * size_t(to) + size_t(c)] = image.samples[p * size_t(from) + size_t(c)];
  image.samples.resize(pixels * size_t(to));
  image.samples.shrink_to_fit();
  image.extraNames.clear();
  return 0;
}

}  // namespace host
