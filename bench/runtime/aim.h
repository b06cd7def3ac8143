// Benchmark helper: an aim printed beside its figure, met or not; aims are
// read, never asserted.
#pragma once

#include <cstdio>

namespace krv::bench {

inline void Aim(const char* what, double value, double limit, const char* unit) {
  std::printf("  aim: %-48s %7.2f%s (at most %g%s)  %s\n", what, value, unit, limit, unit,
              value <= limit ? "met" : "NOT MET");
}

}  // namespace krv::bench
