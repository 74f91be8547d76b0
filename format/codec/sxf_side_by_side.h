// Runs the stripes of a batch side by side (internal). A few worker threads
// are started once per process and then wait for batches; the caller's
// thread takes stripes of the batch too and, once none is left to take,
// waits only for the stripes a worker has already taken. A worker that is
// slow to wake thus never holds the caller up, and nothing of a batch runs
// once RunSideBySide returns. Without threads (the system refuses them) the
// caller's thread codes the whole batch.
#pragma once

#include <cstdint>
#include <type_traits>

namespace sxf {

using SideBySideFn = void (*)(void* context, int32_t index);

// Runs work(context, i) for i in [0, count), on up to `threads` threads
// including the caller's.
void RunSideBySide(int32_t count, int32_t threads, SideBySideFn work, void* context);

template <typename F>
void RunSideBySide(int32_t count, int32_t threads, F&& work) {
  RunSideBySide(
      count, threads, [](void* context, int32_t i) { (*static_cast<std::remove_reference_t<F>*>(context))(i); },
      static_cast<void*>(&work));
}

}  // namespace sxf
