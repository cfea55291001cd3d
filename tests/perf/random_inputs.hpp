// Deterministic inputs for the kernel tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace vorlan::test {

inline std::mt19937_64 &rng() {
  // The generator is one static object with a fixed seed, so a run repeats its values, but an
  // added draw shifts those that follow it.
  static std::mt19937_64 r(20261221);
  return r;
}

inline int64_t uniform(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng()); }

inline std::vector<uint8_t> random_bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (auto &b : v) b = static_cast<uint8_t>(rng()());
  return v;
}

}  // namespace vorlan::test
