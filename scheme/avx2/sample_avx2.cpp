// The Gaussian sampler for the AVX2 set: the shared algorithm of
// scheme/sample.hpp over a word stream that squeezes four blocks at once with
// the 4-way Keccak and reads words with plain loads, the blocks run in two
// groups of four ymm lanes by the lane step of scheme/lanes/lane_step.hpp.
// Built with -mfma too, so the acceptance test's fused multiply-add is one
// instruction (IEEE fma either way, so the same doubles).
#include <immintrin.h>

#include <type_traits>

#include "scheme/avx2/kernels.hpp"
#include "scheme/lanes/sample_lanes.hpp"

namespace vorlan::avx2 {

namespace {

using namespace lanes;

// The acceptance rows with each double split into its high and low halves,
// eight entries to a register, so that one vpermd picks from eight.
struct exp_halves {
  alignas(32) uint32_t hi[3][32];
  alignas(32) uint32_t lo[3][32];
};

constexpr exp_halves make_exp_halves() {
  exp_halves h{};
  for (int t = 0; t < 3; ++t)
    for (int j = 0; j < 32; ++j) {
      const auto bits = __builtin_bit_cast(uint64_t, exp_lanes.r[t][j]);
      h.hi[t][j] = static_cast<uint32_t>(bits >> 32);
      h.lo[t][j] = static_cast<uint32_t>(bits);
    }
  return h;
}

alignas(32) constexpr exp_halves exp_split = make_exp_halves();

// Per lane: entry (i mod 8) of the eight from `first`, where each 32-bit half
// of the lane holds i in its low three bits (vpermd reads those), so that
// both halves of the entry are picked by the same index.
[[gnu::always_inline]] inline __m256d pick_of_8_lanes(int row, int first, __m256i i_in_both) {
  const auto eight = [first](const uint32_t *r) {
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(r + first));
  };
  const __m256i lo = _mm256_permutevar8x32_epi32(eight(exp_split.lo[row]), i_in_both);
  const __m256i hi = _mm256_permutevar8x32_epi32(eight(exp_split.hi[row]), i_in_both);
  return _mm256_castsi256_pd(_mm256_blend_epi32(lo, hi, 0xAA));
}

// Per lane: row[i mod 32] for i = e >> shift (i_in_both as above), the eights
// picked and then kept by a blend tree on i's bits 3 and 4 (each moved to
// the sign bit, which blendv reads).
template <int shift>
[[gnu::always_inline]] inline __m256d pick_of_32_lanes(int row, __m256i e, __m256i i_in_both) {
  const __m256d b3 = _mm256_castsi256_pd(_mm256_slli_epi64(e, 60 - shift));
  const __m256d b4 = _mm256_castsi256_pd(_mm256_slli_epi64(e, 59 - shift));
  const __m256d u0 = _mm256_blendv_pd(pick_of_8_lanes(row, 0, i_in_both), pick_of_8_lanes(row, 8, i_in_both), b3);
  const __m256d u1 = _mm256_blendv_pd(pick_of_8_lanes(row, 16, i_in_both), pick_of_8_lanes(row, 24, i_in_both), b3);
  return _mm256_blendv_pd(u0, u1, b4);
}

// The lane operations on ymm registers: four lanes, the masks vectors of
// all-ones lanes, the constants whole rows of the table (memory operands).
struct ymm_ops {
  static constexpr int width = 4, copies = 4;
  using vec = __m256i;
  using mask = __m256i;

  [[gnu::always_inline]] static vec row_of(const void *p) { return _mm256_load_si256(static_cast<const __m256i *>(p)); }
  [[gnu::always_inline]] static vec row(const uint64_t *p) { return row_of(p); }
  [[gnu::always_inline]] static vec set1(uint64_t v) { return _mm256_set1_epi64x(static_cast<long long>(v)); }
  [[gnu::always_inline]] static vec zero() { return _mm256_setzero_si256(); }
  [[gnu::always_inline]] static vec all() { return _mm256_set1_epi64x(-1); }
  [[gnu::always_inline]] static mask none() { return zero(); }
  [[gnu::always_inline]] static mask every() { return all(); }
  [[gnu::always_inline]] static mask lanes_below(int m) {
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(m), _mm256_setr_epi64x(0, 1, 2, 3));
  }

