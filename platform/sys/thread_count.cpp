#include "platform/sys/thread_count.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace {

// More threads than this never pays on an image of any size and only costs
// memory for their buffers.
constexpr int kMaxThreads = 64;

int Clamp(long n) { return n < 1 ? 1 : n > kMaxThreads ? kMaxThreads : static_cast<int>(n); }

int Default() {
  static const int fallback = [] {
    if (const char* v = std::getenv("VALLO_THREADS"); v && *v) {
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(v, &end, 10);
      if (errno == 0 && end && *end == '\0' && n > 0) return Clamp(n);
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return Clamp(hw == 0 ? 1 : static_cast<long>(hw));
  }();
  return fallback;
}

std::atomic<int> gCount{0};

}  // namespace

int PlatformThreadCount() {
  const int n = gCount.load(std::memory_order_relaxed);
  return n > 0 ? n : Default();
}

void PlatformSetThreadCount(int count) {
  gCount.store(count > 0 ? Clamp(count) : 0, std::memory_order_relaxed);
}
