// SXF wavelet codec: public interface.
//
// Reads and writes SXF files (signature, tagged header chunks, then one
// self-delimiting bit stream per horizontal stripe) through caller-supplied
// callbacks. The codec never allocates: SxfMemoryNeeds / SxfWriteMemoryNeeds
// say how large the five workspace buffers must be, the caller allocates them
// and hands them back in SxfWorkspace. Every operation returns a 16-bit status
// (0 = success, negative = failure, see SxfErrorText).
#pragma once

#include <cstddef>
#include <cstdint>

// ---- status codes ---------------------------------------------------------
enum : int16_t {
  kSxfOk = 0,
  kSxfInternalError = -1,
  kSxfLevelTooHigh = -2,
  kSxfInvalidImageSize = -3,
  kSxfInvalidSourceFormat = -4,
  kSxfInvalidColorspace = -5,
  kSxfInvalidResultPointer = -6,
  kSxfResultTooSmall = -7,
  kSxfInvalidDataPointer = -8,
  kSxfHeaderDamaged = -9,
  kSxfInvalidScale = -10,
  kSxfInvalidScanMode = -11,
  kSxfInvalidCodingParams = -12,
  kSxfFlushFailed = -13,
  kSxfFillFailed = -14,
  kSxfSeekFailed = -15,
  kSxfWrongVersion = -16,
  kSxfIllegalEndOfFile = -17,
  kSxfWrongKey = -18,
  kSxfFileDamaged = -19,
  kSxfSourceOutOfRange = -22,
  kSxfWrongInterface = -23,
};

// Text shown for a status; never null. UTF-8.
const char* SxfErrorText(int code);

// ---- limits and fixed values -----------------------------------------------
constexpr uint16_t kSxfInterfaceNumber = 8213;
constexpr uint32_t kSxfHeaderBufferSize = 356;
constexpr uint32_t kSxfUnlimited = 0x6FFFFFFF;
constexpr uint32_t kSxfDefaultResolution = 0x00480000;  // 72 dpi, 16.16
constexpr int kSxfMaxRegions = 255;
constexpr int kSxfMaxKeyChars = 32;  // characters of a key that enter its check and word
// Characters (bytes) a key may have wherever one is typed or scripted; the
// key block's text holds them. Beyond kSxfMaxKeyChars they do not count.
constexpr int kSxfMaxKeyText = 33;

// ---- pixel types between caller and codec -----------------------------------
enum SxfPixelType : int16_t {
  kSxfGrey8 = 1,
  kSxfRgb8 = 2,    // three 8-bit channels (RGB, Lab or plain)
  kSxfCmyk8 = 3,   // four 8-bit channels
  kSxfLab8 = 4,
  kSxfGrey16 = 5,
  kSxfRgb16 = 6,   // three 16-bit channels
  kSxfCmyk16 = 7,
  kSxfLab16 = 8,
};

int SxfPixelTypeChannels(int pixelType);   // 0 for an unknown type
int SxfPixelTypeBytes(int pixelType);      // bytes per sample, 0 if unknown
int SxfColourCodeChannels(int colourCode); // 0 for an unknown code
int SxfColourCodeDepth(int colourCode);    // 8 or 16, 0 if unknown

// Image descriptor: a band of rows in the caller's memory. Samples are
// interleaved per pixel; 16-bit samples are native uint16_t.
struct SxfImage {
  int32_t height;
  int32_t width;
  void* pixels;          // first row of the band now being exchanged
  int32_t rowSamples;    // row length in samples (stride)
  int16_t pixelType;     // SxfPixelType
  uint32_t resolutionX;  // 16.16 dpi
  uint32_t resolutionY;
  uint32_t largestValue; // 0 = default of the colour code
};

// ---- byte and bit stream ----------------------------------------------------
// fill: read up to maxBytes into buffer; returns the count, 0 at the end,
//       negative on failure.
// flush: write count bytes; returns non-zero on failure.
// seek: move the file position by a signed distance; negative on failure.
using SxfFillFn = int32_t (*)(void* context, uint8_t* buffer, int32_t maxBytes);
using SxfFlushFn = int32_t (*)(void* context, const uint8_t* data, int32_t count);
using SxfSeekFn = int32_t (*)(void* context, int32_t distance);

