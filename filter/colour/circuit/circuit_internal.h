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

struct CCCell8 {
  int32_t offset;
  uint32_t fraction;
};

// One cell of a 16-bit input channel whose samples lie at least 256 apart.
// The fraction ((h - S[j]) 32768 + width / 2) / width is computed exactly as
// ((h 32768 + bias) magic) >> 48 with bias = width / 2 - S[j] 32768 and
// magic = ceil(2^48 / width).
struct CCCell16 {
  int64_t bias;
  uint64_t magic;
  int32_t offset;  // j * nodes per step
};
constexpr int kCCCellMagicShift = 48;
// Sample gap (16-bit units) from which a channel takes the compact tables.
constexpr uint32_t kCCCompactGap = 256;

// The same location for sixteen pixels at once (AVX-512, circuit_simd.cpp):
// small tables that fit in registers, for channels of at most
// kCCSimdMaxSamples samples (and, with 16-bit input, samples at least
// kCCCompactGap apart, so that a run of 256 values holds at most one cell
// boundary).
constexpr int kCCSimdMaxSamples = 33;
struct CCSimdChan {
  uint8_t first[256];       // cell of value 256 b (16-bit input) or 257 b (8-bit input)
  uint32_t next[32];        // value from which cell j + 1 begins; 65536 for the last cell
  uint32_t startWidth[32];  // S[j] | (S[j + 1] - S[j]) << 16, 16-bit units
  float inverse[32];        // 1 / (S[j + 1] - S[j]), for the fraction's first guess
  int32_t offset[32];       // j * nodes per step
};

struct CCInChan {
  int low, high;  // pixel range, recorded
  int n;          // grid size (256 or 65536 for curve circuits)
  uint16_t samples[kCCMaxSamples];
  int stride;  // entries between neighbouring nodes along this channel
  // Grid circuits with nIn > 1; offsets count nodes (stride / nOut per step).
  // 8-bit input: per value, the cell offset and the fraction (0..32768) side
  // by side. 16-bit input: per value, the cell index << 16 | fraction, and the
  // offset of each cell index.
  CCCell8* cell8;        // 256, inDepth 1
  uint32_t* cell16;      // 65536, inDepth 2, samples closer than kCCCompactGap
  int32_t* cellOffset;   // 256, with cell16
  // inDepth 2 with samples at least kCCCompactGap apart: the cell of the
  // first value of each run of 256 values (the cell of any value is that one
  // or the next), and the cells. No 65536-entry table to miss in the cache.
  uint32_t* coarse;      // 256: cell | (start of the next cell, 65536 if none) << 8
  CCCell16* cells;       // n - 1
  int tableDepth;        // depth the tables above were built for (0 none)
  CCSimdChan* simd;      // when the wide kernel can take this channel, built with the tables above
};

struct CCOutChan {
  int low, high;
  // Grid circuits with nIn > 1: 256 bytes (outDepth 1), 65536 words (outDepth 2)
  // or null (outDepth 2, full range: the value is written directly).
  void* table;
  int tableDepth;
  int identity;  // an 8-bit table that maps every value to itself (full range)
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
  // Grid circuits with nIn > 1 and nOut > 1: every node again as two 64-bit
  // words holding its entries in 32-bit lanes (0 | 1 << 32, 2 | 3 << 32), so
  // one multiply weighs two output channels.
  uint64_t* packed;
  // Three-input grids on processors with the wide kernel: every node as one
  // 64-bit word of four 16-bit entries (0 | 1 << 16 | 2 << 32 | 3 << 48).
  uint64_t* simdNodes;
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
// Allocates the data table (zeroed). 0, kErrParam when too large or shapes unset, kErrMemory.
int CCAllocData(ColorCircuit* cc);
// Table builders (circuit_tables.cpp). Each frees and rebuilds its tables;
// 0 or kErrMemory.
int CCBuildInputTables(ColorCircuit* cc, int chan);
// True when every set channel's samples lie kCCCompactGap or more apart.
bool CCCompactInput(const ColorCircuit* cc);
int CCBuildOutputTable(ColorCircuit* cc, int chan);
int CCBuildDirectTables(ColorCircuit* cc);
int CCBuildPacked(ColorCircuit* cc);
void CCPackNode(ColorCircuit* cc, size_t node);
void CCFreeInputTables(CCInChan* ch);
void CCFreeOutputTables(CCOutChan* ch);
// Rebuilds everything the current state allows. 0 or kErrMemory.
int CCRebuildAll(ColorCircuit* cc);
// Shift and rounding of the interpolation sum for a precision and output depth.
void CCChooseShift(ColorCircuit* cc);

// Sets shift and rounding for the depths, rebuilds every table and marks the
// circuit complete. 0 or kErrMemory.
int CCFinish(ColorCircuit* cc);

// The wide grid kernel (circuit_simd.cpp) runs at CpuLevel() kCpuAvx512.
// True when CCRunKernel would hand this circuit's pixels to the wide kernel.
bool CCSimdUsable(const ColorCircuit* cc);
// Runs the wide kernel over whole blocks of 16 pixels; returns the pixels
// done (the caller finishes the rest with the scalar kernel).
long CCRunSimdGrid(const ColorCircuit* cc, long count, const ChannelRun& in, const ChannelRun& out);
// Builds (or drops) the wide tables of one input channel; 0 or kErrMemory.
int CCBuildSimdChan(ColorCircuit* cc, int chan, const uint32_t* s16);

// Selects and runs the kernel; arguments already checked.
int CCRunKernel(const ColorCircuit* cc, long count, const ChannelRun& in, const ChannelRun& out);

// Park-Miller stream cipher of the file: one state for the whole stream.
struct CCScrambler {
  int32_t state;
};
void CCScramblerStart(CCScrambler* s);
void CCScramble(CCScrambler* s, uint8_t* bytes, size_t n);
