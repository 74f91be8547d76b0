// The process's worker threads for stripes coded side by side. They are
// started when a batch first asks for them and then live as long as the
// process (detached, waiting on a condition), so that a batch costs a wake-up
// instead of a thread start; the pool is never destroyed, so that no worker
// ever waits on a destroyed condition at exit.
#include "format/codec/sxf_side_by_side.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sxf {
namespace {

constexpr int32_t kMaxWorkers = 15;

struct Batch {
  SideBySideFn work;
  void* context;
  int32_t count;
  std::atomic<int32_t> next{0};
  int32_t inside = 0;  // workers that joined the batch and have not left it (under the pool's lock)
};

struct Pool {
  std::mutex lock;
  std::condition_variable wake;  // a batch was posted
  std::condition_variable left;  // a worker left a batch
  Batch* current = nullptr;
  uint64_t generation = 0;
  int32_t workers = 0;
};

Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

void TakeStripes(Batch& b) {
  for (;;) {
    const int32_t i = b.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= b.count) return;
    b.work(b.context, i);
  }
}

void WorkerLoop(Pool* pool) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> hold(pool->lock);
  for (;;) {
    pool->wake.wait(hold, [&] { return pool->current != nullptr && pool->generation != seen; });
    seen = pool->generation;
    Batch* b = pool->current;
    ++b->inside;
    hold.unlock();
    TakeStripes(*b);
    hold.lock();
    if (--b->inside == 0) pool->left.notify_all();
  }
}

// Starts workers up to `wanted`; as many as the system gives.
void EnsureWorkers(Pool& pool, int32_t wanted) {
  if (wanted > kMaxWorkers) wanted = kMaxWorkers;
  std::lock_guard<std::mutex> hold(pool.lock);
  while (pool.workers < wanted) {
    try {
      std::thread(WorkerLoop, &pool).detach();
    } catch (...) {
      return;
    }
    ++pool.workers;
  }
}

}  // namespace

void RunSideBySide(int32_t count, int32_t threads, SideBySideFn work, void* context) {
  Batch b;
  b.work = work;
  b.context = context;
  b.count = count;
  if (threads <= 1 || count <= 1) {
    TakeStripes(b);
    return;
  }
  Pool& pool = ThePool();
  EnsureWorkers(pool, (threads < count ? threads : count) - 1);
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.current = &b;
    ++pool.generation;
    pool.wake.notify_all();
  }
  TakeStripes(b);
  std::unique_lock<std::mutex> hold(pool.lock);
  // No worker joins from here on; those inside finish the stripes they took.
  pool.current = nullptr;
  pool.left.wait(hold, [&] { return b.inside == 0; });
}

}  // namespace sxf
