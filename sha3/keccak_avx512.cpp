// The AVX-512 permutations: the rounds on zmm, ymm and xmm registers with
// vprolq and vpternlogq (the VL forms below zmm: one rotation, one
// instruction per chi lane and two per theta column) and 32 registers. This
// unit alone is compiled with -mavx512f -mavx512vl; reached only through
// sha3/keccak_kernels.cpp when the processor and the OS allow AVX-512.
#include "scheme/avx512/quiet_gcc12.hpp"
// (first: its pragmas must precede the intrinsics)
#include <immintrin.h>

#include "sha3/keccak4x.h"
#include "sha3/keccak8x.h"
#include "sha3/keccak_rounds.hpp"

namespace vorlan::detail {

namespace {

// vpternlogq truth tables: bit (a << 2 | b << 1 | c) of the immediate.
constexpr int ternlog_xor3 = 0x96;  // a ^ b ^ c
constexpr int ternlog_chi = 0xD2;   // a ^ (~b & c)

// The three instructions the rounds need beyond plain logic, for zmm (eight
// states, one lane of each per register), ymm (four states) and xmm (one state, one lane per
// register, the upper one unused).
// MemorySanitizer, which has no model of vpternlogq, would check its
// operands as if it branched on them: under it the same logic is written out
// (which the compiler fuses into vpternlogq all the same).
#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
#define VORLAN_TERNLOG_WRITTEN_OUT 1
#endif
#endif

#if defined(VORLAN_TERNLOG_WRITTEN_OUT)
template <int imm, class V>
inline V ternlog(V a, V b, V c) {
  static_assert(imm == ternlog_xor3 || imm == ternlog_chi);
  return imm == ternlog_xor3 ? a ^ b ^ c : a ^ (~b & c);
}
#else
template <int imm>
inline __m512i ternlog(__m512i a, __m512i b, __m512i c) {
  return _mm512_ternarylogic_epi64(a, b, c, imm);
}
template <int imm>
inline __m256i ternlog(__m256i a, __m256i b, __m256i c) {
  return _mm256_ternarylogic_epi64(a, b, c, imm);
}
template <int imm>
inline __m128i ternlog(__m128i a, __m128i b, __m128i c) {
  return _mm_ternarylogic_epi64(a, b, c, imm);
}
#endif
template <unsigned n>
inline __m512i rotate(__m512i v) {
  return _mm512_rol_epi64(v, n);
}
template <unsigned n>
inline __m256i rotate(__m256i v) {
  return _mm256_rol_epi64(v, n);
}
template <unsigned n>
inline __m128i rotate(__m128i v) {
  return _mm_rol_epi64(v, n);
}
inline void broadcast(__m512i &v, uint64_t c) { v = _mm512_set1_epi64(static_cast<long long>(c)); }
inline void broadcast(__m256i &v, uint64_t c) { v = _mm256_set1_epi64x(static_cast<long long>(c)); }
inline void broadcast(__m128i &v, uint64_t c) { v = _mm_cvtsi64_si128(static_cast<long long>(c)); }

// Lanes names the register type (a vector type is no template argument: its
// attributes would be dropped).
struct zmm_lanes {
  using V = __m512i;
};
struct ymm_lanes {
  using V = __m256i;
};
struct xmm_lanes {
  using V = __m128i;
};

template <class Lanes>
struct vl_ops {
  using V = typename Lanes::V;
  static V bxor(V a, V b) { return a ^ b; }
  static V andn(V a, V b) { return ~a & b; }
  static V chi(V a, V b, V c) { return ternlog<ternlog_chi>(a, b, c); }
  static V xor5(V a, V b, V c, V d, V e) { return ternlog<ternlog_xor3>(ternlog<ternlog_xor3>(a, b, c), d, e); }
  template <unsigned n>
  static V rol(V v) {
    if constexpr (n == 0) {
      return v;
    } else {
      return rotate<n>(v);
    }
  }
  static V constant(uint64_t c) {
    V v;
    broadcast(v, c);
    return v;
  }
};

}  // namespace

void KeccakF1600_StatePermute4x_avx512(keccak_state4x &state) {
  // The lanes are permuted in place: __m256i may alias the 32-byte aligned words.
  keccak::permute<vl_ops<ymm_lanes>>(reinterpret_cast<__m256i *>(state.s));
}

void KeccakF1600_StatePermute8x_avx512(keccak_state8x &state) {
  keccak::permute<vl_ops<zmm_lanes>>(reinterpret_cast<__m512i *>(state.s));
}

// Where zmm runs as two halves, each half's four states on ymm registers,
// read from the interleaved rows in place (a 4-way permutation's cost each).
void KeccakF1600_StatePermute8x_avx512_ymm(keccak_state8x &state) {
  for (unsigned h = 0; h < 2; ++h) {
    __m256i A[25];
    for (unsigned i = 0; i < 25; ++i)
      A[i] = _mm256_load_si256(reinterpret_cast<const __m256i *>(state.s + 8 * i + 4 * h));
    keccak::rounds<vl_ops<ymm_lanes>>(A);
    for (unsigned i = 0; i < 25; ++i) _mm256_store_si256(reinterpret_cast<__m256i *>(state.s + 8 * i + 4 * h), A[i]);
  }
}

// One state on the vector units: faster than the scalar BMI2 rounds for one
// sponge. The lanes are loaded straight into the rounds' own locals (no copy
// of the state in the frame to wipe: 7 % of the permutation).
void KeccakF1600_StatePermute_avx512(keccak_state state) {
  __m128i A[25];
  for (unsigned i = 0; i < 25; ++i) A[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(state + i));
  keccak::rounds<vl_ops<xmm_lanes>>(A);
  for (unsigned i = 0; i < 25; ++i) _mm_storel_epi64(reinterpret_cast<__m128i *>(state + i), A[i]);
}

}  // namespace vorlan::detail
