// The measuring tools' statistics: the median and the 10th and 90th
// percentiles of a series of counts, and the counts of one call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "programs/cpucycles.h"

namespace vorlan::bench {

struct spread {
  uint64_t median, p10, p90;
};

// The median (the mean of the two middle counts for an even number, rounded
// down) and the 10th and 90th percentiles (the counts at n/10 and 9n/10 of the
// sorted series). v must not be empty.
inline spread spread_of(std::vector<uint64_t> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  const uint64_t median = n % 2 ? v[n / 2] : v[n / 2 - 1] + (v[n / 2] - v[n / 2 - 1]) / 2;
  return {median, v[n / 10], v[std::min((9 * n) / 10, n - 1)]};
}

// The counter's ticks (programs/cpucycles.h) of one call of f: two plain reads
// around it.
template <class F>
uint64_t cycles_of(F &&f) {
  const uint64_t c0 = cpucycles();
  f();
  return cpucycles() - c0;
}

}  // namespace vorlan::bench
