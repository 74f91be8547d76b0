// Runs the stripes of a batch on threads of their own (internal). The
// caller's thread takes the first and waits for the others, so nothing of
// the codec runs once the call that started them returns; a thread the
// system refuses leaves its stripe to the caller's thread.
#pragma once

#include <cstdint>
#include <thread>

#include "format/codec/sxf_state.h"

namespace sxf {

template <typename F>
void RunSideBySide(int32_t count, F&& work) {
  std::thread threads[kMaxSlots];
  bool started[kMaxSlots] = {};
  for (int32_t i = 1; i < count && i < kMaxSlots; ++i) {
    try {
      threads[i] = std::thread([&work, i] { work(i); });
      started[i] = true;
    } catch (...) {
      started[i] = false;
    }
  }
  work(0);
  for (int32_t i = 1; i < count && i < kMaxSlots; ++i) {
    if (started[i]) {
      threads[i].join();
    } else {
      work(i);
    }
  }
}

}  // namespace sxf
