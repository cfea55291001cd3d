// The tests' and the benchmark's probes into a vector set's sampler: the
// lanes run over given blocks, and the arithmetic steps on their own. Defined
// in scheme/lanes/sample_lanes.hpp and the set's unit, and instantiated only
// where that unit is compiled once more with VORLAN_SAMPLER_PROBES, into
// vorlan_sampler_probes (scheme/CMakeLists.txt), which no product links.
#pragma once

#include <cstdint>

#include "scheme/params_p1.hpp"
#include "scheme/params_p3.hpp"

namespace vorlan {
struct gauss_run;  // scheme/sample.hpp
}  // namespace vorlan

namespace vorlan::lanes {

// The probes of the set whose sampler runs Kernel (avx2::ymm_lanes,
// avx512::zmm_lanes).
template <class P, class Kernel>
struct probe_points {
  // For the tests against gauss_fill_block: the coefficients of the m
  // (1 .. 8) blocks at `blocks` (consecutive, 96 bytes readable after the
  // last), each from word 0 and at most `wanted`, block k's at x + k n, and
  // how each run ended.
  static void sampler_lanes(int64_t *x, gauss_run *runs, const uint8_t *blocks, int m, int wanted);
  // sample_gauss_poly with `count` given blocks in place of the expansion
  // (zero words after them); returns the handovers from the lanes to the
  // sequential run.
  static int sample_gauss_given(int64_t *x, const uint8_t *blocks, int count);
};

}  // namespace vorlan::lanes

namespace vorlan::avx2 {

struct ymm_lanes;  // scheme/avx2/sample_avx2.cpp

// The sampler's arithmetic steps, for the tests against the portable ones:
// gauss_count_thresholds (for a top digit at most T_top, as every candidate
// has) and gauss_accept_threshold (for an exponent below 2^12, as every
// candidate's is).
template <class P>
int sampler_count_thresholds(const uint64_t *u);
template <class P>
uint64_t sampler_accept_threshold(uint32_t e);
extern template int sampler_count_thresholds<P1>(const uint64_t *);
extern template int sampler_count_thresholds<P3>(const uint64_t *);
extern template uint64_t sampler_accept_threshold<P1>(uint32_t);
extern template uint64_t sampler_accept_threshold<P3>(uint32_t);

}  // namespace vorlan::avx2

namespace vorlan::avx512 {
struct zmm_lanes;  // scheme/avx512/sample_avx512.cpp
}  // namespace vorlan::avx512
