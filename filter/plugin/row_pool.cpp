/*
 * Keeps threads() - 1 workers waiting on a condition variable. run() publishes the task under the
 * mutex and bumps a generation counter that wakes them, then runs task 0 itself and waits until
 * the pending count reaches zero. Each worker writes its status only into its own slot. The
 * destructor sets stop and joins every worker.
 */
#include "filter/plugin/row_pool.h"

RowPool::RowPool(int threads) {
  const int extra = threads > 1 ? threads - 1 : 0;
  status_.assign(size_t(extra) + 1, 0);
  try {
    for (int i = 0; i < extra; ++i) workers_.emplace_back([this, i] { work(i + 1); });
  } catch (...) {
    // Fewer threads than asked for still does the work.
    status_.resize(workers_.size() + 1);
  }
}

RowPool::~RowPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void RowPool::work(int index) {
  unsigned seen = 0;
  for (;;) {
    const std::function<int(int)>* task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The generation changes once per run, so each worker runs each task once, even after a
      // spurious wakeup.
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      task = task_;
    }
    const int status = (*task)(index);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      status_[size_t(index)] = status;
      if (--pending_ == 0) done_.notify_one();
    }
  }
}

int RowPool::run(const std::function<int(int)>& task) {
  // With no workers the task runs inline on the caller's thread.
  if (workers_.empty()) return task(0);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    pending_ = int(workers_.size());
    ++generation_;
  }
  start_.notify_all();
  // task_ points at the caller's function, which stays alive because run returns only after every
  // worker is done.
  status_[0] = task(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return pending_ == 0; });
  for (int s : status_)
    if (s) return s;
  return 0;
}
