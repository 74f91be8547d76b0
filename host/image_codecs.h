// Private to the host library: the per-format readers and writers behind
// ReadImageFile / WriteImageFile. Each returns 0, or -1 with `error` set; none
// throws, and none allocates more than the size checks allow.
#pragma once

#include <cstdio>
#include <string>

#include "host/host.h"

namespace host {

// Largest image the host will hold whatever the pixel limit: sides up to
// 65535 and at most this many samples in all (about 1 GiB of 16-bit samples).
constexpr uint64_t kMaxImageSamples = uint64_t(1) << 29;

// The writers take only what CheckImageTarget lets through.
int ReadPng(FILE* file, Image& image, std::string& error);
// `level` 0..9, or -1 for libpng's default.
int WritePng(FILE* file, const Image& image, int level, std::string& error);
int ReadJpeg(FILE* file, Image& image, std::string& error);
int WriteJpeg(FILE* file, const Image& image, int quality, std::string& error);
int ReadTiff(const std::string& path, Image& image, std::string& error);
// Takes ownership of `fd` (closed in all cases). `compression` is a libtiff
// COMPRESSION_* code, 0 for Deflate.
int WriteTiff(int fd, const std::string& name, const Image& image, uint16_t compression, std::string& error);

}  // namespace host
