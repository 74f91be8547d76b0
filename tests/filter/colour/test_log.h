// Captures the colour engine's log lines for tests.
#pragma once

#include <string>
#include <vector>

#include "filter/colour/colour.h"

// A function-local static shared by every LogCapture; lines persist until the next capture's
// constructor clears them.
inline std::vector<std::string>& CapturedLog() {
  static std::vector<std::string> lines;
  return lines;
}

struct LogCapture {
  LogCapture() {
    CapturedLog().clear();
    // A captureless lambda, so it can be passed as a plain callback; it appends each logged line.
    ColourSetLogger([](const char* line) { CapturedLog().push_back(line); });
  }
  ~LogCapture() { ColourSetLogger(nullptr); }
  const std::vector<std::string>& lines() const { return CapturedLog(); }
};
