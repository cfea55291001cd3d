// The Gaussian sampler for the AVX-512 set: the x86 sets' stream and
// driver (scheme/lanes/sample_lanes.hpp), with eight blocks side by side in
// zmm lanes by the lane step of scheme/lanes/lane_step.hpp, the lanes'
// decisions in mask registers.
#include "scheme/avx512/quiet_gcc12.hpp"
// (first: its pragmas must precede the intrinsics)
#include <immintrin.h>

#include <type_traits>

#include "scheme/avx512/kernels.hpp"
#include "scheme/lanes/sample_lanes.hpp"

namespace vorlan::avx512 {

namespace {

using namespace lanes;

// Per lane: row[j] for j = idx (0 .. 31): two 16-entry permutes (index bits
// 0 .. 3) and a blend on bit 4. Integer permutes of the doubles' bits.
[[gnu::always_inline]] inline __m512d pick_of_32_lanes(const double *row, __m512i idx) {
  const auto q = [row](int t) { return _mm512_castpd_si512(_mm512_load_pd(row + 8 * t)); };
  const __m512i low = _mm512_permutex2var_epi64(q(0), idx, q(1)), high = _mm512_permutex2var_epi64(q(2), idx, q(3));
  return _mm512_castsi512_pd(_mm512_mask_mov_epi64(low, _mm512_test_epi64_mask(idx, _mm512_set1_epi64(16)), high));
}

// The lane operations on zmm registers: eight lanes, the masks in mask
// registers, each constant one copy in the table, broadcast from memory.
struct zmm_ops {
  static constexpr int width = 8, copies = 1;
  using vec = __m512i;
  using mask = __mmask8;

  [[gnu::always_inline]] static vec row(const uint64_t *p) { return _mm512_set1_epi64(static_cast<long long>(*p)); }
  [[gnu::always_inline]] static vec set1(uint64_t v) { return _mm512_set1_epi64(static_cast<long long>(v)); }
  [[gnu::always_inline]] static vec zero() { return _mm512_setzero_si512(); }
  [[gnu::always_inline]] static vec all() { return _mm512_set1_epi64(-1); }
  [[gnu::always_inline]] static mask none() { return 0; }
  [[gnu::always_inline]] static mask every() { return 0xFF; }
  [[gnu::always_inline]] static mask lanes_below(int m) { return static_cast<mask>((1u << m) - 1); }

  [[gnu::always_inline]] static vec add(vec a, vec b) { return _mm512_add_epi64(a, b); }
  [[gnu::always_inline]] static vec sub(vec a, vec b) { return _mm512_sub_epi64(a, b); }
  [[gnu::always_inline]] static vec and_(vec a, vec b) { return _mm512_and_si512(a, b); }
  [[gnu::always_inline]] static vec or_(vec a, vec b) { return _mm512_or_si512(a, b); }
  [[gnu::always_inline]] static vec xor_(vec a, vec b) { return _mm512_xor_si512(a, b); }
  [[gnu::always_inline]] static vec andnot(vec a, vec b) { return _mm512_andnot_si512(a, b); }
  template <int n>
  [[gnu::always_inline]] static vec shl(vec a) {
    return _mm512_slli_epi64(a, n);
  }
  template <int n>
  [[gnu::always_inline]] static vec shr(vec a) {
    return _mm512_srli_epi64(a, n);
  }
  template <int n>
  [[gnu::always_inline]] static vec shr16(vec a) {
    return _mm512_srli_epi16(a, n);
  }
  [[gnu::always_inline]] static vec shlv(vec a, vec n) { return _mm512_sllv_epi64(a, n); }
  [[gnu::always_inline]] static vec shrv(vec a, vec n) { return _mm512_srlv_epi64(a, n); }
  [[gnu::always_inline]] static vec mul32(vec a, vec b) { return _mm512_mul_epu32(a, b); }
  // By a multiply into the top byte: MemorySanitizer has no model of vpsadbw
  // on zmm and would check its operands as if they were branches.
  [[gnu::always_inline]] static vec sum_bytes(vec a) {
    return _mm512_srli_epi64(_mm512_mullo_epi64(a, set1(0x0101010101010101ull)), 56);
  }
  [[gnu::always_inline]] static vec add8(vec a, vec b) { return _mm512_add_epi8(a, b); }
  [[gnu::always_inline]] static vec eq8(vec a, vec b) { return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(a, b)); }
  [[gnu::always_inline]] static vec gt8(vec a, vec b) { return _mm512_movm_epi8(_mm512_cmpgt_epi8_mask(a, b)); }
  [[gnu::always_inline]] static vec lookup(const nibble_table &t, vec idx) {
    return _mm512_shuffle_epi8(_mm512_load_si512(t.v), idx);
  }

