// Image files as a source and a sink for a streamed filter run: the source
// answers rows from the file as they are asked for, the sink writes rows in
// order to a temporary beside the target, taking every row the run did not
// deliver from the source, and renames it into place only at the end.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/image_codecs.h"
#include "host/image_stream.h"
#include "host/temp_files.h"
#include "platform/sys/regular_file.h"

namespace host {

FileImageSource::FileImageSource() = default;
FileImageSource::~FileImageSource() = default;

int FileImageSource::open(const std::string& path, std::string& error) {
  int refused = kSysFileRegular;
  std::string refusal;
  FILE* file = SysFopenRegularFile(path.c_str(), "rb", &refused, &refusal);
  if (!file) {
    error = (refused == kSysFileMissing ? "cannot open " : "cannot read ") + refusal;
    return -1;
  }
  const FileKind kind = KindFromContent(file);
  std::fclose(file);
  std::string why;
  int status = -1;
  switch (kind) {
    case FileKind::Png: status = OpenPngRows(path, rows_, why); break;
    case FileKind::Jpeg: status = OpenJpegRows(path, rows_, why); break;
    case FileKind::Tiff: status = OpenTiffRows(path, rows_, why); break;
    case FileKind::Unknown: why = "not a PNG, TIFF or JPEG file"; break;
  }
  if (status != 0) {
    rows_.reset();
    error = "cannot read " + path + ": " + why;
    return -1;
  }
  path_ = path;
  geometry_ = rows_->geometry();
  return 0;
}

void FileImageSource::setExtraNames(const std::vector<std::string>& names) { geometry_.extraNames = names; }

int FileImageSource::read(const PixelRect& rect, uint16_t* out, std::string& error) {
  const ImageGeometry& g = geometry_;
  if (!rows_ || rect.top < 0 || rect.left < 0 || rect.bottom > g.height || rect.right > g.width ||
      rect.top >= rect.bottom || rect.left >= rect.right) {
    error = "rectangle outside the image of " + path_;
    return -1;
  }
  const size_t channels = size_t(g.channels());
  const size_t rowSamples = size_t(rect.width()) * channels;
  const bool whole = rect.left == 0 && rect.right == g.width;
  for (int y = rect.top; y < rect.bottom; ++y, out += rowSamples) {
    uint16_t* into = out;
    if (!whole) {
      scratch_.resize(size_t(g.width) * channels);
      into = scratch_.data();
    }
    std::string why;
    if (rows_->readRow(y, into, why) != 0) {
      error = path_ + ": " + why;
      return -1;
    }
    if (!whole) std::memcpy(out, into + size_t(rect.left) * channels, rowSamples * sizeof(uint16_t));
  }
  return 0;
}

FileImageSink::FileImageSink() = default;

FileImageSink::~FileImageSink() {
  rows_.reset();  // closes the file
  if (file_) std::fclose(file_);
  if (!temp_.empty()) RemoveTemp(temp_);
}

int FileImageSink::open(const std::string& path, const ImageGeometry& geometry, const ImageWriteOptions& options,
                        ImageSource& rest, std::string& error) {
  Image probe;
  probe.depth = geometry.depth;
  probe.mode = geometry.mode;
  probe.extraNames = geometry.extraNames;
  if (CheckImageTarget(path, &probe, error) != 0) return -1;
  path_ = path;
  geometry_ = geometry;
  rest_ = &rest;
  const int fd = CreateTempBeside(path, temp_, error);
  if (fd < 0) return -1;
  std::string why;
  int status;
  const FileKind kind = KindFromExtension(path);
  if (kind == FileKind::Tiff) {
    status = StartTiffRows(fd, path, geometry, options.tiffCompression, rows_, why);
  } else {
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
      ::close(fd);
      why = std::strerror(errno);
      status = -1;
    } else {
      status = kind == FileKind::Png ? StartPngRows(file_, geometry, options.pngLevel, rows_, why)
                                     : StartJpegRows(file_, geometry, options.jpegQuality, rows_, why);
    }
  }
  if (status != 0) {
    error = "cannot write " + path + ": " + why;
    return -1;
  }
  return 0;
}

// Rows of the source up to `end`, as they were.
int FileImageSink::copyUntil(int end, std::string& error) {
  const size_t rowSamples = size_t(geometry_.width) * size_t(geometry_.channels());
  row_.resize(rowSamples);
  for (; next_ < end; ++next_) {
    if (rest_->read(PixelRect{next_, 0, next_ + 1, geometry_.width}, row_.data(), error) != 0) return -1;
    if (rows_->writeRow(row_.data(), error) != 0) {
      error = "cannot write " + path_ + ": " + error;
      return -1;
    }
  }
  return 0;
}

int FileImageSink::write(const PixelRect& rect, const uint16_t* samples, std::string& error) {
  const ImageGeometry& g = geometry_;
  if (!rows_ || finished_ || rect.top < next_ || rect.left < 0 || rect.bottom > g.height || rect.right > g.width ||
      rect.top >= rect.bottom || rect.left >= rect.right) {
    error = "rectangles must come top to bottom inside the image of " + path_;
    return -1;
  }
  if (copyUntil(rect.top, error) != 0) return -1;
  const size_t channels = size_t(g.channels());
  const size_t rectSamples = size_t(rect.width()) * channels;
  const bool whole = rect.left == 0 && rect.right == g.width;
  for (; next_ < rect.bottom; ++next_, samples += rectSamples) {
    const uint16_t* row = samples;
    if (!whole) {
      // The columns beside the rectangle are the source's.
      row_.resize(size_t(g.width) * channels);
      if (rest_->read(PixelRect{next_, 0, next_ + 1, g.width}, row_.data(), error) != 0) return -1;
      std::memcpy(row_.data() + size_t(rect.left) * channels, samples, rectSamples * sizeof(uint16_t));
      row = row_.data();
    }
    if (rows_->writeRow(row, error) != 0) {
      error = "cannot write " + path_ + ": " + error;
      return -1;
    }
  }
  return 0;
}

int FileImageSink::finish(std::string& error) {
  if (!rows_ || finished_) {
    error = "the result of " + path_ + " was already finished";
    return -1;
  }
  if (copyUntil(geometry_.height, error) != 0) return -1;
  std::string why;
  int status = rows_->finish(why);
  rows_.reset();
  if (file_) {
    if (std::fflush(file_) != 0 && status == 0) {
      status = -1;
      why = std::strerror(errno);
    }
    if (std::fclose(file_) != 0 && status == 0) {
      status = -1;
      why = std::strerror(errno);
    }
    file_ = nullptr;
  }
  if (status == 0 && std::rename(temp_.c_str(), path_.c_str()) != 0) {
    status = -1;
    why = std::strerror(errno);
  }
  if (status != 0) {
    error = "cannot write " + path_ + ": " + why;
    return -1;
  }
  ForgetTemp(temp_);
  temp_.clear();
  finished_ = true;
  return 0;
}

}  // namespace host
