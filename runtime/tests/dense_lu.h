// Test helper: dense LU factors with partial pivoting, the tests' own solve of a linear system.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

namespace krv::rt {

// A square matrix factored in place, each column's pivot the largest in
// size of the rows left.
struct DenseLu {
  int n = 0;
  std::vector<double> a;  // row-major, n * n
  std::vector<int> pivot;

  // False when a pivot is no larger than `tiny` in size (for 0: zero).
  bool Factor(double tiny = 0) {
    pivot.resize(size_t(n));
    for (int k = 0; k < n; ++k) {
      int p = k;
      for (int i = k + 1; i < n; ++i)
        if (std::abs(a[size_t(i * n + k)]) > std::abs(a[size_t(p * n + k)])) p = i;
      pivot[size_t(k)] = p;
      if (std::abs(a[size_t(p * n + k)]) <= tiny) return false;
      if (p != k)
        for (int j = 0; j < n; ++j) std::swap(a[size_t(k * n + j)], a[size_t(p * n + j)]);
      const double d = a[size_t(k * n + k)];
      for (int i = k + 1; i < n; ++i) {
        double& l = a[size_t(i * n + k)];
        if (l == 0) continue;
        l /= d;
        for (int j = k + 1; j < n; ++j) a[size_t(i * n + j)] -= l * a[size_t(k * n + j)];
      }
    }
    return true;
  }
  // b becomes the solution x of A x = b.
  void Solve(std::vector<double>& b) const {
    for (int k = 0; k < n; ++k) std::swap(b[size_t(k)], b[size_t(pivot[size_t(k)])]);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j) b[size_t(i)] -= a[size_t(i * n + j)] * b[size_t(j)];
    for (int i = n - 1; i >= 0; --i) {
      for (int j = i + 1; j < n; ++j) b[size_t(i)] -= a[size_t(i * n + j)] * b[size_t(j)];
      b[size_t(i)] /= a[size_t(i * n + i)];
    }
  }
};

}  // namespace krv::rt
