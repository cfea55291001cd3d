// The Gaussian sampler for the AVX2 path: the shared algorithm of
// scheme/sample.hpp over a word stream that squeezes four blocks at once with
// the 4-way Keccak and reads words with plain loads, the blocks run four at a
// time in ymm lanes. Built with -mfma too, so the acceptance test's fused
// multiply-add is one instruction (IEEE fma either way, so the same doubles).
#include <immintrin.h>

#include <algorithm>
#include <type_traits>

#include "scheme/avx2/kernels.hpp"
#define VORLAN_LANES_LEVEL avx2
#include "scheme/avx2/sample_lanes.hpp"
#undef VORLAN_LANES_LEVEL

namespace vorlan::avx2 {

namespace {

using namespace sample_lanes;

// ---- Blocks side by side: one block per 64-bit lane, all lanes stepping
// together, each a small state machine moved on by masks. Every mask that
// steers an index or the loop is a decision the sequential code declares
// too (a candidate's pass, a draw's end, acceptance, skip, the block's end),
// declared where it is made.

// The constants the lanes use, V in every lane of a row, for both sets.
constexpr uint64_t lane_values[] = {
    1, 2, 3, 5, 6, 7, 8, 59, 64, 1023 + 52 + 11, uint64_t{1} << 63, (uint64_t{1} << 62) - 1,
    0x0101010101010101ull, 0x0303030303030303ull, 0x0909090909090909ull, 0x0F0F0F0F0F0F0F0Full,
    0x3F3F3F3F3F3F3F3Full, 0x8080808080808080ull,
    // per set: the block's last word, the refill limit, T_top, the mask of a first candidate word
    P1::gauss_block_words - 1, P3::gauss_block_words - 1, P1::gauss_refill_limit, P3::gauss_refill_limit,
    gauss_t_top<P1>, gauss_t_top<P3>, (uint64_t{1} << P1::gauss_mask_bits) - 1,
    (uint64_t{1} << P3::gauss_mask_bits) - 1};

struct lane_rows {
  alignas(32) uint64_t r[std::size(lane_values)][4];
};

constexpr lane_rows make_lane_rows() {
  lane_rows t{};
  for (size_t i = 0; i < std::size(lane_values); ++i)
    for (uint64_t &lane : t.r[i]) lane = lane_values[i];
  return t;
}

alignas(32) constexpr lane_rows lane_constants = make_lane_rows();

// V's row, or one past the last where V is missing.
constexpr size_t lane_row(uint64_t v) {
  size_t i = 0;
  while (i < std::size(lane_values) && lane_values[i] != v) ++i;
  return i;
}

// A table's address hidden from the optimiser, once per step: the
// instructions then read its rows as memory operands at fixed offsets, where
// the optimiser would build a known value in registers (movabs, vmovq,
// vpbroadcastq) and spill it, and a hidden address per row takes a lea.
template <class T>
[[gnu::always_inline]] inline const T &hidden(const T &table) {
  const T *at = &table;
  asm("" : "+r"(at));
  return *at;
}

// 32 bytes of a table, aligned: a row of four lanes, or of eight halves.
[[gnu::always_inline]] inline __m256i load_row(const void *row) {
  return _mm256_load_si256(static_cast<const __m256i *>(row));
}

// V in every lane, from the rows k (lane_constants, hidden).
template <uint64_t V>
[[gnu::always_inline]] inline __m256i splat(const lane_rows &k) {
  constexpr size_t row = lane_row(V);
  static_assert(row < std::size(lane_values), "a lane constant missing from lane_values");
  return load_row(k.r[row]);
}

[[gnu::always_inline]] inline __m256i pick(__m256i if_clear, __m256i if_set, __m256i mask) {
  return _mm256_blendv_epi8(if_clear, if_set, mask);
}

// The mask vector declared public.
[[gnu::always_inline]] inline __m256i revealed(__m256i mask) {
  declassify(&mask, sizeof mask);
  return mask;
}

// gauss_count_thresholds per lane (top digit at most T_top): the C_i whose
// lowest set bit lies in digit d equal C_m above d, so C_i <= U where U's
// digits above d exceed C_m's, or equal them and U's digit d is >= C_i's.
// The digits compare as signed numbers with their top bits flipped, but for
// the top digit, whose values (at most T_top) all lie below 2^63.
template <class P>
struct lane_thresholds {
  // Group by group: digit d of C_i, minus 1, flipped below the top digit.
  alignas(32) uint64_t c[P::gauss_m][4];
  // Per digit: the group's size; C_m's digit, flipped and as it is.
  alignas(32) uint64_t size[P::gauss_nw][4];
  alignas(32) uint64_t cm_flipped[P::gauss_nw][4];
  alignas(32) uint64_t cm[P::gauss_nw][4];
};

template <class P>
constexpr lane_thresholds<P> make_lane_thresholds() {
  constexpr uint64_t flip = uint64_t{1} << 63;
  lane_thresholds<P> t{};
  int k = 0;
  for (int d = 0; d < P::gauss_nw; ++d) {
    for (int i = 0; i < P::gauss_m; ++i) {
      if (threshold_groups<P>::last_digit(i) != d) continue;
      for (uint64_t &lane : t.c[k]) lane = (gauss_thresholds<P>.c[i][d] - 1) ^ (d == 0 ? 0 : flip);
      ++k;
    }
    for (int l = 0; l < 4; ++l) {
      t.size[d][l] = uint64_t(threshold_groups<P>::plan.size[d]);
      t.cm_flipped[d][l] = cm_digit<P>(d) ^ flip;
      t.cm[d][l] = cm_digit<P>(d);
    }
  }
  return t;
}

template <class P>
alignas(32) constexpr lane_thresholds<P> thresholds_by_digit = make_lane_thresholds<P>();

template <class P>
[[gnu::always_inline]] inline __m256i count_thresholds_lanes(const lane_rows &k, const lane_thresholds<P> &t,
                                                         const __m256i u[P::gauss_nw]) {
  using G = threshold_groups<P>;
  const __m256i flip = splat<uint64_t{1} << 63>(k);
  const auto count_group = [&t](__m256i ud, int from, int size) {
    __m256i count = _mm256_setzero_si256();
#pragma GCC unroll 16
    for (int i = 0; i < size; ++i) count = _mm256_sub_epi64(count, _mm256_cmpgt_epi64(ud, load_row(t.c[from + i])));
    return count;
  };
  // The top digit is never above C_m's: its group counts as it is, and the
  // lower groups count where it equals C_m's.
  __m256i total = count_group(u[0], 0, G::plan.size[0]);
  __m256i equal = _mm256_cmpeq_epi64(u[0], load_row(t.cm[0])), greater = _mm256_setzero_si256();
  int from = G::plan.size[0];
#pragma GCC unroll 4
  for (int d = 1; d < P::gauss_nw; ++d) {
    const __m256i ud = _mm256_xor_si256(u[d], flip);
    const __m256i count = _mm256_and_si256(equal, count_group(ud, from, G::plan.size[d]));
    from += G::plan.size[d];
    total = _mm256_add_epi64(total, d == 1 ? count : _mm256_or_si256(_mm256_and_si256(greater, load_row(t.size[d])), count));
    if (d + 1 < P::gauss_nw) {
      greater = _mm256_or_si256(greater, _mm256_and_si256(equal, _mm256_cmpgt_epi64(ud, load_row(t.cm_flipped[d]))));
      equal = _mm256_and_si256(equal, _mm256_cmpeq_epi64(u[d], load_row(t.cm[d])));
    }
  }
  return total;
}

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
  const __m256i lo = _mm256_permutevar8x32_epi32(load_row(exp_split.lo[row] + first), i_in_both);
  const __m256i hi = _mm256_permutevar8x32_epi32(load_row(exp_split.hi[row] + first), i_in_both);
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

// gauss_accept_threshold per lane, bit for bit: the same entries, products
// and fma; the truncation to an integer (AVX2 has no double -> int64) from
// exponent and mantissa, exact for p in [2^21, 2^62] as every threshold is.
// e < 2^12, so its top digit picks from the first eight of row 2. e sits in
// both halves of each lane, so one shift moves any digit into both.
[[gnu::always_inline]] inline __m256i accept_threshold_lanes(const lane_rows &k, __m256i e) {
  const __m256i both = _mm256_or_si256(e, _mm256_slli_epi64(e, 32));
  const __m256d a = pick_of_32_lanes<0>(0, e, both);
  const __m256d b = pick_of_32_lanes<5>(1, e, _mm256_srli_epi64(both, 5));
  const __m256d c = pick_of_8_lanes(2, 0, _mm256_srli_epi64(both, 10));
  const __m256d p = _mm256_fmadd_pd(_mm256_mul_pd(a, b), c, _mm256_set1_pd(0.5));
  // p = m 2^(E - 1075) with m the 53-bit mantissa and E the biased
  // exponent; m moved to the top bit is m 2^11, so trunc(p) is that shifted
  // right by 1086 - E, from 1 (p near 2^62) to 42 (p near 2^21).
  const __m256i bits = _mm256_castpd_si256(p);
  const __m256i top = _mm256_or_si256(_mm256_slli_epi64(bits, 11), splat<uint64_t{1} << 63>(k));
  return _mm256_srlv_epi64(top, _mm256_sub_epi64(splat<1023 + 52 + 11>(k), _mm256_srli_epi64(bits, 52)));
}

// A 16-byte table in both halves of a register, for vpshufb.
struct nibble_table {
  alignas(32) uint8_t v[32];
};

template <class F>
constexpr nibble_table make_nibble_table(F f) {
  nibble_table t{};
  for (int i = 0; i < 32; ++i) t.v[i] = static_cast<uint8_t>(f(i % 16));
  return t;
}

// u6 mod 7 from the nibbles of u6 = lo + 16 (hi mod 4): (lo mod 7) +
// 2 (hi mod 4), 0 .. 12, then that mod 7, times 4 (y's share).
alignas(32) constexpr nibble_table low_mod7 = make_nibble_table([](int lo) { return lo % 7; });
alignas(32) constexpr nibble_table high_mod7 = make_nibble_table([](int hi) { return 2 * (hi % 4); });
alignas(32) constexpr nibble_table four_mod7 = make_nibble_table([](int s) { return s < 13 ? 4 * (s % 7) : 0; });

[[gnu::always_inline]] inline __m256i nibble_lookup(const nibble_table &t, __m256i idx) {
  return _mm256_shuffle_epi8(load_row(t.v), idx);
}

// gauss_classify_bytes per lane, by table lookups on each byte's nibbles:
// the same accepted draws, six-bit redraws and y values (y only where a draw
// ends accepted).
[[gnu::always_inline]] inline void classify_bytes_lanes(const lane_rows &k, __m256i r, __m256i &accepts, __m256i &redraws,
                                                      __m256i &ys) {
  const __m256i top = splat<0x8080808080808080ull>(k);
  const __m256i low4 = splat<0x0F0F0F0F0F0F0F0Full>(k);
  const __m256i lo = _mm256_and_si256(r, low4), hi = _mm256_and_si256(_mm256_srli_epi16(r, 4), low4);
  const __m256i sum = _mm256_add_epi8(nibble_lookup(low_mod7, lo), nibble_lookup(high_mod7, hi));
  ys = _mm256_add_epi8(nibble_lookup(four_mod7, sum), _mm256_and_si256(_mm256_srli_epi16(r, 6), splat<0x0303030303030303ull>(k)));
  const __m256i six = splat<0x3F3F3F3F3F3F3F3Full>(k);
  const __m256i red = _mm256_cmpeq_epi8(_mm256_and_si256(r, six), six);
  const __m256i over9 = _mm256_cmpgt_epi8(ys, splat<0x0909090909090909ull>(k));
  accepts = _mm256_andnot_si256(_mm256_or_si256(over9, red), top);
  redraws = _mm256_and_si256(red, top);
}


// gauss_fill_block(out, wanted, block k, 0) for each block k < m (at blocks +
// k gauss_block_bytes, 96 bytes readable after the last), one lane
// each. A lane reads 2 nw + 4 words from its index on, which may lie past its
// block; such words decide nothing: a lane whose coefficient needs a word
// past its block stops there as overrun. The lanes that finish first idle
// (inactive: their index held at 0, their decisions masked off) until the
// last of their group is done.

// Four lanes' state, moved on one step at a time.
template <class P>
struct lane_group {
  static constexpr int nw = P::gauss_nw, bw = P::gauss_block_words;
  // Words j .. j + 2 nw + 3 of each lane: a fresh coefficient's start word,
  // two candidates and the three words a draw step may read after them.
  static constexpr int words = 2 * nw + 4;
  static_assert(words == 8 || words == 10);
  using outputs = int16_t[lane_runs<P, 4>::cap];

