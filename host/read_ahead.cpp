#include "host/read_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace host {
namespace {

constexpr int kBlockRows = 64;

struct Block {
  int top = -1, count = 0;  // -1: holds nothing, fills nothing
  std::vector<uint16_t> samples;
  bool holds(int y) const { return y >= top && y < top + count; }
  int end() const { return top + count; }
};

class ReadAheadRows : public RowReader {
 public:
  explicit ReadAheadRows(std::unique_ptr<RowReader> rows)
      : rows_(std::move(rows)),
        height_(rows_->geometry().height),
        rowSamples_(size_t(rows_->geometry().width) * size_t(rows_->geometry().channels())) {}

  ~ReadAheadRows() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  bool startThread() {
    try {
      thread_ = std::thread([this] { work(); });
      return true;
    } catch (...) {
      return false;
    }
  }
  std::unique_ptr<RowReader> release() { return std::move(rows_); }

  const ImageGeometry& geometry() const override { return rows_->geometry(); }

  int readRow(int y, uint16_t* out, std::string& error) override {
    if (!ready_.holds(y)) {
      waitIdle();
      if (filling_.holds(y)) std::swap(ready_, filling_);
    }
    if (ready_.holds(y)) {
      std::memcpy(out, ready_.samples.data() + size_t(y - ready_.top) * rowSamples_, rowSamples_ * sizeof(uint16_t));
      // One block in flight: the one after the block being read.
      if (ready_.end() < height_) start(ready_.end());
      return 0;
    }
    // Out of turn, or a row the thread could not read: read here (the thread
    // is idle), then go on from the row after it.
    const int status = rows_->readRow(y, out, error);
    if (status == 0 && y + 1 < height_) start(y + 1);
    return status;
  }

 private:
  void waitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return !busy_; });
  }

  // Fills `filling_` from row `top` unless it holds or is filling that block.
  void start(int top) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (busy_ || filling_.top == top) return;
      filling_.top = top;
      filling_.count = 0;
      busy_ = requested_ = true;
    }
    wake_.notify_one();
  }

  void work() {
    for (;;) {
      int top;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || requested_; });
        if (stopping_) return;
        requested_ = false;
        top = filling_.top;
      }
      int count = 0;
      try {
        const int rows = std::min(kBlockRows, height_ - top);
        filling_.samples.resize(size_t(kBlockRows) * rowSamples_);
        std::string ignored;  // the row is read again by the caller, with its error
        while (count < rows && rows_->readRow(top + count, filling_.samples.data() + size_t(count) * rowSamples_,
                                              ignored) == 0)
          ++count;
      } catch (...) {
        // Out of memory here: the caller reads the rows itself.
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        filling_.count = count;
        busy_ = false;
        // A block that read nothing must not look like one being filled.
        if (count == 0) filling_.top = -1;
      }
      done_.notify_all();
    }
  }

  std::unique_ptr<RowReader> rows_;
  const int height_;
  const size_t rowSamples_;
  Block ready_, filling_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  bool busy_ = false, requested_ = false, stopping_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<RowReader> ReadRowsAhead(std::unique_ptr<RowReader> rows) {
  std::unique_ptr<ReadAheadRows> ahead;
  try {
    ahead = std::make_unique<ReadAheadRows>(std::move(rows));
  } catch (...) {
    return rows;  // not taken: the allocation failed before the reader was built
  }
  if (!ahead->startThread()) return ahead->release();
  return ahead;
}

}  // namespace host
