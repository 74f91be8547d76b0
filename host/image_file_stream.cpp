// Image files as a source and a sink for a streamed filter run: the source
// answers rows from the file as they are asked for, the sink writes rows in
// order to a temporary beside the target, taking every row the run did not
// deliver from the source, and renames it into place only at the end.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "host/image_codecs.h"
#include "host/image_stream.h"
#include "host/read_ahead.h"
#include "host/temp_files.h"
#include "platform/sys/regular_file.h"
#include "platform/sys/thread_count.h"

namespace host {

FileImageSource::FileImageSource() = default;
FileImageSource::~FileImageSource() = default;

int FileImageSource::open(const std::string& path, std::string& error) {
  FILE* file = OpenImageFile(path, error);
  if (!file) return -1;
  // The kind is read from the content and the stream closed, because each row opener reopens the
  // path itself.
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
  // Geometry is copied before any wrapping. With more than one thread, the reader is wrapped by
  // ReadRowsAhead.
  if (PlatformThreadCount() > 1) rows_ = ReadRowsAhead(std::move(rows_));
  return 0;
}

// Only the extra-channel names this source reports are replaced; the rows read are unchanged.
void FileImageSource::setExtraNames(const std::vector<std::string>& names) { geometry_.extraNames = names; }

int FileImageSource::read(const PixelRect& rect, uint16_t* out, std::string& error) {
  const ImageGeometry& g = geometry_;
  // The rectangle is half-open, [top, bottom) by [left, right), and must be non-empty and inside
  // the image.
  if (!rows_ || rect.top < 0 || rect.left < 0 || rect.bottom > g.height || rect.right > g.width ||
      rect.top >= rect.bottom || rect.left >= rect.right) {
    error = "rectangle outside the image of " + path_;
    return -1;
  }
  const size_t channels = size_t(g.channels());
  const size_t rowSamples = size_t(rect.width()) * channels;
  // Full-width rows are read straight into `out`. A narrower rectangle reads each full row into
  // scratch_ and copies its columns. Example: width 100, 3 channels, columns 10 to 20: a
  // 300-sample row is read and samples 30 to 59 are copied.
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

// Encoding and writing run on their own thread, a couple of blocks behind
// the filter, so that with two processors the file is written while the
// next strip is filtered. The blocks waiting are bounded, and so is memory.
struct FileImageSink::Writer {
  explicit Writer(RowWriter& rows, size_t rowSamples) : rows(rows), rowSamples(rowSamples) {
    // Started in the body, after every member is constructed, since run touches the mutex and
    // queues at once.
    thread = std::thread([this] { run(); });
  }
  // Joins the thread, so RowWriter is never used after the Writer is gone.
  ~Writer() { stop(); }

  // Takes the block (swapped out); false once the thread has failed.
  bool push(std::vector<uint16_t>& block, std::string& error) {
    std::unique_lock<std::mutex> lock(mutex);
    // Blocks while two blocks are queued; a failure in the thread also wakes it.
    room.wait(lock, [&] { return queue.size() < kMaxBlocks || failed; });
    if (failed) {
      error = failure;
      return false;
    }
    queue.emplace_back();
    // The swap hands over the caller's storage without copying.
    queue.back().swap(block);
    // The caller fills a block already written next, so no new memory is
    // touched after the first few.
    if (!spare.empty()) {
      block.swap(spare.back());
      spare.pop_back();
    }
    ready.notify_one();
    return true;
  }
  // Waits for every block to be written; false when one was not.
  bool drain(std::string& error) {
    std::unique_lock<std::mutex> lock(mutex);
    // Waits for an empty queue and an idle thread, so the block the thread has already popped is
    // also written.
    room.wait(lock, [&] { return (queue.empty() && !busy) || failed; });
    if (failed) error = failure;
    return !failed;
  }
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Set under the lock so the wait in run cannot miss it.
      stopping = true;
    }
    ready.notify_one();
    // run leaves only once the queue is empty, so blocks queued before stop are still written
    // unless a row fails.
    if (thread.joinable()) thread.join();
  }
  void run() {
    std::vector<uint16_t> block;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (!block.empty()) {
          // The written block goes to spare so push can hand its memory back to the caller.
          spare.push_back(std::move(block));
          block = {};
        }
        // Clearing busy and notifying room together wakes both a waiting push and drain.
        busy = false;
        room.notify_all();
        ready.wait(lock, [&] { return stopping || !queue.empty(); });
        // Reached only when stopping and the queue is empty.
        if (queue.empty()) return;
        block.swap(queue.front());
        queue.pop_front();
        busy = true;
      }
      std::string why;
      for (size_t at = 0; at < block.size() && why.empty(); at += rowSamples)
        if (rows.writeRow(block.data() + at, why) != 0 && why.empty()) why = "write failed";
      if (!why.empty()) {
        std::lock_guard<std::mutex> lock(mutex);
        failed = true;
        failure = why;
        // Queued blocks are dropped; every later push and drain reports this failure.
        queue.clear();
        room.notify_all();
        return;
      }
    }
  }

  // Bounds the blocks waiting, so at most two queued and one in progress hold rows at a time.
  static constexpr size_t kMaxBlocks = 2;
  RowWriter& rows;
  const size_t rowSamples;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable ready, room;
  std::deque<std::vector<uint16_t>> queue;
  std::vector<std::vector<uint16_t>> spare;
  bool busy = false, stopping = false, failed = false;
  std::string failure;
};

