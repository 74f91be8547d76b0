// The processor probe and the process-wide level cap.
#include "platform/sys/cpu_level.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

int Probe() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  const bool fma = __builtin_cpu_supports("fma");
  // AVX-512 needs FMA and all five of these subsets; lacking any one, for example VBMI, the probe
  // falls through to the AVX2 test.
  if (fma && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512vbmi"))
    return kCpuAvx512;
  if (fma && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) return kCpuAvx2;
#endif
  return kCpuScalar;
}

int Cap() {
  const char* v = std::getenv("VALLO_SIMD");
  // An unset or unknown value means no cap: kCpuAvx512 is the top level, so taking the minimum
  // with the probe leaves the probe as it is.
  if (!v || !*v) return kCpuAvx512;
  if (std::strcmp(v, "scalar") == 0) return kCpuScalar;
  if (std::strcmp(v, "avx2") == 0) return kCpuAvx2;
  return kCpuAvx512;
}

// -1 means no level has been set yet, and CpuLevel then reports the supported level.
std::atomic<int> gLevel{-1};

}  // namespace

int CpuLevelSupported() {
  // Worked out on the first call only; a later change to VALLO_SIMD is not seen.
  static const int supported = [] {
    const int probed = Probe(), cap = Cap();
    return probed < cap ? probed : cap;
  }();
  return supported;
}

int CpuLevel() {
  const int level = gLevel.load(std::memory_order_relaxed);
  return level < 0 ? CpuLevelSupported() : level;
}

void CpuSetLevel(int level) {
  if (level < kCpuScalar) level = kCpuScalar;
  // For example, a request for kCpuAvx512 (2) on a machine that supports only AVX2 stores 1.
  if (level > CpuLevelSupported()) level = CpuLevelSupported();
  gLevel.store(level, std::memory_order_relaxed);
}
