/*
 * Turns the user's choices for writing an image file into ImageWriteOptions and refuses those that
 * do not fit the output's kind. ParseTiffCompression maps a chosen name to a libtiff code,
 * KeepableTiffCompression reads an existing file's header to reuse its compression, and
 * ChooseWriteOptions combines the two: a named compression wins over the input's, and a
 * compression or PNG level given for a file of another kind fails. The kind is judged by the
 * lower-cased extension.
 */
#include "host/image_write_options.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/sys/regular_file.h"

namespace host {
namespace {

struct Named {
  const char* name;
  uint16_t code;
};
// The names a user may choose; PackBits can be kept from an input but not named.
constexpr Named kChoosable[] = {
    {"none", COMPRESSION_NONE}, {"lzw", COMPRESSION_LZW}, {"deflate", COMPRESSION_ADOBE_DEFLATE},
    {"zstd", COMPRESSION_ZSTD}};

// The lower-cased text after the last dot, but only when that dot falls after the last slash:
// "a.TIF" gives "tif", "dir.v2/file" and "file." give "".
std::string Extension(const std::string& path) {
  const size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

void Quiet(const char*, const char*, va_list) {}

}  // namespace

// Names match exactly and case-sensitively; a known name whose codec this libtiff lacks is
// refused.
int ParseTiffCompression(const std::string& name, uint16_t& code, std::string& error) {
  for (const Named& n : kChoosable) {
    if (name != n.name) continue;
    if (!TIFFIsCODECConfigured(n.code)) {
      error = "--compression " + name + ": this build of libtiff cannot write it";
      return -1;
    }
    code = n.code;
    return 0;
  }
  error = "--compression takes none, lzw, deflate or zstd, not '" + name + "'";
  return -1;
}

// A path ending in .tif or .tiff goes straight to libtiff; any other path must start with "II" or
// "MM", the TIFF byte-order marks, and a file shorter than four bytes gives 0.
uint16_t KeepableTiffCompression(const std::string& path) {
  if (!WritesTiff(path)) {
    // The content decides, not the name; a cheap look at the first bytes.
    FILE* f = SysFopenRegularFile(path.c_str(), "rb", nullptr, nullptr);
    if (!f) return 0;
    unsigned char magic[4] = {};
    const size_t got = std::fread(magic, 1, 4, f);
    std::fclose(f);
    if (got < 4 || !((magic[0] == 'I' && magic[1] == 'I') || (magic[0] == 'M' && magic[1] == 'M'))) return 0;
  }
  // The probe reports nothing: both handlers are silenced and restored after, whatever the
  // outcome.
  const TIFFErrorHandler oldError = TIFFSetErrorHandler(Quiet), oldWarning = TIFFSetWarningHandler(Quiet);
  uint16_t code = 0;
  const int fd = SysOpenRegularFile(path.c_str(), false, nullptr, nullptr);
  if (TIFF* tif = fd < 0 ? nullptr : TIFFFdOpen(fd, path.c_str(), "r")) {
    uint16_t c = 0;
    // The older Deflate code is mapped to Adobe Deflate, the code the writer uses.
    if (TIFFGetField(tif, TIFFTAG_COMPRESSION, &c)) code = c == COMPRESSION_DEFLATE ? COMPRESSION_ADOBE_DEFLATE : c;
    TIFFClose(tif);
  } else if (fd >= 0) {
    ::close(fd);
  }
  TIFFSetErrorHandler(oldError);
  TIFFSetWarningHandler(oldWarning);
  // Codes outside this set, or without a configured codec, give 0, which writes Deflate.
  const bool writable = code == COMPRESSION_NONE || code == COMPRESSION_LZW || code == COMPRESSION_ADOBE_DEFLATE ||
                        code == COMPRESSION_ZSTD || code == COMPRESSION_PACKBITS;
  return writable && TIFFIsCODECConfigured(code) ? code : 0;
}

// A code without a name comes back as its number, e.g. "compression 7".
std::string TiffCompressionName(uint16_t code) {
  for (const Named& n : kChoosable)
    if (n.code == code) return n.name;
  if (code == COMPRESSION_PACKBITS) return "packbits";
  return "compression " + std::to_string(code);
}

bool WritesTiff(const std::string& path) {
  const std::string ext = Extension(path);
  return ext == "tif" || ext == "tiff";
}

bool WritesPng(const std::string& path) { return Extension(path) == "png"; }

// A named compression applies only to TIFF output; with none named, a TIFF output keeps the
// input's, and a non-TIFF output leaves tiffCompression untouched. pngLevel is stored even when
// -1.
int ChooseWriteOptions(const std::string& output, const std::string& input, const std::string& compression,
                       int pngLevel, ImageWriteOptions& options, std::string& error) {
  if (!compression.empty()) {
    if (!WritesTiff(output)) {
      error = "--compression is for TIFF results; " + output + " is not one (use --png-level for PNG)";
      return -1;
    }
    if (ParseTiffCompression(compression, options.tiffCompression, error) != 0) return -1;
  } else if (WritesTiff(output) && !input.empty()) {
    options.tiffCompression = KeepableTiffCompression(input);
  }
  if (pngLevel >= 0 && !WritesPng(output)) {
    error = "--png-level is for PNG results; " + output + " is not one";
    return -1;
  }
  options.pngLevel = pngLevel;
  return 0;
}

}  // namespace host
