// Deterministic inputs for the kernel tests: random values and bytes, and
// polynomials with the edge patterns a vector kernel gets wrong first.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace vorlan::test {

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
