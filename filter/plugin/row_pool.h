// A few threads kept for the whole filtering pass, so that the rows of each
// strip are transformed on every core without a thread started per strip.
// run() hands task 0 to the calling thread and the others to the pool, and
// returns when all are done.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class RowPool {
 public:
  // `threads` counts the caller: 1 makes no thread at all.
  explicit RowPool(int threads);
  ~RowPool();
  RowPool(const RowPool&) = delete;
  RowPool& operator=(const RowPool&) = delete;

  int threads() const { return int(workers_.size()) + 1; }
  // Runs task(0) .. task(threads() - 1) at once; the first non-zero status
  // by task number, or 0.
  int run(const std::function<int(int)>& task);

 private:
  void work(int index);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  const std::function<int(int)>* task_ = nullptr;
  std::vector<int> status_;
  unsigned generation_ = 0;
  int pending_ = 0;
  bool stop_ = false;
};
