// The NEON permutation: two states at a time, one 64-bit lane of each per
// 128-bit register. Advanced SIMD is part of every AArch64 processor, so this
// unit needs no flag; it is built only for an aarch64 target and reached only
// through sha3/keccak_kernels.cpp.
#include <arm_neon.h>

#include "common/wipe.hpp"
#include "sha3/keccak4x.h"
#include "sha3/keccak_rounds.hpp"

namespace vorlan::detail {

namespace {

struct neon_ops {
  static uint64x2_t bxor(uint64x2_t a, uint64x2_t b) { return veorq_u64(a, b); }
  static uint64x2_t andn(uint64x2_t a, uint64x2_t b) { return vbicq_u64(b, a); }
  template <unsigned n>
  static uint64x2_t rol(uint64x2_t v) {
    if constexpr (n == 0) {
      return v;
    } else {
      // Shift left and insert: the low n bits come from the right shift.
      return vsliq_n_u64(vshrq_n_u64(v, 64 - n), v, n);
    }
  }
  static uint64x2_t constant(uint64_t c) { return vdupq_n_u64(c); }
};

// The interleaved layout holds lane i of states j, j+1 in words 4i + j, 4i + j + 1.
void permute_pair(uint64_t *first) {
  uint64x2_t v[25];
  const scoped_wipe wipe_v(v);
  for (unsigned i = 0; i < 25; ++i) v[i] = vld1q_u64(first + 4 * i);
  keccak::permute<neon_ops>(v);
  for (unsigned i = 0; i < 25; ++i) vst1q_u64(first + 4 * i, v[i]);
}

}  // namespace

void KeccakF1600_StatePermute4x_neon(keccak_state4x &state) {
  permute_pair(state.s);
  permute_pair(state.s + 2);
}

}  // namespace vorlan::detail