enum : uint32_t {
  kSxfStreamLimitReached = 1,
  kSxfStreamWriteFailed = 2,
  kSxfStreamNoMoreInput = 4,
  kSxfStreamClosed = 8,
};

struct SxfStream {
  int32_t mode;            // 1 = reading, 2 = writing
  uint8_t* buffer;         // caller's buffer
  uint32_t position;       // index of the next byte in buffer
  uint32_t capacity;
  uint32_t valid;          // bytes valid (reading) / pending (writing)
  uint32_t bufferOffset;   // absolute file offset of buffer[0]
  uint32_t limit;          // absolute byte limit, kSxfUnlimited = none
  uint32_t count;          // bytes transferred since the last reset
  uint32_t bitWord;
  int32_t bitCount;        // 0..31
  int32_t endOfData;
  uint32_t errors;         // kSxfStream* flags
  int16_t failure;         // first callback failure status (-13/-14/-15), 0 if none
  SxfFillFn fill;
  SxfFlushFn flush;
  SxfSeekFn seek;
  void* context;
};

// ---- header record -------------------------------------------------------------
struct SxfRegion {
  int32_t left;
  int32_t top;
  uint16_t width;   // inclusive: columns left .. left + width
  uint16_t height;  // inclusive: rows top .. top + height
};

struct SxfHeader {
  uint8_t version;
  uint32_t width;
  uint32_t height;
  uint8_t colourCode;
  uint8_t codingFlags;     // bit 0: striped
  uint32_t codedWidth;
  uint32_t stripeHeight;
  uint8_t levels;
  uint8_t wordWidth;       // always 32
  uint8_t rawPlanes;       // 255 = default (2)
  uint16_t stripeCount;
  uint8_t regionCount;
  uint8_t regionBoost;
  SxfRegion regions[kSxfMaxRegions];
  uint32_t* stripeLengths;      // caller's table of stripeCount entries, or null
  uint32_t stripeLengthCapacity;// entries the caller's table holds
  uint32_t stripeLengthSum;     // after reading: file length when "ST" was present
  uint32_t resolutionX;
  uint32_t resolutionY;
  uint16_t keyCheck;
  uint16_t freeQuality;         // 1024 = no key
  uint32_t largestValue;
  uint32_t privateLength;
  uint8_t* privateData;         // caller's buffer, or null
  uint32_t privateCapacity;
  uint16_t quality;
  uint32_t dataStart;
  // Filled by SxfReadHeader for the caller's convenience.
  int32_t channels;
  int32_t rowSamples;
  int32_t striped;
};

// Sets the defaults a reader starts from.
void SxfHeaderDefaults(SxfHeader* header);

// ---- key -----------------------------------------------------------------------
struct SxfKeyBlock {
  int16_t freeQuality;  // 0..1024
  uint32_t keyWord;     // 0 = derive from text
  char text[36];        // zero-terminated, at most kSxfMaxKeyText; empty = no key offered
};

uint16_t SxfKeyCheck(const char* text);
uint32_t SxfKeyWord(const char* text);

// ---- workspace -------------------------------------------------------------------
enum SxfBufferIndex {
  kSxfBufferState = 0,        // codec state (header, loop counters)
  kSxfBufferCoefficients = 1, // coefficient stripes
  kSxfBufferTransform = 2,    // vertical state, padding row, stripe lengths
  kSxfBufferNodes = 3,        // node words and the coding list
  kSxfBufferTables = 4,       // set bounds and position tables
};

struct SxfWorkspace {
  uint16_t interfaceNumber;  // kSxfInterfaceNumber
  uint32_t bufferSize[5];
  void* buffer[5];           // caller-owned, at least bufferSize bytes, 16-byte aligned
};

int16_t SxfInitWorkspace(SxfWorkspace* workspace);

// ---- decoding --------------------------------------------------------------------
enum : int16_t {
  kSxfRowsFirstCall = 1,
};

