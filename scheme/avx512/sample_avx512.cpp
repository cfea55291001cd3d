// The Gaussian sampler for the AVX-512 path: the AVX2 unit's stream and
// driver (scheme/avx2/sample_lanes.hpp), with eight blocks side by side in
// zmm lanes, the lanes' decisions in mask registers.
#include "scheme/avx512/quiet_gcc12.hpp"
// (first: its pragmas must precede the intrinsics)
#include <immintrin.h>

#include <type_traits>

#define VORLAN_LANES_LEVEL avx512
#include "scheme/avx2/sample_lanes.hpp"
#undef VORLAN_LANES_LEVEL
#include "scheme/avx512/kernels.hpp"

namespace vorlan::avx512 {

namespace {

using namespace sample_lanes;

// ---- Blocks side by side: one block per 64-bit lane, all eight lanes
// stepping together, each a small state machine moved on by masks. Every
// mask that steers an index or the loop is a decision the sequential code
// declares too (a candidate's pass, a draw's end, acceptance, skip, the
// block's end), declared where it is made.

using v8 = __m512i;
using m8 = __mmask8;

[[gnu::always_inline]] inline v8 splat(uint64_t v) { return _mm512_set1_epi64(static_cast<long long>(v)); }

// if_set where the mask is set, else if_clear.
[[gnu::always_inline]] inline v8 pick(v8 if_clear, v8 if_set, m8 mask) {
  return _mm512_mask_mov_epi64(if_clear, mask, if_set);
}

// The mask declared public.
[[gnu::always_inline]] inline m8 revealed(m8 mask) {
  declassify(&mask, sizeof mask);
  return mask;
}

[[gnu::always_inline]] inline v8 revealed(v8 v) {
  declassify(&v, sizeof v);
  return v;
}

// gauss_count_thresholds per lane (top digit at most T_top): the C_i whose
// lowest set bit lies in digit d equal C_m above d, so C_i <= U where U's
// digits above d exceed C_m's, or equal them and U's digit d is >= C_i's.
template <class P>
[[gnu::always_inline]] inline v8 count_thresholds_lanes(const v8 u[P::gauss_nw]) {
  using G = threshold_groups<P>;
  m8 equal = 0xFF, greater = 0;
  v8 total = _mm512_setzero_si512();
  const v8 one = splat(1);
#pragma GCC unroll 4
  for (int d = 0; d < P::gauss_nw; ++d) {
    v8 count = _mm512_setzero_si512();
#pragma GCC unroll 16
    for (int i = 0; i < P::gauss_m; ++i) {
      if (G::last_digit(i) != d) continue;
      const m8 ge = _mm512_cmpge_epu64_mask(u[d], splat(gauss_thresholds<P>.c[i][d]));
      count = _mm512_mask_add_epi64(count, ge, count, one);
    }
    total = _mm512_mask_add_epi64(total, equal, total, count);
    total = _mm512_mask_add_epi64(total, greater, total, splat(uint64_t(G::plan.size[d])));
    if (d + 1 < P::gauss_nw) {
      greater |= equal & _mm512_cmpgt_epu64_mask(u[d], splat(cm_digit<P>(d)));
      equal &= _mm512_cmpeq_epu64_mask(u[d], splat(cm_digit<P>(d)));
    }
  }
  return total;
}

// Per lane: row[j] for j = idx (0 .. 31): two 16-entry permutes (index bits
// 0 .. 3) and a blend on bit 4. Integer permutes of the doubles' bits.
[[gnu::always_inline]] inline __m512d pick_of_32_lanes(const double *row, v8 idx) {
  const auto q = [row](int t) { return _mm512_castpd_si512(_mm512_load_pd(row + 8 * t)); };
  const v8 low = _mm512_permutex2var_epi64(q(0), idx, q(1)), high = _mm512_permutex2var_epi64(q(2), idx, q(3));
  return _mm512_castsi512_pd(pick(low, high, _mm512_test_epi64_mask(idx, splat(16))));
}

// gauss_accept_threshold per lane, bit for bit: the same entries, products
// and fma, and the same truncation (vcvttpd2qq; p < 2^62, so exact).
[[gnu::always_inline]] inline v8 accept_threshold_lanes(v8 e) {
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
  return reinterpret_cast<v8>(__builtin_convertvector(reinterpret_cast<f64x8>(p), i64x8));
}

// gauss_classify_bytes per lane.
[[gnu::always_inline]] inline void classify_bytes_lanes(v8 r, v8 &accepts, v8 &redraws, v8 &ys) {
  const v8 top = splat(0x8080808080808080ull), low3 = splat(0x0707070707070707ull);
  const v8 s = _mm512_add_epi64(_mm512_and_si512(_mm512_srli_epi64(r, 3), low3), _mm512_and_si512(r, low3));
  const v8 over = _mm512_srli_epi64(_mm512_and_si512(_mm512_add_epi64(s, splat(0x7979797979797979ull)), top), 7);
  const v8 m = _mm512_sub_epi64(s, _mm512_sub_epi64(_mm512_slli_epi64(over, 3), over));
  const v8 le1 = _mm512_andnot_si512(_mm512_add_epi64(m, splat(0x7E7E7E7E7E7E7E7Eull)), top);
  const v8 le2 = _mm512_andnot_si512(_mm512_add_epi64(m, splat(0x7D7D7D7D7D7D7D7Dull)), top);
  accepts = _mm512_or_si512(le1, _mm512_andnot_si512(r, le2));
  redraws = _mm512_and_si512(_mm512_add_epi64(m, splat(0x7979797979797979ull)), top);
  ys = _mm512_add_epi64(_mm512_and_si512(_mm512_srli_epi64(r, 6), splat(0x0303030303030303ull)),
                        _mm512_slli_epi64(m, 2));
}

// Words j .. j + 7 of each of eight lanes (word t of lane k from at[k] + 8 t),
// transposed: w[t] holds word j + t of every lane.
[[gnu::always_inline]] inline void load_transposed(v8 w[8], const uint8_t *const at[8]) {
  v8 q[8], h[8];
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) q[k] = _mm512_loadu_si512(at[k]);
  // Pairs of lanes: even words, then odd words, of lanes 2p and 2p + 1.
#pragma GCC unroll 4
  for (int p = 0; p < 4; ++p) {
    h[2 * p] = _mm512_unpacklo_epi64(q[2 * p], q[2 * p + 1]);
    h[2 * p + 1] = _mm512_unpackhi_epi64(q[2 * p], q[2 * p + 1]);
  }
  // Quads of lanes: words (t, t + 4) of lanes 4g .. 4g + 3, for t = 0 .. 3.
  const v8 first = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13), second = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
#pragma GCC unroll 2
  for (int g = 0; g < 2; ++g)
#pragma GCC unroll 2
    for (int odd = 0; odd < 2; ++odd) {
      const v8 a = h[4 * g + odd], b = h[4 * g + 2 + odd];
      q[4 * g + odd] = _mm512_permutex2var_epi64(a, first, b);       // words odd, odd + 4
      q[4 * g + 2 + odd] = _mm512_permutex2var_epi64(a, second, b);  // words odd + 2, odd + 6
    }
#pragma GCC unroll 4
  for (int t = 0; t < 4; ++t) {
    w[t] = _mm512_shuffle_i64x2(q[t], q[4 + t], 0x44);
    w[t + 4] = _mm512_shuffle_i64x2(q[t], q[4 + t], 0xEE);
  }
}

