// The entry points of a vector set's sampler, declared for the dispatch
// table (no vector code here); defined in
// scheme/lanes/sample_lanes.hpp and instantiated only in the set's unit,
// for its Kernel (avx2::ymm_lanes, avx512::zmm_lanes), whose name each
// function then carries.
#pragma once

#include <array>
#include <cstdint>

namespace vorlan {
template <class P>
struct poly;
struct cshake128_passenger;
}  // namespace vorlan

namespace vorlan::lanes {

// The library's: what the kernel table names.
template <class P, class Kernel>
struct entry_points {
  // sample_gauss_poly<P> with the customisation value of its first block.
  static void sample_gauss_poly(int64_t *x, const uint8_t seed[32], uint16_t custom);
  // Key generation's secret polynomials e_1 .. e_k and s (each redrawn under
  // the next nonce until the key check accepts it) from the k + 1 seed
  // slices, with passenger (or none) beside the sampler's batches.
  static void sample_secrets(std::array<poly<P>, P::k> &e, poly<P> &s, const uint8_t *slices,
                             cshake128_passenger *passenger);
};

}  // namespace vorlan::lanes
