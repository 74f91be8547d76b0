// Row slices: the single source row and the single horizontally reduced row
// a reduction holds at any time, one buffer per channel.
#include <cstring>

#include "filter/base/guarded_alloc.h"
#include "filter/resample/resample_internal.h"

int RasMakeSl(RasSlice* slice, int width, int channels, int maxValue) {
  if (!slice) return kErrParam;
  std::memset(slice, 0, sizeof *slice);
  if (width < 1 || width > kReduceMaxSide || channels < 1 || channels > kReduceMaxChannels) return kErrParam;
  slice->width = width;
  slice->channels = channels;
  slice->bytesPerSample = maxValue < 256 ? 1 : 2;
  for (int c = 0; c < channels; ++c) {
    slice->rows[c] = GuardedAlloc(size_t(width) * size_t(slice->bytesPerSample));
    if (!slice->rows[c]) {
      RasFreeSl(slice);
      return kErrMemory;
    }
  }
  return kOk;
}

void RasFreeSl(RasSlice* slice) {
  if (!slice) return;
  for (void*& row : slice->rows) row = GuardedFree(row);
}