struct SxfDecodeState {
  int32_t firstRow;      // rows [firstRow, endRow) are delivered by the next call
  int32_t endRow;
  int16_t flags;         // kSxfRowsFirstCall on the first call
  SxfStream stream;      // reading stream, positioned by SxfReadHeader
  uint16_t quality;      // requested quality, 1024 = all that is stored
  const SxfKeyBlock* key;// key offered by the user, or null
  const SxfHeader* header; // read by SxfReadHeader; used on the first call
  // Set by SxfDecodeRows once the coded data breaks off (a file cut short,
  // or damaged after its header): decoding goes on quietly, the rows from
  // there on carry what was decoded before the break and nothing more.
  int16_t incomplete;
  // Threads that may decode stripes side by side (0 or 1: the caller's
  // alone). Used for striped files whose stripe table was read and whose
  // stream can seek; the pixels are those of one thread. Set before
  // SxfMemoryNeeds, which sizes the workspace for it, and keep it.
  int16_t threads;
};

// Sets up a reading stream over a caller buffer holding `valid` bytes read
// from file offset 0.
void SxfStreamInitRead(SxfStream* stream, uint8_t* buffer, uint32_t capacity, uint32_t valid,
                       SxfFillFn fill, SxfSeekFn seek, void* context);

int16_t SxfReadHeader(SxfHeader* result, SxfDecodeState* state, SxfWorkspace* workspace);
int16_t SxfMemoryNeeds(const SxfImage* image, SxfDecodeState* state, SxfWorkspace* workspace);
int16_t SxfDecodeRows(SxfImage* image, SxfDecodeState* state, SxfWorkspace* workspace);

// ---- encoding --------------------------------------------------------------------
enum : int16_t {
  kSxfEncodeFirstCall = 1,
  kSxfEncodeLastBand = 2,
};
enum : int16_t {
  kSxfCoderStriped = 1,
};

struct SxfRegionList {
  uint8_t count;   // at most 16 from the plug-in; the codec takes up to 255
  uint8_t boost;   // bit planes
  SxfRegion regions[16];
  uint8_t valueToRegion[256];
};

using SxfProgressFn = void (*)(void* context, int32_t percent);

struct SxfCodingParams {
  int32_t firstRow;
  int32_t endRow;
  int16_t callFlags;        // kSxfEncodeFirstCall, kSxfEncodeLastBand
  uint8_t* outBuffer;
  uint32_t outBufferSize;
  int32_t bytesWritten;     // kept by the codec
  int16_t qualityReached;   // kept by the codec
  SxfFlushFn write;
  SxfSeekFn seek;           // null: no stripe table, header written once
  void* context;
  int32_t byteBudget;       // <= 0: unlimited
  int16_t quality;          // 0..1024
  int16_t levels;           // 6
  int16_t coderFlags;       // kSxfCoderStriped
  const SxfRegionList* regions;
  int16_t colourCode;
  const SxfKeyBlock* key;   // null: no key protection
  uint32_t privateLength;
  const uint8_t* privateData;
  int16_t rawPlanes;        // -1 = default (2)
  SxfProgressFn progress;   // optional
  // Threads that may code stripes side by side (0 or 1: the caller's alone).
  // Used for striped coding without a byte budget (a budget shares bytes
  // from stripe to stripe); the file is byte for byte that of one thread.
  // Set before SxfWriteMemoryNeeds, which sizes the workspace for it. The
  // threads are the process's own, started once and then idle between
  // calls: nothing of a call runs once it has returned.
  int16_t threads;
};

int16_t SxfWriteMemoryNeeds(const SxfImage* image, const SxfCodingParams* params, SxfWorkspace* workspace);
int16_t SxfEncodeRows(const SxfImage* image, SxfCodingParams* params, SxfWorkspace* workspace);

// ---- lower layers, public for tests and tools --------------------------------------
// Writes the header through a writing stream; fills header->dataStart.
int16_t SxfWriteHeader(SxfHeader* header, SxfStream* stream);
// Pass count allowed by quality q with K bit planes, and its inverse.
int32_t SxfPassesForQuality(int32_t quality, int32_t planes);
int32_t SxfQualityForPasses(int32_t passes, int32_t planes);
