// Test helpers: forcing a kernel path for a scope, and deterministic inputs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dispatch/kernel_path.h"

namespace vorlan::test {

// Forces a path while in scope and restores the default (best) one after.
class path_guard {
 public:
  explicit path_guard(kernel_path p) : ok_(detail::set_dispatch_for_testing(p)) {}
  ~path_guard() { (void)detail::set_dispatch_for_testing(detail::best_path()); }
  path_guard(const path_guard &) = delete;
  path_guard &operator=(const path_guard &) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// The paths this build and processor can run, portable first.
inline std::vector<kernel_path> runnable_paths() {
  std::vector<kernel_path> p;
  for (int i = 0; i < kernel_path_count; ++i)
    if (detail::cpu_supports(static_cast<kernel_path>(i))) p.push_back(static_cast<kernel_path>(i));
  return p;
}

inline const char *path_name(kernel_path p) { return detail::path_name(p); }

// Runs f() on the portable path and on the AVX2 path and returns both results;
// skips the test where there is no AVX2 path.
#define VORLAN_REQUIRE_AVX2()                                                   \
  do {                                                                          \
    if (!::vorlan::detail::cpu_supports_avx2()) GTEST_SKIP() << "no AVX2 path"; \
  } while (0)

template <class F>
auto on_both_paths(F &&f) {
  decltype(f()) portable, fast;
  {
    path_guard g(kernel_path::portable);
    portable = f();
  }
  {
    path_guard g(kernel_path::avx2);
    fast = f();
  }
  return std::make_pair(portable, fast);
}

inline std::mt19937_64 &rng() {
  static std::mt19937_64 r(20261221);
  return r;
}

inline int64_t uniform(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng()); }

inline std::vector<uint8_t> random_bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (auto &b : v) b = static_cast<uint8_t>(rng()());
  return v;
}

template <class P>
using coeffs = std::vector<int64_t>;

// Inputs for a kernel: random values in [lo, hi] plus the edge patterns.
template <class P>
std::vector<coeffs<P>> cases(int64_t lo, int64_t hi, int randoms = 8) {
  std::vector<coeffs<P>> out;
  out.emplace_back(P::n, 0);
  for (int64_t v : {lo, hi}) {
    out.emplace_back(P::n, v);  // constant extremes
    coeffs<P> one(P::n, 0);
    one[uniform(0, P::n - 1)] = v;  // a single coefficient
    out.push_back(one);
    coeffs<P> ends(P::n, 0);
    ends[0] = v;
    ends[P::n - 1] = v;
    out.push_back(ends);
  }
  coeffs<P> alternating(P::n);
  for (int j = 0; j < P::n; ++j) alternating[j] = (j & 1) ? lo : hi;
  out.push_back(alternating);
  for (int r = 0; r < randoms; ++r) {
    coeffs<P> c(P::n);
    for (auto &v : c) v = uniform(lo, hi);
    out.push_back(c);
  }
  return out;
}

}  // namespace vorlan::test
