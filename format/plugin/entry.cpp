// The SXF format module's entry point. Until the read and write paths are
// in, every selector answers that the module cannot serve it.
#include <cstdint>

namespace {
constexpr int16_t kNotAvailable = -30500;
}

extern "C" __attribute__((visibility("default"))) void ENTRYPOINT(int16_t /*selector*/, void* /*record*/,
                                                                   intptr_t* /*data*/, int16_t* result) {
  if (result) *result = kNotAvailable;
}
