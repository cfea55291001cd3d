// The one place that maps a kernel set to its Keccak permutations.
#include "sha3/keccak_kernels.h"

namespace vorlan::detail {

namespace {

constexpr keccak_kernels portable_set = {KeccakF1600_StatePermute, KeccakF1600_StatePermute4x_portable,
                                         KeccakF1600_StatePermute8x_portable};

#if defined(VORLAN_HAVE_AVX2)
// The single-lane BMI2 permutation: the same result in fewer instructions.
constexpr keccak_kernels avx2_set = {KeccakF1600_StatePermute_bmi2, KeccakF1600_StatePermute4x_avx2,
                                     KeccakF1600_StatePermute8x_avx2};
#endif

#if defined(VORLAN_HAVE_AVX512)
// One sponge runs the VL rounds on xmm registers: faster than the BMI2 rounds
// on the processors of this set (vorlan_bench's permutation rows).
// Eight states on zmm cost about 1.2 times four on ymm where zmm runs whole
// (Zen 5), twice that where it runs as two halves (Zen 4): the rule is
// zmm_full_width() (dispatch/kernel_set.h).
constexpr keccak_kernels avx512_halves_set = {KeccakF1600_StatePermute_avx512, KeccakF1600_StatePermute4x_avx512,
                                              KeccakF1600_StatePermute8x_avx512_ymm};
constexpr keccak_kernels avx512_whole_set = {KeccakF1600_StatePermute_avx512, KeccakF1600_StatePermute4x_avx512,
                                             KeccakF1600_StatePermute8x_avx512};
#endif

#if defined(VORLAN_HAVE_NEON)
// One state at a time the portable code is as good: AArch64's logical
// instructions rotate an operand for free.
constexpr keccak_kernels neon_set = {KeccakF1600_StatePermute, KeccakF1600_StatePermute4x_neon,
                                     KeccakF1600_StatePermute8x_neon};
constexpr keccak_kernels neon_sha3_set = {KeccakF1600_StatePermute, KeccakF1600_StatePermute4x_neon_sha3,
                                          KeccakF1600_StatePermute8x_neon_sha3};
#endif

constexpr set_tables<keccak_kernels> tables = {
    .portable = &portable_set,
#if defined(VORLAN_HAVE_AVX2)
    .avx2 = &avx2_set,
#endif
#if defined(VORLAN_HAVE_AVX512)
    .avx512 = &avx512_whole_set,  // or the halves: keccak_kernels_for asks zmm_full_width()
#endif
#if defined(VORLAN_HAVE_NEON)
    .neon = &neon_set,
    .neon_sha3 = &neon_sha3_set,
#endif
};

}  // namespace

const keccak_kernels &keccak_kernels_for(kernel_set p) {
#if defined(VORLAN_HAVE_AVX512)
  if (p == kernel_set::avx512) return zmm_full_width() ? avx512_whole_set : avx512_halves_set;
#endif
  return table_for(tables, p);
}

}  // namespace vorlan::detail