  [[gnu::always_inline]] static mask gt(vec a, vec b) { return _mm512_cmpgt_epi64_mask(a, b); }
  [[gnu::always_inline]] static mask eq(vec a, vec b) { return _mm512_cmpeq_epi64_mask(a, b); }
  [[gnu::always_inline]] static vec pick(vec if_clear, vec if_set, mask m) {
    return _mm512_mask_mov_epi64(if_clear, m, if_set);
  }
  [[gnu::always_inline]] static vec keep(mask m, vec a) { return _mm512_maskz_mov_epi64(m, a); }
  [[gnu::always_inline]] static vec add_where(vec a, mask m, vec b) { return _mm512_mask_add_epi64(a, m, a, b); }
  [[gnu::always_inline]] static vec inc_where(vec a, mask m) { return _mm512_mask_sub_epi64(a, m, a, all()); }
  [[gnu::always_inline]] static vec dec_where(vec a, mask m) { return _mm512_mask_add_epi64(a, m, a, all()); }
  [[gnu::always_inline]] static vec negate_where(vec a, mask m) { return _mm512_mask_sub_epi64(a, m, zero(), a); }
  [[gnu::always_inline]] static bool any(mask m) { return m != 0; }
  [[gnu::always_inline]] static unsigned bits(mask m) { return m; }
  [[gnu::always_inline]] static void store(void *p, vec a) { _mm512_store_si512(p, a); }
  // As it is: loading the lanes back measured no faster on zmm.
  template <class T>
  [[gnu::always_inline]] static const T &reread(const T &stored) {
    return stored;
  }