  const uint8_t *row[4];
  outputs *rows;  // the group's four output rows
  __m256i want;
  __m256i active;
  __m256i j, r, b, xv, o, start;  // xv: 10 x of the coefficient under way
  __m256i fresh, in_y, overran, ended;  // ended: the index after, or the overrun's start

  // Lanes for blocks first .. first + m - 1 of `blocks` (m may be 0: no lane).
  void init(const uint8_t *blocks, int first, int m, int wanted, outputs *group_rows) {
    rows = group_rows;
    for (int k = 0; k < 4; ++k) row[k] = blocks + (first + (k < m ? k : 0)) * P::gauss_block_bytes;
    const __m256i zero = _mm256_setzero_si256();
    want = _mm256_set1_epi64x(wanted);
    active = _mm256_cmpgt_epi64(_mm256_set1_epi64x(m), _mm256_setr_epi64x(0, 1, 2, 3));
    j = r = b = xv = o = start = zero;
    fresh = _mm256_set1_epi64x(-1);
    in_y = overran = ended = zero;
  }
  // Whether some lane still runs: declared, as each lane's end is.
  bool running() const { return !_mm256_testz_si256(active, active); }

  // One step of every lane; w, val and put are scratch shared by the groups.
  [[gnu::always_inline]] void step(__m256i (&w)[words], int64_t (&val)[4], uint64_t (&put)[4]) {
    const lane_rows &k = hidden(lane_constants);
    const lane_thresholds<P> &t = hidden(thresholds_by_digit<P>);
    const __m256i zero = _mm256_setzero_si256(), one = splat<1>(k), all = _mm256_set1_epi64x(-1);
    const __m256i last = splat<bw - 1>(k), v64 = splat<64>(k);
    const __m256i cmask = splat<(uint64_t{1} << P::gauss_mask_bits) - 1>(k), ttop = splat<gauss_t_top<P>>(k);
    const __m256i amask = splat<(uint64_t{1} << 62) - 1>(k);
    const __m256i ones = splat<0x0101010101010101ull>(k);
    // Two 32-byte loads per lane (and a 16-byte one for ten words), transposed,
    // from the word before the first candidate: a fresh coefficient's start
    // word, else the word before j (an idle lane's j and base are 0). So the
    // candidates and draw words lie at the same place in every lane.
    const __m256i base = _mm256_and_si256(_mm256_add_epi64(j, _mm256_andnot_si256(fresh, all)), active);
    const __m128i j01 = _mm256_castsi256_si128(base), j23 = _mm256_extracti128_si256(base, 1);
    const uint8_t *const at[4] = {row[0] + 8 * _mm_cvtsi128_si64(j01), row[1] + 8 * _mm_extract_epi64(j01, 1),
                                  row[2] + 8 * _mm_cvtsi128_si64(j23), row[3] + 8 * _mm_extract_epi64(j23, 1)};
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
    if constexpr (words == 10) {
      const auto q = [&at](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at[k] + 64)); };
      const __m128i q0 = q(0), q1 = q(1), q2 = q(2), q3 = q(3);
      w[8] = _mm256_set_m128i(_mm_unpacklo_epi64(q2, q3), _mm_unpacklo_epi64(q0, q1));
      w[9] = _mm256_set_m128i(_mm_unpackhi_epi64(q2, q3), _mm_unpackhi_epi64(q0, q1));
    }

