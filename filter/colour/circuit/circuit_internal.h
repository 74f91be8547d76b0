// The circuit's inside: the record with its evaluation tables, shared by the
// construction, file, kernel and pipeline sources of this library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/colour/circuit/circuit.h"

constexpr int kCCMaxChan = 4;
constexpr int kCCMaxSamples = 256;
constexpr int kCCFracOne = 32768;
// Largest data table a circuit may hold; keeps a hostile file from asking for
// gigabytes (the builder's largest table is about 216 kB).
constexpr size_t kCCMaxTableBytes = size_t(64) << 20;

struct CCInChan {
  int low, high;  // pixel range, recorded
  int n;          // grid size (256 or 65536 for curve circuits)
  uint16_t samples[kCCMaxSamples];
  int stride;  // entries between neighbouring nodes along this channel
  // Grid circuits with nIn > 1:
  int32_t* cellOffset;  // 256: per 8-bit value (inDepth 1) or per cell index (inDepth 2)
  uint8_t* cellIndex;   // 65536, inDepth 2 only
  uint16_t* fraction;   // 256 or 65536 values 0..32768
  int tableDepth;       // depth the tables above were built for (0 none)
};

struct CCOutChan {
  int low, high;
  // Grid circuits with nIn > 1: 256 bytes (outDepth 1), 65536 words (outDepth 2)
  // or null (outDepth 2, full range: the value is written directly).
  void* table;
  int tableDepth;
  // Curve and one-input circuits: the direct table of this output channel,
  // 256/65536 entries of 8/16 bits by depths, and the second stage (256 words)
  // of the 16-bit path through 8-bit tables.
  void* direct;
  uint16_t* direct2;
};

struct ColorCircuit {
  int kind;
  int nIn, nOut;
  int inSpace, outSpace;
  int hasGrid;
  int precision;  // 1 or 2
  int inDepth, outDepth;
  int shift;
  uint32_t rounding;
  int complete;            // last entry stored, tables built
  int directIn, directOut;  // depths the direct tables were built for (0 none)
  CCInChan in[kCCMaxChan];
  CCOutChan out[kCCMaxChan];
  void* data;         // uint8_t or uint16_t entries
  size_t dataValues;  // entries * nOut
  size_t dataEntries;
};

inline bool CCInterpolates(const ColorCircuit* cc) { return cc->hasGrid && cc->nIn > 1; }
inline int CCFullScale(int depthOrPrecision) { return depthOrPrecision == 2 ? 65535 : 255; }
inline int CCSpaceChannels(int space) {
  switch (space) {
    case 1:
    case 7:
    case 8:
      return 3;
    case 4:
      return 4;
    case 5:
      return 1;
    default:
      return 0;
  }
}

// Entries the data table holds, 0 when it would exceed kCCMaxTableBytes.
size_t CCTableEntries(const ColorCircuit* cc);
// Allocates the data table (zeroed). 0, -1 when too large or shapes unset, -3.
int CCAllocData(ColorCircuit* cc);
// Table builders (circuit_tables.cpp). Each frees and rebuilds its tables;
// 0 or -3.
int CCBuildInputTables(ColorCircuit* cc, int chan);
int CCBuildOutputTable(ColorCircuit* cc, int chan);
int CCBuildDirectTables(ColorCircuit* cc);
void CCFreeInputTables(CCInChan* ch);
void CCFreeOutputTables(CCOutChan* ch);
// Rebuilds everything the current state allows. 0 or -3.
int CCRebuildAll(ColorCircuit* cc);
// Shift and rounding of the interpolation sum for a precision and output depth.
void CCChooseShift(ColorCircuit* cc);

// Sets shift and rounding for the depths, rebuilds every table and marks the
// circuit complete. 0 or -3.
int CCFinish(ColorCircuit* cc);

// Selects and runs the kernel; arguments already checked.
int CCRunKernel(const ColorCircuit* cc, long count, const ChannelRun& in, const ChannelRun& out);

// Park-Miller stream cipher of the file: one state for the whole stream.
struct CCScrambler {
  int32_t state;
};
void CCScramblerStart(CCScrambler* s);
void CCScramble(CCScrambler* s, uint8_t* bytes, size_t n);