FileImageSink::FileImageSink() = default;

FileImageSink::~FileImageSink() {
  // The order matters: the thread stops before the row writer goes, and the row writer before the
  // stream is closed. Then any temporary left unrenamed is removed.
  writer_.reset();  // stops the thread before the file goes
  rows_.reset();    // closes the file
  if (file_) std::fclose(file_);
  if (!temp_.empty()) RemoveTemp(temp_);
}

int FileImageSink::open(const std::string& path, const ImageGeometry& geometry, const ImageWriteOptions& options,
                        ImageSource& rest, std::string& error) {
  // The probe carries only what CheckImageTarget looks at: depth, mode and extra names.
  Image probe;
  probe.depth = geometry.depth;
  probe.mode = geometry.mode;
  probe.extraNames = geometry.extraNames;
  if (CheckImageTarget(path, &probe, error) != 0) return -1;
  path_ = path;
  geometry_ = geometry;
  // `rest` must outlive the sink, because copyUntil and write read rows from it.
  rest_ = &rest;
  // temp_ is set here, so the destructor removes the temporary after any later failure.
  const int fd = CreateTempBeside(path, temp_, error);
  if (fd < 0) return -1;
  std::string why;
  int status;
  const FileKind kind = KindFromExtension(path);
  if (kind == FileKind::Tiff) {
    // The TIFF writer takes ownership of fd.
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
  if (PlatformThreadCount() > 1) {
    try {
      writer_ = std::make_unique<Writer>(*rows_, size_t(geometry.width) * size_t(geometry.channels()));
    } catch (...) {
      // If the thread cannot start, rows are written on the caller's thread instead.
      writer_.reset();  // no thread: the rows are written in turn instead
    }
  }
  return 0;
}

int FileImageSink::put(const uint16_t* rows, int count, std::string& error) {
  const size_t rowSamples = size_t(geometry_.width) * size_t(geometry_.channels());
  if (writer_) {
    // Copied because the caller may reuse `rows` once put returns. push swaps block_ out and
    // refills it from spare, so its memory is reused.
    block_.assign(rows, rows + rowSamples * size_t(count));
    if (!writer_->push(block_, error)) {
      error = "cannot write " + path_ + ": " + error;
      return -1;
    }
    return 0;
  }
  // With no thread, rows go straight to the writer in order.
  for (int k = 0; k < count; ++k)
    if (rows_->writeRow(rows + rowSamples * size_t(k), error) != 0) {
      error = "cannot write " + path_ + ": " + error;
      return -1;
    }
  return 0;
}

// Rows of the source up to `end`, as they were.
int FileImageSink::copyUntil(int end, std::string& error) {
  const size_t rowSamples = size_t(geometry_.width) * size_t(geometry_.channels());
  // Reads at most 64 rows at a time to bound memory. Example: 150 rows to copy go as 64, 64 and
  // 22.
  constexpr int kRows = 64;
  while (next_ < end) {
    const int count = std::min(kRows, end - next_);
    row_.resize(rowSamples * size_t(count));
    if (rest_->read(PixelRect{next_, 0, next_ + count, geometry_.width}, row_.data(), error) != 0) return -1;
    if (put(row_.data(), count, error) != 0) return -1;
    next_ += count;
  }
  return 0;
}

int FileImageSink::write(const PixelRect& rect, const uint16_t* samples, std::string& error) {
  const ImageGeometry& g = geometry_;
  // A rectangle starting above next_ is refused, so rows go forward only and each is written once.
  if (!rows_ || finished_ || rect.top < next_ || rect.left < 0 || rect.bottom > g.height || rect.right > g.width ||
      rect.top >= rect.bottom || rect.left >= rect.right) {
    error = "rectangles must come top to bottom inside the image of " + path_;
    return -1;
  }
  // Rows skipped between the last write and this rectangle come from the source unchanged.
  if (copyUntil(rect.top, error) != 0) return -1;
  const size_t channels = size_t(g.channels());
  const size_t rectSamples = size_t(rect.width()) * channels;
  const int count = rect.height();
  if (rect.left == 0 && rect.right == g.width) {
    if (put(samples, count, error) != 0) return -1;
    next_ = rect.bottom;
    return 0;
  }
  // The columns beside the rectangle are the source's.
  const size_t rowSamples = size_t(g.width) * channels;
  row_.resize(rowSamples * size_t(count));
  // Full rows are read from the source, and the rectangle's columns are laid over them.
  if (rest_->read(PixelRect{rect.top, 0, rect.bottom, g.width}, row_.data(), error) != 0) return -1;
  for (int k = 0; k < count; ++k)
    std::memcpy(row_.data() + rowSamples * size_t(k) + size_t(rect.left) * channels, samples + rectSamples * size_t(k),
                rectSamples * sizeof(uint16_t));
  if (put(row_.data(), count, error) != 0) return -1;
  next_ = rect.bottom;
  return 0;
}

int FileImageSink::finish(std::string& error) {
  if (!rows_ || finished_) {
    error = "the result of " + path_ + " was already finished";
    return -1;
  }
  // Fills every remaining row from the source, so the file gets all `height` rows.
  if (copyUntil(geometry_.height, error) != 0) return -1;
  if (writer_) {
    const bool written = writer_->drain(error);
    // Resetting joins the thread, so rows_->finish never runs while a writeRow is still under way.
    writer_.reset();
    if (!written) {
      error = "cannot write " + path_ + ": " + error;
      return -1;
    }
  }
  std::string why;
  int status = rows_->finish(why);
  // Reset even on failure, so a second finish is refused and the destructor does not finish again.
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
  // The rename happens only if everything succeeded. On failure temp_ is kept, and the destructor
  // removes it.
  if (status == 0 && std::rename(temp_.c_str(), path_.c_str()) != 0) {
    status = -1;
    why = std::strerror(errno);
  }
  if (status != 0) {
    error = "cannot write " + path_ + ": " + why;
    return -1;
  }
  ForgetTemp(temp_);
  // Cleared so the destructor does not remove the file that is now the target.
  temp_.clear();
  finished_ = true;
  return 0;
}

}  // namespace host