  // Words base .. base + 7 of each lane from two 32-byte loads, transposed
  // in registers by 16 shuffles (an 8 x 8 transpose of whole rows takes 24:
  // the shuffles, not the loads, bound the step); for ten, words 8 and 9
  // from a 16-byte load per lane.
  template <int N>
  [[gnu::always_inline]] static void load_words(vec (&w)[N], const uint8_t *const (&rows)[8], vec base) {
    static_assert(N == 8 || N == 10);
    alignas(64) uint64_t index[8];
    store(index, base);
    const uint8_t *at[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) at[k] = rows[k] + 8 * index[k];
    // Two lanes' four words a register: lane `lo`'s in the lower half, lane
    // `hi`'s in the upper (the second by a masked broadcast from memory, a
    // load and a blend rather than a shuffle).
    const auto halves = [&at](int lo, int hi, int h) {
      const auto four = [h](const uint8_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * h));
      };
      return _mm512_mask_broadcast_i64x4(_mm512_castsi256_si512(four(at[lo])), 0xF0, four(at[hi]));
    };
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      // Lanes (0, 2), (1, 3), (4, 6), (5, 7); then in each 128-bit lane one
      // word of two lanes: of lanes 0 and 1 in the first quarter, 2 and 3
      // in the third (even: words 4h and 4h + 2; odd: 4h + 1 and 4h + 3),
      // and the same for lanes 4 .. 7; the quarters then picked in lane order.
      const vec a0 = halves(0, 2, h), a1 = halves(1, 3, h), a2 = halves(4, 6, h), a3 = halves(5, 7, h);
      const vec even_low = _mm512_unpacklo_epi64(a0, a1), odd_low = _mm512_unpackhi_epi64(a0, a1);
      const vec even_high = _mm512_unpacklo_epi64(a2, a3), odd_high = _mm512_unpackhi_epi64(a2, a3);
      w[4 * h] = _mm512_shuffle_i64x2(even_low, even_high, 0x88);  // quarters 0 and 2 of each
      w[4 * h + 1] = _mm512_shuffle_i64x2(odd_low, odd_high, 0x88);
      w[4 * h + 2] = _mm512_shuffle_i64x2(even_low, even_high, 0xDD);  // quarters 1 and 3
      w[4 * h + 3] = _mm512_shuffle_i64x2(odd_low, odd_high, 0xDD);
    }
    if constexpr (N == 10) {
      // Lanes 4g .. 4g + 3's words 8 and 9 side by side, then split.
      const auto pair = [&at](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at[k] + 64)); };
      const auto quad = [&pair](int k) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(pair(k)), pair(k + 1), 1);
      };
      const vec lo = _mm512_inserti64x4(_mm512_castsi256_si512(quad(0)), quad(2), 1);
      const vec hi = _mm512_inserti64x4(_mm512_castsi256_si512(quad(4)), quad(6), 1);
      w[8] = _mm512_permutex2var_epi64(lo, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), hi);
      w[9] = _mm512_permutex2var_epi64(lo, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), hi);
    }
  }

  // gauss_accept_threshold per lane, bit for bit: the same entries, products
  // and fma, and the same truncation (vcvttpd2qq; p < 2^62, so exact).
  template <class T>
  [[gnu::always_inline]] static vec accept_threshold(const T & /*k*/, vec e) {
    const __m512d a = pick_of_32_lanes(exp_lanes.r[0], e);
    const __m512d b = pick_of_32_lanes(exp_lanes.r[1], _mm512_srli_epi64(e, 5));
    // e < 2^12: only entries 0 .. 3 of row 2 can be wanted.
    const __m512d c = _mm512_castsi512_pd(
        _mm512_permutexvar_epi64(_mm512_srli_epi64(e, 10), _mm512_castpd_si512(_mm512_load_pd(exp_lanes.r[2]))));
    const __m512d p = _mm512_fmadd_pd(_mm512_mul_pd(a, b), c, _mm512_set1_pd(0.5));
    // The generic conversion, which is vcvttpd2qq here, and one that
    // MemorySanitizer follows.
    using i64x8 = long long __attribute__((vector_size(64)));
    using f64x8 = double __attribute__((vector_size(64)));
    return reinterpret_cast<vec>(__builtin_convertvector(reinterpret_cast<f64x8>(p), i64x8));
  }
};

}  // namespace

// Eight blocks in zmm lanes, one group. A call's first batch squeezes the
// blocks every call reads, up to eight: measured over 3,000 seeds, a
// Vorlan-p-I call reads 7 blocks (8 in 3 calls), a Vorlan-p-III call 9 in
// every one, the last only in part. (Vorlan-p-I's seven are the four and
// three of the AVX2 plan, so the passenger rides the same permutations where the
// 8-way Keccak runs as two 4-way ones.) No Vorlan-p-I
// call reads eight whole blocks, so its stream holds seven, 8 KiB less on key
// generation's stack.
// Outside the unnamed namespace: the entry points named for it are declared
// in the set's kernels.hpp.
struct zmm_lanes {
  // The batches on the 8-way Keccak: on zmm where the processor runs it whole.
  static constexpr unsigned keccak_ways = 8;
  template <class P>
  static constexpr int lanes = 8;
  template <class P>
  static constexpr int first_batch = std::is_same_v<P, P1> ? 7 : 8;
  template <class P>
  static constexpr int largest_batch = first_batch<P>;
  template <class P>
  [[gnu::always_inline]] static void run(lane_runs<P, 8> &l, const uint8_t *blocks, int m, int wanted) {
    run_lanes<P, zmm_ops, 1>(l, blocks, m, wanted);
  }
};

}  // namespace vorlan::avx512

// The library's entry points, or in the probes' build (scheme/lanes/probes.hpp)
// the probes alone, so that the two builds define no name twice.
#if defined(VORLAN_SAMPLER_PROBES)
template struct vorlan::lanes::probe_points<vorlan::P1, vorlan::avx512::zmm_lanes>;
template struct vorlan::lanes::probe_points<vorlan::P3, vorlan::avx512::zmm_lanes>;
#else
template struct vorlan::lanes::entry_points<vorlan::P1, vorlan::avx512::zmm_lanes>;
template struct vorlan::lanes::entry_points<vorlan::P3, vorlan::avx512::zmm_lanes>;
#endif
