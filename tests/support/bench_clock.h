// Test support for benchmark programs (Windows): a precise clock and the
// median of a run's times.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

namespace ox::test {

// Seconds from the performance counter.
inline double BenchNow() {
  static const LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) / double(freq.QuadPart);
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace ox::test
