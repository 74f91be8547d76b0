// Image loading and the two codecs behind one small interface for the
// comparison program: SXF through its row API, OpenJPEG through memory streams.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sxfbench {

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  int channels = 0;  // 1 or 3, 8-bit samples
  std::vector<uint8_t> pixels;
  std::string name;
};

bool LoadPicture(const std::string& path, Picture& out, std::string& error);

struct SxfSettings {
  int colourCode = 2;
  bool striped = true;
  int32_t budget = 0;
  int quality = 1024;
  int threads = 1;  // stripes coded side by side (striped coding without a budget)
};

// Rows come from a callback so that very large images need not exist in memory.
using RowSource = std::function<void(int32_t row, uint8_t* dst)>;
using ByteSink = std::function<void(const uint8_t* data, size_t count)>;

struct SxfRun {
  int status = 0;
  uint64_t bytes = 0;
  uint64_t workspaceBytes = 0;
};

// The codec's workspace comes in large blocks as the format module allocates
// it (huge pages where the system offers them); true: plain new[] blocks.
void SxfUsePlainBlocks(bool plain);

SxfRun SxfEncodeToMemory(const Picture& pic, const SxfSettings& s, std::vector<uint8_t>& file);
SxfRun SxfDecodeFromMemory(const std::vector<uint8_t>& file, Picture& out, int threads = 1);
// Streams a large image through a file, never holding more than a band.
SxfRun SxfEncodeRowsToFile(int32_t width, int32_t height, int channels, const SxfSettings& s,
                           const RowSource& rows, FILE* file);
SxfRun SxfDecodeRowsFromFile(FILE* file, const std::function<void(int32_t row, const uint8_t* src)>& rows);

// threads <= 1: all work in the calling thread; otherwise OpenJPEG's own pool.
bool OpjEncode(const Picture& pic, double ratio, std::vector<uint8_t>& file, int threads = 1);
bool OpjDecode(const std::vector<uint8_t>& file, Picture& out, int threads = 1);

double Psnr(const Picture& a, const Picture& b);

}  // namespace sxfbench
