// The colour engine's layer for the modules that extend it (the KeenColor
// analysis): the small numeric helpers, the guarded array owner and the
// questions about edit parameters they may rely on, kept apart from the
// engine's own file-sharing helpers so that those can change freely.
// Applications use colour.h only.
#pragma once

#include <cstddef>
#include <memory>

#include "filter/colour/colour.h"

inline float Clamp01(float x) {
  if (!(x > 0.0f)) return 0.0f;  // NaN goes to 0 too
  return x > 1.0f ? 1.0f : x;
}
// Inclusive range test that a NaN fails.
inline bool InRange(float x, float lo, float hi) { return x >= lo && x <= hi; }

// Owner of a guarded array of trivially copyable elements.
template <typename T>
class GuardedArray {
 public:
  explicit GuardedArray(size_t n) : p_(Alloc(n)) {}
  T* get() const { return p_.get(); }
  T& operator[](size_t i) const { return p_.get()[i]; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  static T* Alloc(size_t n) {
    if (n == 0 || n > size_t(-1) / sizeof(T)) return nullptr;
    return static_cast<T*>(GuardedAlloc(n * sizeof(T)));
  }
  std::unique_ptr<T, GuardedDeleter> p_;
};

// True when the hue-selective edit changes nothing.
bool HueEditNeutral(const EditPars* p);