  [[gnu::always_inline]] static vec add(vec a, vec b) { return _mm256_add_epi64(a, b); }
  [[gnu::always_inline]] static vec sub(vec a, vec b) { return _mm256_sub_epi64(a, b); }
  [[gnu::always_inline]] static vec and_(vec a, vec b) { return _mm256_and_si256(a, b); }
  [[gnu::always_inline]] static vec or_(vec a, vec b) { return _mm256_or_si256(a, b); }
  [[gnu::always_inline]] static vec xor_(vec a, vec b) { return _mm256_xor_si256(a, b); }
  [[gnu::always_inline]] static vec andnot(vec a, vec b) { return _mm256_andnot_si256(a, b); }
  template <int n>
  [[gnu::always_inline]] static vec shl(vec a) {
    return _mm256_slli_epi64(a, n);
  }
  template <int n>
  [[gnu::always_inline]] static vec shr(vec a) {
    return _mm256_srli_epi64(a, n);
  }
  template <int n>
  [[gnu::always_inline]] static vec shr16(vec a) {
    return _mm256_srli_epi16(a, n);
  }
  [[gnu::always_inline]] static vec shlv(vec a, vec n) { return _mm256_sllv_epi64(a, n); }
  [[gnu::always_inline]] static vec shrv(vec a, vec n) { return _mm256_srlv_epi64(a, n); }
  [[gnu::always_inline]] static vec mul32(vec a, vec b) { return _mm256_mul_epu32(a, b); }
  [[gnu::always_inline]] static vec sum_bytes(vec a) { return _mm256_sad_epu8(a, zero()); }
  [[gnu::always_inline]] static vec add8(vec a, vec b) { return _mm256_add_epi8(a, b); }
  [[gnu::always_inline]] static vec eq8(vec a, vec b) { return _mm256_cmpeq_epi8(a, b); }
  [[gnu::always_inline]] static vec gt8(vec a, vec b) { return _mm256_cmpgt_epi8(a, b); }
  [[gnu::always_inline]] static vec lookup(const nibble_table &t, vec idx) {
    return _mm256_shuffle_epi8(row_of(t.v), idx);
  }

  [[gnu::always_inline]] static mask gt(vec a, vec b) { return _mm256_cmpgt_epi64(a, b); }
  [[gnu::always_inline]] static mask eq(vec a, vec b) { return _mm256_cmpeq_epi64(a, b); }
  [[gnu::always_inline]] static vec pick(vec if_clear, vec if_set, mask m) {
    return _mm256_blendv_epi8(if_clear, if_set, m);
  }
  [[gnu::always_inline]] static vec keep(mask m, vec a) { return _mm256_and_si256(m, a); }
  [[gnu::always_inline]] static vec add_where(vec a, mask m, vec b) { return add(a, _mm256_and_si256(m, b)); }
  [[gnu::always_inline]] static vec inc_where(vec a, mask m) { return sub(a, m); }
  [[gnu::always_inline]] static vec dec_where(vec a, mask m) { return add(a, m); }
  [[gnu::always_inline]] static vec negate_where(vec a, mask m) { return sub(xor_(a, m), m); }
  [[gnu::always_inline]] static bool any(mask m) { return !_mm256_testz_si256(m, m); }
  [[gnu::always_inline]] static unsigned bits(mask m) { return unsigned(_mm256_movemask_pd(_mm256_castsi256_pd(m))); }
  [[gnu::always_inline]] static void store(void *p, vec a) { _mm256_store_si256(static_cast<__m256i *>(p), a); }
  // Loaded back: the optimiser's extracts of each lane measured 3 % slower
  // for the sampler's arithmetic (the loads run beside the vector work).
  template <class T>
  [[gnu::always_inline]] static const T &reread(const T &stored) {
    return hidden(stored);
  }