// The eight-lane form of the AVX2 unit's run_lanes, the same state machine
// step for step: gauss_fill_block(out, wanted, block k, 0) for each block
// k < m (at blocks + k gauss_block_bytes, 96 bytes readable after the last),
// one lane each. A lane reads eight words from its index on, which may lie
// past its block; such words decide nothing: a lane whose coefficient needs
// a word past its block stops there as overrun. The lanes that finish first
// idle (inactive: their index held at 0, their decisions masked off) until
// the last is done.
// Not inlined: its frame (with any spills of the words) lies below the
// driver's, in the stack keccak_blocks wipes on the driver's return.
template <class P>
[[gnu::noinline]] void run_lanes8(lane_runs<P, 8> &lanes, const uint8_t *blocks, int m, int wanted) {
  constexpr int nw = P::gauss_nw, bw = P::gauss_block_words;
  static_assert(lane_overread<P> <= 96);
  const v8 zero = _mm512_setzero_si512(), one = splat(1), v64 = splat(64), last = splat(bw - 1);
  const v8 cmask = splat((uint64_t{1} << P::gauss_mask_bits) - 1), ttop = splat(gauss_t_top<P>);
  const v8 amask = splat((uint64_t{1} << 62) - 1), ones = splat(0x0101010101010101ull);
  const uint8_t *row[8];
  for (int k = 0; k < 8; ++k) row[k] = blocks + (k < m ? k : 0) * P::gauss_block_bytes;

  m8 active = static_cast<m8>((1u << m) - 1);
  v8 j = zero, r = zero, b = zero, xv = zero, o = zero, start = zero, ended = zero;
  m8 fresh = 0xFF, in_y = 0, overran = 0;  // ended: the index after, or the overrun's start
  const v8 want = splat(uint64_t(wanted));
  alignas(64) uint64_t put[8], at_j[8];
  alignas(64) int64_t val[8];
  for (;;) {
    _mm512_store_si512(at_j, j);
    const uint8_t *at[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) at[k] = row[k] + 8 * at_j[k];
    v8 w[8];  // in registers (spills: see above)
    load_transposed(w, at);

    // The lanes in each phase: only their decisions are declared.
    const m8 c_lane = active & ~in_y, y_lane = active & in_y;

    // A candidate step (a fresh coefficient first takes its start word):
    // one candidate, its bits recycled, and on a pass its words counted.
    const v8 jc = _mm512_mask_add_epi64(j, fresh, j, one);
    v8 rc = pick(r, w[0], fresh), bc = pick(b, v64, fresh);
    const v8 v = pick(w[0], w[1], fresh);
    v8 u[nw];
    u[0] = _mm512_and_si512(v, cmask);
    for (int t = 1; t < nw; ++t) u[t] = pick(w[t], w[t + 1], fresh);
    const m8 room = _mm512_cmplt_epi64_mask(bc, splat(59));
    rc = pick(rc, _mm512_or_si512(_mm512_slli_epi64(rc, 6), _mm512_srli_epi64(v, 58)), room);
    bc = _mm512_mask_add_epi64(bc, room, bc, splat(6));
    const m8 pass = revealed(m8(c_lane & _mm512_cmple_epu64_mask(u[0], ttop)));
    const v8 need_c = _mm512_mask_add_epi64(jc, pass, jc, splat(nw - 1));

    // The lanes that draw in this step: those drawing already, and those
    // whose candidate just passed, from the words after it.
    const m8 go = y_lane | pass;
    const v8 r_in = pick(r, rc, c_lane), b_in = pick(b, bc, c_lane);
    const v8 j_in = pick(j, _mm512_add_epi64(jc, splat(nw)), c_lane);
    const v8 xv_in = pick(xv, count_thresholds_lanes<P>(u), pass);
    v8 d[3];
    for (int t = 0; t < 3; ++t) d[t] = pick(pick(w[t], w[nw + t], c_lane), w[nw + 1 + t], fresh);

    // A draw step: where the reservoir holds a whole byte, the bytes it
    // holds at once (the first that ends the draws: an accepted y, or a
    // six-bit redraw); else one draw of six and two bits, refilled from d0.
    v8 acc, red, ys;
    classify_bytes_lanes(r_in, acc, red, ys);
    const v8 whole = _mm512_srli_epi64(b_in, 3);
    const v8 in_reservoir = _mm512_sub_epi64(_mm512_sllv_epi64(one, _mm512_slli_epi64(whole, 3)), one);
    const v8 ends = _mm512_and_si512(_mm512_or_si512(acc, red), in_reservoir);
    const v8 lowest = _mm512_and_si512(ends, _mm512_sub_epi64(zero, ends));
    const m8 by_bytes = _mm512_cmpgt_epi64_mask(b_in, splat(7));
    const m8 bytes_lane = go & by_bytes;
    // The bytes below the first that ends, counted by a multiply into the top byte.
    const v8 below = _mm512_and_si512(_mm512_srli_epi64(_mm512_sub_epi64(lowest, one), 7), ones);
    const v8 first = revealed(_mm512_maskz_srli_epi64(bytes_lane, _mm512_mullo_epi64(below, ones), 56));
    const v8 first8 = _mm512_slli_epi64(first, 3);
    const m8 byte_ends = _mm512_cmpgt_epi64_mask(whole, first);
    const m8 byte_y = revealed(m8(bytes_lane & byte_ends & _mm512_test_epi64_mask(_mm512_srlv_epi64(acc, first8), splat(0x80))));
    const v8 y_bytes = _mm512_and_si512(_mm512_srlv_epi64(ys, first8), splat(0xFF));
    const v8 used_bytes = pick(pick(_mm512_slli_epi64(whole, 3), _mm512_add_epi64(first8, splat(6)), byte_ends),
                               _mm512_add_epi64(first8, splat(8)), byte_y);

    // The one-draw form only on the steps where some lane needs it (most
    // steps need none): a branch on one_lane, declared here. It follows
    // from the lanes' bit counts, public as the sequential code's (which
    // branches on them), and the declared phases. Where no lane draws one
    // at a time the form's values would be picked away or masked off.
    const m8 one_lane = revealed(m8(go & ~by_bytes));
    v8 ry = r_in, by = b_in, y_one = zero;
    m8 one_y = 0, step = 0;  // step: the draw read d0
    if (one_lane) {
      const m8 refill6 = _mm512_cmplt_epi64_mask(b_in, splat(6));
      const v8 g6 = pick(r_in, d[0], refill6);
      const v8 b6 = pick(_mm512_sub_epi64(b_in, splat(6)), splat(58), refill6);
      const v8 u6 = _mm512_and_si512(g6, splat(63));
      const v8 r6 = _mm512_srli_epi64(g6, 6);
      const m8 redraw6 = revealed(m8(one_lane & _mm512_cmpeq_epi64_mask(u6, splat(63))));
      const m8 refill2 = ~redraw6 & _mm512_cmplt_epi64_mask(b6, splat(2));
      const v8 r2 = pick(r6, d[0], refill2);
      const v8 b2 = pick(_mm512_sub_epi64(b6, splat(2)), splat(62), refill2);
      const v8 u6d7 =
          _mm512_srli_epi64(_mm512_add_epi64(_mm512_slli_epi64(u6, 5), _mm512_add_epi64(_mm512_slli_epi64(u6, 2), u6)), 8);
      const v8 mod7 = _mm512_sub_epi64(u6, _mm512_sub_epi64(_mm512_slli_epi64(u6d7, 3), u6d7));
      y_one = _mm512_add_epi64(_mm512_and_si512(r2, splat(3)), _mm512_slli_epi64(mod7, 2));
      one_y = revealed(m8(one_lane & ~redraw6 & _mm512_cmplt_epi64_mask(y_one, splat(10))));
      ry = pick(_mm512_srli_epi64(r2, 2), r6, redraw6);
      by = pick(b2, b6, redraw6);
      step = ~by_bytes & (refill6 | refill2);
    }
    ry = pick(ry, _mm512_srlv_epi64(r_in, used_bytes), by_bytes);
    by = pick(by, _mm512_sub_epi64(b_in, used_bytes), by_bytes);
    const v8 jy = _mm512_mask_add_epi64(j_in, step, j_in, one);
    const m8 y_done = byte_y | one_y;  // each within its own kind of lane
    const v8 y = pick(y_one, y_bytes, by_bytes);

    // Where y ends: the acceptance word, and on acceptance the gate and sign.
    const v8 z = _mm512_add_epi64(_mm512_add_epi64(_mm512_slli_epi64(xv_in, 3), _mm512_slli_epi64(xv_in, 1)), y);
    const v8 e = _mm512_mul_epu32(y, _mm512_sub_epi64(_mm512_add_epi64(z, z), y));
    const v8 accept_word = pick(d[0], d[1], step);
    const m8 accepted = revealed(
        m8(y_done & _mm512_cmpgt_epi64_mask(accept_threshold_lanes(e), _mm512_and_si512(accept_word, amask))));
    const m8 empty = _mm512_cmpeq_epi64_mask(by, zero);
    const v8 g = pick(_mm512_sllv_epi64(ry, _mm512_sub_epi64(v64, by)), pick(d[1], d[2], step), empty);
    const v8 next = _mm512_add_epi64(jy, pick(one, splat(2), empty));
    const v8 gate = _mm512_srli_epi64(g, 63), sign = _mm512_and_si512(_mm512_srli_epi64(g, 62), one);
    const m8 skip = revealed(m8(accepted & _mm512_cmpeq_epi64_mask(z, zero) & _mm512_cmpeq_epi64_mask(gate, zero)));
    const v8 neg = _mm512_sub_epi64(sign, one);  // all ones where the sign bit is clear
    _mm512_store_si512(val, _mm512_sub_epi64(_mm512_xor_si512(z, neg), neg));
    // The last word the draw step needs: d0 for a refill, then the
    // acceptance word, then the gate's word.
    v8 need_y = pick(splat(~uint64_t{0}), j_in, step);
    need_y = pick(need_y, jy, y_done);
    need_y = pick(need_y, _mm512_add_epi64(jy, one), m8(accepted & empty));

    const m8 over = active & ((c_lane & _mm512_cmpgt_epi64_mask(need_c, last)) |
                              (go & _mm512_cmpgt_epi64_mask(need_y, last)));
    const m8 out = accepted & ~over & ~skip;
    _mm512_store_si512(put, o);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) lanes.out[k][put[k]] = static_cast<int16_t>(val[k]);
    o = _mm512_mask_add_epi64(o, out, o, one);
    const m8 done = revealed(m8(out & (_mm512_cmpeq_epi64_mask(o, want) |
                                       _mm512_cmpgt_epi64_mask(next, splat(P::gauss_refill_limit)))));

    // The lanes' next states.
    ended = pick(ended, start, over);  // the start of the coefficient under way
    v8 nj = pick(j_in, jy, go);
    nj = pick(nj, _mm512_add_epi64(jy, one), m8(~accepted & y_done));
    nj = pick(nj, next, accepted);
    r = pick(r_in, ry, go);
    b = pick(b_in, by, go);
    xv = xv_in;
    start = pick(start, next, accepted);
    fresh = accepted;
    in_y = go & ~y_done;
    overran |= over;
    ended = pick(ended, next, done);
    active &= ~(over | done);
    j = _mm512_maskz_mov_epi64(active, nj);
    if (active == 0) break;
  }
  alignas(64) uint64_t produced[8], after[8];
  _mm512_store_si512(produced, o);
  _mm512_store_si512(after, ended);
  record_runs(lanes, m, wanted, produced, after, overran);
  secure_wipe(val, sizeof val);
}

// Eight blocks in zmm lanes. A call's first batch squeezes the blocks every
// call reads, up to eight: measured over 3,000 seeds, a Vorlan-p-I call reads
// 7 blocks (8 in 3 calls), a Vorlan-p-III call 9 in every one, the last only
// in part. (Vorlan-p-I's seven are the four and three of the AVX2 plan, so
// the rider's lane is the same.) No Vorlan-p-I call reads eight whole blocks,
// so its stream holds seven, 8 KiB less on key generation's stack.
struct eight_lanes {
  template <class P>
  static constexpr int lanes = 8;
  template <class P>
  static constexpr int first_batch = std::is_same_v<P, P1> ? 7 : 8;
  template <class P>
  static constexpr int largest_batch = first_batch<P>;
  template <class P>
  [[gnu::always_inline]] static void run(lane_runs<P, 8> &l, const uint8_t *blocks, int m, int wanted) {
    run_lanes8<P>(l, blocks, m, wanted);
  }
};

}  // namespace

VORLAN_SAMPLER_LANES_ENTRY_POINTS(eight_lanes)

}  // namespace vorlan::avx512
