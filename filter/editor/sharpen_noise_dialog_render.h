// The sharpen/noise dialog's renderer: a region of image pixels through the
// noise stage and the row pipeline (the all-tools transform with unsharp
// masking), as the filtering pass sends rows, into 8-bit blue-green-red
// pixels for the screen. Open to the benchmark and the tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/colour/circuit/circuit.h"
#include "filter/colour/colour.h"

struct SharpenNoiseRenderer {
  void* circuitBlock;   // the all-tools transform as a ColorCircuit file, owned
  FileSpec circuitSpec;
  int32_t depth;  // bytes per sample of the rows pushed
  int32_t space;
};

// The circuit file block every render reads its transform from.
constexpr size_t kSharpenNoiseCircuitBytes = 265000;

// Builds the all-tools transform of editPars at gridLevel for rows of
// `depth` bytes per sample and keeps it only as its circuit file: each
// render's pipeline reads its own copy from there, so holding the built
// transform as well would double the dialog's largest need. A status; on
// failure nothing is held.
int SharpenNoiseRendererOpen(SharpenNoiseRenderer* renderer, EditPars* editPars, int gridLevel, int depth);
void SharpenNoiseRendererClose(SharpenNoiseRenderer* renderer);

// Renders width x height pixels given as three packed planes of `depth`
// bytes per sample (16-bit samples use the full 0..65535 range) into rows
// of blue, green, red bytes `rowBytes` apart. withStages: apply editPars'
// noise reduction and sharpening when they are on.
int SharpenNoiseRender(const SharpenNoiseRenderer* renderer, const EditPars* editPars, bool withStages,
                       void* const planes[3], int width, int height, uint8_t* bgr, ptrdiff_t rowBytes);

// Pixels the view region needs beyond what it shows.
int SharpenNoiseMargin(const EditPars* editPars);
