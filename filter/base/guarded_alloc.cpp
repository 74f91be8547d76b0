// Guarded allocator. Block layout (numbers big-endian):
//   0 "fire" | 4 total size T = n + 24 | 8 serial | 12 "wall" | 16 n user bytes | "FIREWALL"
#include "filter/base/guarded_alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filter/base/status.h"

namespace {

constexpr size_t kOverhead = 24;
constexpr char kHead[8] = {'f', 'i', 'r', 'e', 'w', 'a', 'l', 'l'};
constexpr char kTrail[8] = {'F', 'I', 'R', 'E', 'W', 'A', 'L', 'L'};

GuardedCounters gCounters{};
GuardedReporter gReporter{};

void Put32(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

uint32_t Get32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void Log(const char* line) {
  if (gReporter.log) gReporter.log(line);
}

// Logs the heading, then one entry per marker byte: the expected letter when
// intact, "*" when not.
void ReportMarkers(const char* heading, long size, long id, const unsigned char* at,
                   const char (&expected)[8]) {
  char line[160];
  std::snprintf(line, sizeof line, "%s, size = %ld, id = %ld, remaining = ", heading, size, id);
  Log(line);
  for (int i = 0; i < 8; ++i) {
    char one[2] = {at[i] == uint8_t(expected[i]) ? expected[i] : '*', 0};
    Log(one);
  }
}

}  // namespace

void* GuardedAlloc(size_t n) {
  if (n > 0xFFFFFFFFu - kOverhead) return nullptr;  // T must fit its 32-bit field
  const size_t total = n + kOverhead;
  gCounters.total += long(total);
  if (gCounters.total > gCounters.maxTotal) gCounters.maxTotal = gCounters.total;
  auto* raw = static_cast<unsigned char*>(std::malloc(total));
  if (!raw) {
    // Nothing was handed out, so nothing stays counted.
    gCounters.total -= long(total);
    return nullptr;
  }
  ++gCounters.nMallocs;
  std::memcpy(raw, kHead, 4);
  Put32(raw + 4, uint32_t(total));
  Put32(raw + 8, uint32_t(gCounters.serial));
  std::memcpy(raw + 12, kHead + 4, 4);
  ++gCounters.serial;
  std::memcpy(raw + 16 + n, kTrail, 8);
  return raw + 16;
}

int GuardedCheck(void* p) {
  if (!p) return 0;
  auto* user = static_cast<unsigned char*>(p);
  unsigned char* raw = user - 16;
  const long size = long(Get32(raw + 4));
  const long id = long(Get32(raw + 8));
  const bool sizeTooBig = size > gCounters.total;
  const bool headBad = std::memcmp(raw, kHead, 4) != 0 || std::memcmp(raw + 12, kHead + 4, 4) != 0;
  // A size that cannot be right would send the trailer check outside the
  // block, so the trailer is only read when the size is plausible.
  const bool sizePlausible = !sizeTooBig && size >= long(kOverhead);
  const bool tailBad = sizePlausible && std::memcmp(user + size - long(kOverhead), kTrail, 8) != 0;
  if (!sizeTooBig && !headBad && !tailBad) return 0;

  Log("Firewall Error:");
  if (headBad) {
    unsigned char marks[8];
    std::memcpy(marks, raw, 4);
    std::memcpy(marks + 4, raw + 12, 4);
    ReportMarkers("Start firewall destroyed", size, id, marks, kHead);
  }
  if (tailBad) ReportMarkers("End firewall destroyed", size, id, user + size - long(kOverhead), kTrail);
  if (sizeTooBig) {
    char line[120];
    std::snprintf(line, sizeof line, "Freeing too much, size = %ld, total = %ld", size, gCounters.total);
    Log(line);
  }
  if (gReporter.alert) gReporter.alert("Firewall failure!");
  return kErrSystem;
}

void* GuardedFree(void* p) {
  if (!p) return nullptr;
  GuardedCheck(p);
  unsigned char* raw = static_cast<unsigned char*>(p) - 16;
  gCounters.total -= long(Get32(raw + 4));
  std::free(raw);
  --gCounters.nMallocs;
  return nullptr;
}

GuardedCounters GuardedGetCounters() { return gCounters; }

void GuardedResetCounters() { gCounters = GuardedCounters{}; }

void GuardedSetReporter(GuardedReporter reporter) { gReporter = reporter; }
