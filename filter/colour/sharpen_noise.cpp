/*
 * Sets and checks the sharpening and noise settings. Validate repairs every out-of-range field
 * with its value from Defaults and reports whether all were in range. Key channel and shape ranges
 * come from the caller; the on flags, YUV flag and spares are not checked.
 */
#include "filter/colour/sharpen_noise.h"

// These values are also the fallbacks Validate uses for repairs.
void SharpenNoiseDefaults(SharpenNoise* b) {
  b->sharpenOn = 0;
  b->sharpenAmount = 6;
  b->sharpenKeyChannel = -1;
  b->noiseOn = 0;
  b->noiseYuv = 1;
  b->noiseRadius[0] = 0, b->noiseRadius[1] = 8, b->noiseRadius[2] = 4;
  b->noiseSpare1 = 0;
  b->noiseLevel[0] = 0, b->noiseLevel[1] = 16, b->noiseLevel[2] = 16;
  b->noiseSpare2 = 0;
  b->noiseShape = 4;
}

bool SharpenNoiseValidate(SharpenNoise* b, const SharpenNoiseRanges& r) {
  SharpenNoise d;
  SharpenNoiseDefaults(&d);
  bool valid = true;
  // A failed field is replaced but checking goes on, so one call repairs every field.
  auto keep = [&valid](int32_t& field, bool ok, int32_t fallback) {
    if (!ok) field = fallback, valid = false;
  };
  keep(b->sharpenAmount, b->sharpenAmount >= 1 && b->sharpenAmount <= 24, d.sharpenAmount);
  keep(b->sharpenKeyChannel, b->sharpenKeyChannel >= r.keyChannelLo && b->sharpenKeyChannel <= r.keyChannelHi,
       d.sharpenKeyChannel);
  // Slot 0 must stay zero; only slots 1 and 2 take values.
  keep(b->noiseRadius[0], b->noiseRadius[0] == 0, d.noiseRadius[0]);
  keep(b->noiseLevel[0], b->noiseLevel[0] == 0, d.noiseLevel[0]);
  for (int i = 1; i < 3; ++i) {
    keep(b->noiseRadius[i], b->noiseRadius[i] >= 3 && b->noiseRadius[i] <= 16, d.noiseRadius[i]);
    keep(b->noiseLevel[i], b->noiseLevel[i] >= 1 && b->noiseLevel[i] <= 50, d.noiseLevel[i]);
  }
  keep(b->noiseShape, b->noiseShape >= r.shapeLo && b->noiseShape <= r.shapeHi, d.noiseShape);
  return valid;
}
