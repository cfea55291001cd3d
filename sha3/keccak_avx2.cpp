// The AVX2/BMI permutations. This unit alone is compiled with -mavx2 -mbmi -mbmi2;
// nothing here may be reached unless sha3/cpu.h allows it.
#include <immintrin.h>

#include "sha3/keccak4x.h"
#include "sha3/keccak_rounds.hpp"

namespace vorlan::detail {

namespace {

// Scalar lanes: with BMI1 and BMI2 the compiler uses andn and rorx.
struct bmi2_tag {};
using bmi2_ops = keccak::scalar_ops<bmi2_tag>;

// One 64-bit lane of four states per register.
struct avx2_ops {
  static __m256i bxor(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
  static __m256i andn(__m256i a, __m256i b) { return _mm256_andnot_si256(a, b); }
  template <unsigned n>
  static __m256i rol(__m256i v) {
    if constexpr (n == 0) {
      return v;
    } else if constexpr (n == 8) {
      // Whole-byte rotations are one byte shuffle.
      const __m256i m = _mm256_setr_epi8(7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14, 7, 0, 1, 2, 3, 4, 5, 6,
                                         15, 8, 9, 10, 11, 12, 13, 14);
      return _mm256_shuffle_epi8(v, m);
    } else if constexpr (n == 56) {
      const __m256i m = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1, 2, 3, 4, 5, 6, 7, 0,
                                         9, 10, 11, 12, 13, 14, 15, 8);
      return _mm256_shuffle_epi8(v, m);
    } else if constexpr (n == 1) {
      // x + x: the shift by one on an adder, sparing the shift unit.
      return _mm256_or_si256(_mm256_add_epi64(v, v), _mm256_srli_epi64(v, 63));
    } else {
      return _mm256_or_si256(_mm256_slli_epi64(v, n), _mm256_srli_epi64(v, 64 - n));
    }
  }
  static __m256i constant(uint64_t c) { return _mm256_set1_epi64x(static_cast<long long>(c)); }
};

}  // namespace

void KeccakF1600_StatePermute_bmi2(keccak_state state) { keccak::permute<bmi2_ops>(state); }

void KeccakF1600_StatePermute4x_avx2(keccak_state4x &state) {
  __m256i v[25];
  for (unsigned i = 0; i < 25; ++i) v[i] = _mm256_load_si256(reinterpret_cast<const __m256i *>(state.s + 4 * i));
  keccak::permute<avx2_ops>(v);
  for (unsigned i = 0; i < 25; ++i) _mm256_store_si256(reinterpret_cast<__m256i *>(state.s + 4 * i), v[i]);
}

}  // namespace vorlan::detail
