// Deterministic bytes for the measuring tools: the same inputs on every
// kernel set, so signing makes the same attempts on each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlan::bench {

inline void fill(uint8_t *p, size_t len, uint32_t seed) {
  uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (size_t i = 0; i < len; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    p[i] = static_cast<uint8_t>(x);
  }
}

}  // namespace vorlan::bench
