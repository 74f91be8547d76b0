// The thread count setting: one value per process, read by every module.
#include "platform/sys/thread_count.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

constexpr int kMaxThreads = 256;
// 0 means nothing set; the value stands alone, so relaxed order is enough.
std::atomic<int> gSetCount{0};

int DefaultCount() {
  if (const char* text = std::getenv("VALLO_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // The whole string must be a number from 1 to 256: "8x", "0" or "300" fall through to the
    // processor count.
    if (end != text && *end == 0 && n >= 1 && n <= kMaxThreads) return static_cast<int>(n);
  }
  const unsigned processors = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when it cannot tell; one thread is used then.
  if (processors == 0) return 1;
  return processors > kMaxThreads ? kMaxThreads : static_cast<int>(processors);
}

}  // namespace

int PlatformThreadCount() {
  const int set = gSetCount.load(std::memory_order_relaxed);
  return set > 0 ? set : DefaultCount();
}

void PlatformSetThreadCount(int n) {
  // For example, 300 is stored as 256, and -3 as 0, which brings back the default.
  gSetCount.store(n > kMaxThreads ? kMaxThreads : (n > 0 ? n : 0), std::memory_order_relaxed);
}