    // The lanes in each phase: only their decisions are declared.
    const __m256i c_lane = _mm256_andnot_si256(in_y, active), y_lane = _mm256_and_si256(in_y, active);

    // A candidate step (a fresh coefficient first takes its start word):
    // up to two candidates, as gauss_find_candidate_pair takes them: the
    // second, nw words on, only where the first is rejected (its bits then
    // recycled too); on a pass the candidate's words counted.
    const __m256i jc = _mm256_add_epi64(base, one);
    __m256i rc = pick(r, w[0], fresh), bc = pick(b, v64, fresh);
    const __m256i v1 = w[1], v2 = w[nw + 1];
    const __m256i room1 = _mm256_cmpgt_epi64(splat<59>(k), bc);
    rc = pick(rc, _mm256_or_si256(_mm256_slli_epi64(rc, 6), _mm256_srli_epi64(v1, 58)), room1);
    bc = _mm256_add_epi64(bc, _mm256_and_si256(room1, splat<6>(k)));
    const __m256i pass1 = revealed(_mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_and_si256(v1, cmask), ttop), c_lane));
    const __m256i second = _mm256_andnot_si256(pass1, c_lane);  // the first rejected
    const __m256i pass2 = revealed(_mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_and_si256(v2, cmask), ttop), second));
    const __m256i room2 = _mm256_and_si256(second, _mm256_cmpgt_epi64(splat<59>(k), bc));
    rc = pick(rc, _mm256_or_si256(_mm256_slli_epi64(rc, 6), _mm256_srli_epi64(v2, 58)), room2);
    bc = _mm256_add_epi64(bc, _mm256_and_si256(room2, splat<6>(k)));
    const __m256i pass = _mm256_or_si256(pass1, pass2);
    __m256i u[nw];
    // Masked again, not kept from the pass tests: two more live registers
    // measured 5 % slower for Vorlan-p-I.
    u[0] = _mm256_and_si256(pick(v1, v2, second), cmask);
    for (int t = 1; t < nw; ++t) u[t] = pick(w[t + 1], w[nw + t + 1], second);
    // The last word read: the passing candidate's last, or the second's first.
    const __m256i need_c = _mm256_add_epi64(jc, pick(pick(splat<nw>(k), splat<2 * nw - 1>(k), pass2), splat<nw - 1>(k), pass1));
    const __m256i taken = _mm256_add_epi64(jc, _mm256_add_epi64(splat<nw>(k), _mm256_and_si256(second, splat<nw>(k))));

    // The lanes that draw in this step: those drawing already, and those
    // whose candidate just passed, from the words after it.
    const __m256i go = _mm256_or_si256(y_lane, pass);
    const __m256i r_in = pick(r, rc, c_lane), b_in = pick(b, bc, c_lane);
    const __m256i j_in = pick(j, taken, c_lane);
    const __m256i count = count_thresholds_lanes<P>(k, t, u);
    const __m256i xv_in = pick(xv, _mm256_add_epi64(_mm256_slli_epi64(count, 3), _mm256_slli_epi64(count, 1)), pass);
    __m256i d[3];
    for (int t = 0; t < 3; ++t) d[t] = pick(w[1 + t], pick(w[nw + 1 + t], w[2 * nw + 1 + t], second), c_lane);

    // A draw step: 64 bits at once, as draws of six and two bits (up to the
    // first that ends the draws: an accepted y, or a six-bit redraw), in the
    // order the draws one at a time take them: the reservoir's whole bytes,
    // then d0 from its first bit, since left-over bits (0, 2 or 4) are
    // dropped at a six-bit draw; but six left over form a draw with d0's
    // first two bits (bit counts are even, so seven never occur). The draw
    // reads d0 where it takes more bits than the reservoir gives.
    const __m256i low3 = splat<7>(k);
    const __m256i keep = pick(_mm256_andnot_si256(low3, b_in), b_in, _mm256_cmpeq_epi64(_mm256_and_si256(b_in, low3), splat<6>(k)));
    const __m256i kept = _mm256_and_si256(r_in, _mm256_sub_epi64(_mm256_sllv_epi64(one, keep), one));
    __m256i acc, red, ys;
    classify_bytes_lanes(k, _mm256_or_si256(kept, _mm256_sllv_epi64(d[0], keep)), acc, red, ys);
    const __m256i ends = _mm256_or_si256(acc, red);
    const __m256i lowest = _mm256_and_si256(ends, _mm256_sub_epi64(zero, ends));
    const __m256i first = revealed(_mm256_and_si256(
        go, _mm256_sad_epu8(_mm256_and_si256(_mm256_srli_epi64(_mm256_sub_epi64(lowest, one), 7), ones), zero)));
    const __m256i first8 = _mm256_slli_epi64(first, 3);
    const __m256i byte_ends = _mm256_cmpgt_epi64(splat<8>(k), first);
    // The ending draw's byte, all eight bits, from its top bit in lowest
    // (its kind and y taken from it without waiting for the count).
    const __m256i ending = _mm256_sub_epi64(_mm256_slli_epi64(lowest, 1), _mm256_srli_epi64(lowest, 7));
    const __m256i y_done = revealed(_mm256_andnot_si256(_mm256_cmpeq_epi64(_mm256_and_si256(acc, lowest), zero), go));
    const __m256i y = _mm256_sad_epu8(_mm256_and_si256(ys, ending), zero);
    const __m256i used = pick(pick(v64, _mm256_add_epi64(first8, splat<6>(k)), byte_ends),
                              _mm256_add_epi64(first8, splat<8>(k)), y_done);
    const __m256i step = _mm256_cmpgt_epi64(used, keep);  // the draw read d0
    const __m256i from_d0 = _mm256_sub_epi64(used, keep);
    const __m256i ry = pick(_mm256_srlv_epi64(r_in, used), _mm256_srlv_epi64(d[0], from_d0), step);
    const __m256i by = pick(_mm256_sub_epi64(b_in, used), _mm256_sub_epi64(v64, from_d0), step);
    const __m256i jy = _mm256_sub_epi64(j_in, step);

    // Where y ends: the acceptance word, and on acceptance the gate and sign.
    // z = 10 x + y and e = y (y + 20 x), with 10 x ready before y.
    const __m256i z = _mm256_add_epi64(xv_in, y);
    const __m256i e = _mm256_mul_epu32(y, _mm256_add_epi64(_mm256_add_epi64(xv_in, xv_in), y));
    const __m256i accept_word = pick(d[0], d[1], step);
    const __m256i accepted = revealed(_mm256_and_si256(
        y_done, _mm256_cmpgt_epi64(accept_threshold_lanes(k, e), _mm256_and_si256(accept_word, amask))));
    const __m256i empty = _mm256_cmpeq_epi64(by, zero);
    const __m256i g = pick(_mm256_sllv_epi64(ry, _mm256_sub_epi64(v64, by)), pick(d[1], d[2], step), empty);
    const __m256i next = _mm256_add_epi64(jy, _mm256_sub_epi64(one, empty));
    // Gate and sign bits clear: g, and g moved up a bit, not negative.
    const __m256i gate_clear = _mm256_cmpgt_epi64(g, all);
    const __m256i skip = revealed(_mm256_and_si256(accepted, _mm256_and_si256(_mm256_cmpeq_epi64(z, zero), gate_clear)));
    const __m256i neg = _mm256_cmpgt_epi64(_mm256_slli_epi64(g, 1), all);
    _mm256_store_si256(reinterpret_cast<__m256i *>(val), _mm256_sub_epi64(_mm256_xor_si256(z, neg), neg));
    // The last word the draw step needs: d0 for a refill, then the
    // acceptance word, then the gate's word.
    __m256i need_y = pick(_mm256_set1_epi64x(-1), j_in, step);
    need_y = pick(need_y, jy, y_done);
    need_y = pick(need_y, _mm256_add_epi64(jy, one), _mm256_and_si256(accepted, empty));

    const __m256i over = _mm256_and_si256(active, _mm256_or_si256(_mm256_and_si256(c_lane, _mm256_cmpgt_epi64(need_c, last)),
                                                                   _mm256_and_si256(go, _mm256_cmpgt_epi64(need_y, last))));
    const __m256i out = _mm256_andnot_si256(over, _mm256_andnot_si256(skip, accepted));
    _mm256_store_si256(reinterpret_cast<__m256i *>(put), o);
    for (int k = 0; k < 4; ++k) rows[k][put[k]] = static_cast<int16_t>(val[k]);
    o = _mm256_sub_epi64(o, out);
    const __m256i done = revealed(_mm256_and_si256(
        out, _mm256_or_si256(_mm256_cmpeq_epi64(o, want), _mm256_cmpgt_epi64(next, splat<P::gauss_refill_limit>(k)))));

    // The lanes' next states.
    const __m256i coefficient_done = accepted;
    ended = pick(ended, start, over);  // the start of the coefficient under way
    __m256i nj = pick(j_in, jy, go);
    nj = pick(nj, _mm256_add_epi64(jy, one), _mm256_andnot_si256(accepted, y_done));
    nj = pick(nj, next, coefficient_done);
    r = pick(r_in, ry, go);
    b = pick(b_in, by, go);
    xv = xv_in;
    const __m256i ny = _mm256_andnot_si256(y_done, go);
    start = pick(start, next, coefficient_done);
    fresh = coefficient_done;
    in_y = ny;
    overran = _mm256_or_si256(overran, over);
    ended = pick(ended, next, done);
    active = _mm256_andnot_si256(_mm256_or_si256(over, done), active);
    j = _mm256_and_si256(nj, active);
  }

  // The group's coefficient counts, end indices and overrun lanes.
  unsigned results(uint64_t *produced, uint64_t *after) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(produced), o);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(after), ended);
    return unsigned(_mm256_movemask_pd(_mm256_castsi256_pd(overran)));
  }
};