  // Two 32-byte loads per lane (and a 16-byte one for ten words), transposed.
  template <int N>
  [[gnu::always_inline]] static void load_words(vec (&w)[N], const uint8_t *const (&rows)[4], vec base) {
    static_assert(N == 8 || N == 10);
    const __m128i j01 = _mm256_castsi256_si128(base), j23 = _mm256_extracti128_si256(base, 1);
    const uint8_t *const at[4] = {rows[0] + 8 * _mm_cvtsi128_si64(j01), rows[1] + 8 * _mm_extract_epi64(j01, 1),
                                  rows[2] + 8 * _mm_cvtsi128_si64(j23), rows[3] + 8 * _mm_extract_epi64(j23, 1)};
    for (int h = 0; h < 2; ++h) {
      const auto q = [&at, h](int k) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at[k] + 32 * h)); };
      const __m256i q0 = q(0), q1 = q(1), q2 = q(2), q3 = q(3);
      const __m256i t0 = _mm256_unpacklo_epi64(q0, q1), t1 = _mm256_unpackhi_epi64(q0, q1);
      const __m256i t2 = _mm256_unpacklo_epi64(q2, q3), t3 = _mm256_unpackhi_epi64(q2, q3);
      w[4 * h] = _mm256_permute2x128_si256(t0, t2, 0x20);
      w[4 * h + 1] = _mm256_permute2x128_si256(t1, t3, 0x20);
      w[4 * h + 2] = _mm256_permute2x128_si256(t0, t2, 0x31);
      w[4 * h + 3] = _mm256_permute2x128_si256(t1, t3, 0x31);
    }
    if constexpr (N == 10) {
      const auto q = [&at](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at[k] + 64)); };
      const __m128i q0 = q(0), q1 = q(1), q2 = q(2), q3 = q(3);
      w[8] = _mm256_set_m128i(_mm_unpacklo_epi64(q2, q3), _mm_unpacklo_epi64(q0, q1));
      w[9] = _mm256_set_m128i(_mm_unpackhi_epi64(q2, q3), _mm_unpackhi_epi64(q0, q1));
    }
  }

  // gauss_accept_threshold per lane, bit for bit: the same entries, products
  // and fma; the truncation to an integer (AVX2 has no double -> int64) from
  // exponent and mantissa, exact for p in [2^21, 2^62] as every threshold is.
  // e < 2^12, so its top digit picks from the first eight of row 2. e sits in
  // both halves of each lane, so one shift moves any digit into both.
  template <class T>
  [[gnu::always_inline]] static vec accept_threshold(const T &k, vec e) {
    const __m256i both = _mm256_or_si256(e, _mm256_slli_epi64(e, 32));
    const __m256d a = pick_of_32_lanes<0>(0, e, both);
    const __m256d b = pick_of_32_lanes<5>(1, e, _mm256_srli_epi64(both, 5));
    const __m256d c = pick_of_8_lanes(2, 0, _mm256_srli_epi64(both, 10));
    const __m256d p = _mm256_fmadd_pd(_mm256_mul_pd(a, b), c, _mm256_set1_pd(0.5));
    // p = m 2^(E - 1075) with m the 53-bit mantissa and E the biased
    // exponent; m moved to the top bit is m 2^11, so trunc(p) is that shifted
    // right by 1086 - E, from 1 (p near 2^62) to 42 (p near 2^21).
    const __m256i bits = _mm256_castpd_si256(p);
    const __m256i top = _mm256_or_si256(_mm256_slli_epi64(bits, 11), row(k.template at<uint64_t{1} << 63>()));
    return _mm256_srlv_epi64(top, _mm256_sub_epi64(row(k.template at<1023 + 52 + 11>()), _mm256_srli_epi64(bits, 52)));
  }
};

}  // namespace

// Two groups of four blocks in ymm lanes. The first batch holds the blocks
// every call reads whole: Vorlan-p-I's seven, Vorlan-p-III's eight (its
// ninth, typically read in part, is squeezed on demand), as on the AVX-512
// set.
// Outside the unnamed namespace: the entry points named for it are declared
// in the set's kernels.hpp.
struct ymm_lanes {
  static constexpr unsigned keccak_ways = 4;
  template <class P>
  static constexpr int first_batch = std::is_same_v<P, P1> ? 7 : 8;
  template <class P>
  static constexpr int largest_batch = first_batch<P>;
  template <class P>
  static constexpr int groups = (first_batch<P> + 3) / 4;
  template <class P>
  static constexpr int lanes = 4 * groups<P>;
  template <class P>
  [[gnu::always_inline]] static void run(lane_runs<P, lanes<P>> &l, const uint8_t *blocks, int m, int wanted) {
    run_lanes<P, ymm_ops, groups<P>>(l, blocks, m, wanted);
  }
};

#if defined(VORLAN_SAMPLER_PROBES)
template <class P>
int sampler_count_thresholds(const uint64_t *u) {
  return count_thresholds_ymm<P>(u);
}

template <class P>
uint64_t sampler_accept_threshold(uint32_t e) {
  return batched_stream<P, ymm_lanes, keccak_blocks<P, ymm_lanes>, 4>::accept_threshold(0, e);
}

template int sampler_count_thresholds<P1>(const uint64_t *);
template int sampler_count_thresholds<P3>(const uint64_t *);
template uint64_t sampler_accept_threshold<P1>(uint32_t);
template uint64_t sampler_accept_threshold<P3>(uint32_t);
#endif

}  // namespace vorlan::avx2

// The library's entry points, or in the probes' build (scheme/lanes/probes.hpp)
// the probes alone, so that the two builds define no name twice.
#if defined(VORLAN_SAMPLER_PROBES)
template struct vorlan::lanes::probe_points<vorlan::P1, vorlan::avx2::ymm_lanes>;
template struct vorlan::lanes::probe_points<vorlan::P3, vorlan::avx2::ymm_lanes>;
#else
template struct vorlan::lanes::entry_points<vorlan::P1, vorlan::avx2::ymm_lanes>;
template struct vorlan::lanes::entry_points<vorlan::P3, vorlan::avx2::ymm_lanes>;
#endif
