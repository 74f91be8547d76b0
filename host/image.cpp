// Image files by kind: PNG, TIFF and JPEG are recognised by their first
// bytes when reading and chosen by extension when writing. Writing goes to
// a temporary file in the destination folder that is renamed into place
// only when complete, so a failed write never leaves a partial file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/image_codecs.h"
#include "host/image_write_options.h"
#include "host/temp_files.h"
#include "platform/sys/regular_file.h"

namespace host {

const char* ColorModeName(ColorMode mode) {
  switch (mode) {
    case ColorMode::Gray: return "grey";
    case ColorMode::RGB: return "RGB";
    case ColorMode::CMYK: return "CMYK";
    case ColorMode::Lab: return "Lab";
  }
  // Reached only for a value outside the four enumerators; the result is used in messages.
  return "?";
}

int ColorChannels(ColorMode mode) {
  switch (mode) {
    case ColorMode::Gray: return 1;
    case ColorMode::CMYK: return 4;
    // RGB, Lab and any unknown value all count as three channels.
    default: return 3;
  }
}

std::vector<std::string> ColorChannelNames(ColorMode mode) {
  switch (mode) {
    case ColorMode::Gray: return {"Gray"};
    case ColorMode::RGB: return {"Red", "Green", "Blue"};
    case ColorMode::CMYK: return {"Cyan", "Magenta", "Yellow", "Black"};
    case ColorMode::Lab: return {"Lightness", "a", "b"};
  }
  // An unknown mode gets no names, though ColorChannels counts it as three channels.
  return {};
}

// The product is taken in size_t so it cannot overflow int. Earlier contents are discarded and
// every sample starts at zero.
void Image::allocate() { samples.assign(size_t(width) * size_t(height) * size_t(channels()), 0); }

namespace {
// Pixel limit shared by every later CheckImageSize call in the process; SetMaxImagePixels replaces
// it.
uint64_t gMaxPixels = kDefaultMaxImagePixels;
}

void SetMaxImagePixels(uint64_t pixels) { gMaxPixels = pixels; }
uint64_t MaxImagePixels() { return gMaxPixels; }

int CheckImageSize(uint64_t width, uint64_t height, uint64_t channels, std::string& error) {
  if (width == 0 || height == 0 || channels == 0) {
    error = "the image is empty";
    return -1;
  }
  // The fixed limits are checked before the adjustable one. Example: 40000 x 40000 x 3 is 4.8
  // billion samples, above 536870912, so it is refused with a message counting samples.
  if (width > 65535 || height > 65535 || width * height * channels > kMaxImageSamples) {
    error = "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) + " x " +
            std::to_string(channels) + " samples)";
    return -1;
  }
  // Counts pixels, not samples, so the same limit holds for grey and CMYK images alike.
  if (width * height > gMaxPixels) {
    error = "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
            " pixels, the limit is " + std::to_string(gMaxPixels) + "; see --max-pixels)";
    return -1;
  }
  return 0;
}

FileKind KindFromExtension(const std::string& path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of('/');
  // The extension is the text after the last dot, and only when that dot lies in the final path
  // component. "dir.d/file" is Unknown, "a.JPG" becomes Jpeg after lowercasing, and "x." is
  // Unknown.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return FileKind::Unknown;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == "png") return FileKind::Png;
  if (ext == "tif" || ext == "tiff") return FileKind::Tiff;
  if (ext == "jpg" || ext == "jpeg") return FileKind::Jpeg;
  return FileKind::Unknown;
}

namespace {

// What the kind cannot hold of this image, or "".
std::string KindRefusal(FileKind kind, const Image& image) {
  // Only PNG and JPEG have limits here; TIFF always gets "".
  if (kind == FileKind::Png) {
    if (image.mode != ColorMode::Gray && image.mode != ColorMode::RGB)
      return std::string("PNG holds grey and RGB images only, not ") + ColorModeName(image.mode) + "; write .tif";
    // One extra channel is allowed and is taken as alpha; two or more send the user to TIFF.
    if (image.extraNames.size() > 1) return "PNG holds at most one extra channel (alpha); write .tif";
  } else if (kind == FileKind::Jpeg) {
    if (image.depth != 8) return "JPEG holds 8 bits per channel only, the image has 16; write .png or .tif";
    if (image.mode == ColorMode::Lab) return "JPEG cannot hold Lab images; write .tif";
    if (!image.extraNames.empty()) return "JPEG cannot hold extra channels (alpha); write .png or .tif";
  }
  return "";
}

}  // namespace

FileKind KindFromContent(FILE* file) {
  unsigned char magic[8] = {};
  // Files shorter than a signature fail that comparison because `got` is checked first.
  size_t got = std::fread(magic, 1, sizeof magic, file);
  // Rewound so the decoder that follows starts at the first byte.
  std::rewind(file);
  if (got >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) return FileKind::Png;
  // Two forms of TIFF header, each in either byte order, are accepted.
  if (got >= 4 && (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0 ||
                   std::memcmp(magic, "II+\0", 4) == 0 || std::memcmp(magic, "MM\0+", 4) == 0))
    return FileKind::Tiff;
  if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return FileKind::Jpeg;
  return FileKind::Unknown;
}

int CheckImageTarget(const std::string& path, const Image* image, std::string& error) {
  const FileKind kind = KindFromExtension(path);
  if (kind == FileKind::Unknown) {
    error = "cannot write " + path + ": unknown extension (use .png, .tif, .tiff, .jpg or .jpeg)";
    return -1;
  }
  // A null image checks the extension alone.
  const std::string why = image ? KindRefusal(kind, *image) : "";
  if (!why.empty()) {
    error = "cannot write " + path + ": " + why;
    return -1;
  }
  return 0;
}

FILE* OpenImageFile(const std::string& path, std::string& error) {
  int refused = kSysFileRegular;
  std::string refusal;
  FILE* file = SysFopenRegularFile(path.c_str(), "rb", &refused, &refusal);
  // A missing file gives "cannot open" and any other refusal gives "cannot read", each followed by
  // the refusal text.
  if (!file) error = (refused == kSysFileMissing ? "cannot open " : "cannot read ") + refusal;
  return file;
}

int ReadImageFile(const std::string& path, Image& image, std::string& error) {
  // Reset first so every failure leaves an empty image.
  image = Image{};
  FILE* file = OpenImageFile(path, error);
  if (!file) return -1;
  const FileKind kind = KindFromContent(file);

  int status = -1;
  std::string why;
  switch (kind) {
    case FileKind::Png: status = ReadPng(file, image, why); break;
    case FileKind::Jpeg: status = ReadJpeg(file, image, why); break;
    // The TIFF reader opens the path itself. The stream is closed first and nulled so the close
    // below does not run twice.
    case FileKind::Tiff: std::fclose(file); file = nullptr; status = ReadTiff(path, image, why); break;
    case FileKind::Unknown: why = "not a PNG, TIFF or JPEG file"; break;
  }
  if (file) std::fclose(file);
  if (status != 0) {
    // Cleared again so a partly decoded image is not left behind.
    image = Image{};
    error = "cannot read " + path + ": " + why;
    return -1;
  }
  return 0;
}

int WriteImageFile(const std::string& path, const Image& image, std::string& error, int jpegQuality) {
  ImageWriteOptions options;
  options.jpegQuality = jpegQuality;
  // Every option except JPEG quality keeps its default.
  return WriteImageFile(path, image, options, error);
}

int WriteImageFile(const std::string& path, const Image& image, const ImageWriteOptions& options,
                   std::string& error) {
  if (CheckImageTarget(path, &image, error) != 0) return -1;
  const FileKind kind = KindFromExtension(path);
  // The samples must number exactly width x height x channels, and the depth must be 8 or 16,
  // before any file is created.
  if (image.samples.size() != size_t(image.width) * image.height * image.channels() ||
      image.width <= 0 || image.height <= 0 || (image.depth != 8 && image.depth != 16)) {
    error = "cannot write " + path + ": the image is empty or inconsistent";
    return -1;
  }
  std::string temp;
  // The temporary is made beside the target so the final rename stays within one folder.
  const int fd = CreateTempBeside(path, temp, error);
  if (fd < 0) return -1;

  std::string why;
  int status = -1;
  if (kind == FileKind::Tiff) {
    // WriteTiff takes ownership of fd and closes it in all cases.
    status = WriteTiff(fd, path, image, options.tiffCompression, why);
  } else {
    FILE* file = ::fdopen(fd, "wb");
    if (!file) {
      ::close(fd);
      why = std::strerror(errno);
    } else {
      status = kind == FileKind::Png ? WritePng(file, image, options.pngLevel, why)
                                      : WriteJpeg(file, image, options.jpegQuality, why);
      // Flush and close errors replace the status only if the encoder succeeded, so the first
      // failure's message is the one reported.
      if (std::fflush(file) != 0 && status == 0) {
        status = -1;
        why = std::strerror(errno);
      }
      if (std::fclose(file) != 0 && status == 0) {
        status = -1;
        why = std::strerror(errno);
      }
    }
  }
  // The target is replaced only after the whole file has been written and closed.
  if (status == 0 && std::rename(temp.c_str(), path.c_str()) != 0) {
    status = -1;
    why = std::strerror(errno);
  }
  if (status != 0) {
    RemoveTemp(temp);
    error = "cannot write " + path + ": " + why;
    return -1;
  }
  // On success the temporary has become the target, so it is forgotten rather than removed.
  ForgetTemp(temp);
  return 0;
}

}  // namespace host