// G groups of four lanes, the blocks in order (group g has blocks 4g ..
// 4g + 3). The groups' steps follow each other, so the processor overlaps
// one group's long chain (draws, acceptance, the next index) with the next
// group's loads and candidates.
template <class P, int G, int M>
void run_lanes(lane_runs<P, M> &lanes, const uint8_t *blocks, int m, int wanted) {
  static_assert(4 * G <= M);
  using group = lane_group<P>;
  alignas(32) int64_t val[4];
  alignas(32) uint64_t put[4];
  __m256i w[group::words];
  group groups[G];
  for (int g = 0; g < G; ++g) {
    groups[g].init(blocks, 4 * g, std::clamp(m - 4 * g, 0, 4), wanted, lanes.out + 4 * g);
  }
  for (;;) {
    bool any = false;
    for (int g = 0; g < G; ++g) {
      if (!groups[g].running()) continue;
      groups[g].step(w, val, put);
      any = true;
    }
    if (!any) break;
  }
  uint64_t produced[4 * G], after[4 * G];
  unsigned overran = 0;
  for (int g = 0; g < G; ++g) overran |= groups[g].results(produced + 4 * g, after + 4 * g) << (4 * g);
  record_runs(lanes, m, wanted, produced, after, overran);
  secure_wipe(val, sizeof val);
  secure_wipe(w, sizeof w);
  secure_wipe(groups, sizeof groups);  // the reservoirs and indices
}

// Two groups of four blocks in ymm lanes. The first batch holds the blocks
// every call reads whole: Vorlan-p-I's seven, Vorlan-p-III's eight (its
// ninth, typically read in part, is squeezed on demand), as on the AVX-512
// level.
struct ymm_lanes {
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
    run_lanes<P, groups<P>>(l, blocks, m, wanted);
  }
};

}  // namespace

VORLAN_SAMPLER_LANES_ENTRY_POINTS(ymm_lanes)

template <class P>
int sampler_count_thresholds(const uint64_t *u) {
  return count_thresholds_avx2<P>(u);
}

template <class P>
uint64_t sampler_accept_threshold(uint32_t e) {
  return batched_stream<P, keccak_blocks<P>, 4>::accept_threshold(0, e);
}

template int sampler_count_thresholds<P1>(const uint64_t *);
template int sampler_count_thresholds<P3>(const uint64_t *);
template uint64_t sampler_accept_threshold<P1>(uint32_t);
template uint64_t sampler_accept_threshold<P3>(uint32_t);

}  // namespace vorlan::avx2
