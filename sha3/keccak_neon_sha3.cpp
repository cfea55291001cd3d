// The NEON permutation with the ARMv8.2 SHA-3 instructions: EOR3 for the
// column parities, RAX1 for theta's D, XAR for theta-rho in one step and BCAX
// for chi. Two states at a time as in keccak_neon.cpp. This unit alone is
// built with +sha3, and it is reached only through sha3/keccak_kernels.cpp
// when the processor reports the instructions (dispatch/cpu_features.h).
#include <arm_neon.h>

#include "common/wipe.hpp"
#include "sha3/keccak4x.h"
#include "sha3/keccak_rounds.hpp"

namespace vorlan::detail {

namespace {

using lane = uint64x2_t;

// rol(a ^ d, n): XAR rotates right.
template <unsigned n>
inline lane xor_rol(lane a, lane d) {
  if constexpr (n == 0) {
    return veorq_u64(a, d);
  } else {
    return vxarq_u64(a, d, 64 - n);
  }
}

// One output row yo of rho, pi, chi; b ^ (~c & d) is BCAX(b, d, c).
template <unsigned yo>
[[gnu::always_inline]] inline void rho_pi_chi_row(lane *E, const lane *A, const lane *D) {
  using keccak::pi_source;
  using keccak::rho;
  constexpr unsigned s0 = pi_source(0, yo), s1 = pi_source(1, yo), s2 = pi_source(2, yo), s3 = pi_source(3, yo),
                     s4 = pi_source(4, yo);
  const lane b0 = xor_rol<rho[s0]>(A[s0], D[s0 % 5]);
  const lane b1 = xor_rol<rho[s1]>(A[s1], D[s1 % 5]);
  const lane b2 = xor_rol<rho[s2]>(A[s2], D[s2 % 5]);
  const lane b3 = xor_rol<rho[s3]>(A[s3], D[s3 % 5]);
  const lane b4 = xor_rol<rho[s4]>(A[s4], D[s4 % 5]);
  E[5 * yo + 0] = vbcaxq_u64(b0, b2, b1);
  E[5 * yo + 1] = vbcaxq_u64(b1, b3, b2);
  E[5 * yo + 2] = vbcaxq_u64(b2, b4, b3);
  E[5 * yo + 3] = vbcaxq_u64(b3, b0, b4);
  E[5 * yo + 4] = vbcaxq_u64(b4, b1, b0);
}

[[gnu::always_inline]] inline lane column(const lane *A, unsigned x) {
  return veor3q_u64(veor3q_u64(A[x], A[x + 5], A[x + 10]), A[x + 15], A[x + 20]);
}

// theta, rho, pi, chi, iota from A into E; RAX1(a, b) = a ^ rol(b, 1).
[[gnu::always_inline]] inline void round(lane *E, const lane *A, uint64_t rc) {
  const lane C0 = column(A, 0), C1 = column(A, 1), C2 = column(A, 2), C3 = column(A, 3), C4 = column(A, 4);
  const lane D[5] = {vrax1q_u64(C4, C1), vrax1q_u64(C0, C2), vrax1q_u64(C1, C3), vrax1q_u64(C2, C4),
                     vrax1q_u64(C3, C0)};
  rho_pi_chi_row<0>(E, A, D);
  rho_pi_chi_row<1>(E, A, D);
  rho_pi_chi_row<2>(E, A, D);
  rho_pi_chi_row<3>(E, A, D);
  rho_pi_chi_row<4>(E, A, D);
  E[0] = veorq_u64(E[0], vdupq_n_u64(rc));
}

// Lane i of states j, j+1 are words 4i + j, 4i + j + 1 of the interleaved layout.
void permute_pair(uint64_t *first) {
  lane A[25], E[25];
  const scoped_wipe wipe_a(A), wipe_e(E);
  for (unsigned i = 0; i < 25; ++i) A[i] = vld1q_u64(first + 4 * i);
  for (unsigned r = 0; r < 24; r += 2) {
    round(E, A, keccak::round_constants.v[r]);
    round(A, E, keccak::round_constants.v[r + 1]);
  }
  for (unsigned i = 0; i < 25; ++i) vst1q_u64(first + 4 * i, A[i]);
}

}  // namespace

void KeccakF1600_StatePermute4x_neon_sha3(keccak_state4x &state) {
  permute_pair(state.s);
  permute_pair(state.s + 2);
}

}  // namespace vorlan::detail
