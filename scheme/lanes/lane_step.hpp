// The Gaussian sampler's blocks side by side, written once over a lane
// operations type L and instantiated by each vector set: one block per
// 64-bit lane, all lanes of a group stepping together, each a small state
// machine moved on by masks. The includer supplies L with
//   width (lanes a register), copies (of each constant in the table: a whole
//   register, or 1 where L broadcasts it from memory);
//   types vec (width 64-bit lanes) and mask (one flag a lane: a vector of
//   all-ones lanes, or a mask register), masks combined by &, | and ~;
//   vec row(const uint64_t *), set1(uint64_t), zero(), all();
//   mask none(), every(), lanes_below(int m);
//   add, sub, and_, or_, xor_, andnot(a, b) = ~a & b, template <int n> shl,
//   shr, shr16 (16-bit lanes), shlv, shrv, mul32 (low halves), sum_bytes
//   (per lane, of sums below 256), add8, eq8, gt8 (bytes: all ones where it holds),
//   lookup(const nibble_table &, idx) (vpshufb on every 16 bytes);
//   mask gt, eq (signed 64-bit);
//   pick(if_clear, if_set, mask), keep(mask, v) (zero where clear),
//   add_where(v, mask, w), inc_where(v, mask), dec_where(v, mask),
//   negate_where(v, mask); bool any(mask), unsigned bits(mask);
//   store(void *, vec); reread(array) (an array just stored, to be read
//   lane by lane: the array itself, or a handle the optimiser cannot see
//   through, so that it loads the lanes instead of taking them out by
//   shuffles); load_words(w, rows, base) (words base .. base + N - 1
//   of each lane's row, transposed: w[t] holds word base + t of every lane);
//   accept_threshold(table, e) (gauss_accept_threshold per lane, bit for bit).
// L must have internal linkage (an unnamed namespace of the set's unit):
// every template here then takes the set's flags and name with it, and no
// out-of-line copy is shared between sets. Every mask that steers an index
// or the loop is a decision the sequential code declares too (a candidate's
// pass, a draw's end, acceptance, skip, the block's end), declared where it
// is made.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "scheme/ct.hpp"
#include "scheme/sample.hpp"
#include "common/wipe.hpp"

namespace vorlan::lanes {

namespace {

// Digit d of C_m, the largest threshold. Every C_i is a prefix of C_m in
// binary (C_i = sum_{t<i} 2^(F - t^2), distinct powers), so each C_i equals
// C_m in the digits above its lowest set bit's digit and is zero below it.
template <class P>
constexpr uint64_t cm_digit(int d) {
  return gauss_thresholds<P>.c[P::gauss_m - 1][d];
}

// The thresholds grouped by the digit of their lowest set bit (group d: the
// C_i whose lowest set bit lies in digit d).
template <class P>
struct threshold_groups {
  static constexpr int nw = P::gauss_nw;
  static constexpr int last_digit(int i) {
    int d = 0;
    for (int t = 0; t < nw; ++t)
      if (gauss_thresholds<P>.c[i][t] != 0) d = t;
    return d;
  }
  struct layout {
    int size[nw], registers[nw], first_register[nw], from[nw + 1];  // from[d]: thresholds in groups d ..
  };
  // registers: of four thresholds, for the sequential count.
  static constexpr layout plan = [] {
    layout l{};
    for (int i = 0; i < P::gauss_m; ++i) ++l.size[last_digit(i)];
    for (int d = 0; d < nw; ++d) {
      l.registers[d] = (l.size[d] + 3) / 4;
      l.first_register[d] = d == 0 ? 0 : l.first_register[d - 1] + l.registers[d - 1];
    }
    for (int d = nw - 1; d >= 0; --d) l.from[d] = l.from[d + 1] + l.size[d];
    return l;
  }();
};

// Each C_i's digits above its group's digit are C_m's; the top digit's
// thresholds stay below 2^63, so that digit compares without a sign flip.
static_assert(threshold_groups<P1>::plan.size[0] == 8 && threshold_groups<P1>::plan.size[1] == 4);
static_assert(threshold_groups<P3>::plan.size[0] == 7 && threshold_groups<P3>::plan.size[1] == 4 &&
              threshold_groups<P3>::plan.size[2] == 3);
static_assert(cm_digit<P1>(0) < uint64_t{1} << 63 && cm_digit<P3>(0) < uint64_t{1} << 63);

// The rows of gauss_exp_bits as doubles, row 0 already multiplied by 2^62:
// the same product as gauss_accept_threshold's first one, taken once here
// (and exact, a power-of-two scaling of a normal number).
struct exp_rows {
  alignas(64) double r[3][32];  // whole zmm rows
};

constexpr exp_rows make_exp_rows() {
  exp_rows t{};
  for (int j = 0; j < 32; ++j) {
    t.r[0][j] = 0x1p62 * __builtin_bit_cast(double, detail::gauss_exp_bits[j]);
    t.r[1][j] = __builtin_bit_cast(double, detail::gauss_exp_bits[32 + j]);
    t.r[2][j] = __builtin_bit_cast(double, detail::gauss_exp_bits[64 + j]);
  }
  return t;
}

alignas(64) constexpr exp_rows exp_lanes = make_exp_rows();

// The constants the lanes of set P use, each by its value.
template <class P>
constexpr uint64_t lane_values[] = {
    1, 2, 3, 5, 6, 7, 8, 59, 64, 1023 + 52 + 11, uint64_t{1} << 63, (uint64_t{1} << 62) - 1, 0x0101010101010101ull,
    0x0303030303030303ull, 0x0909090909090909ull, 0x0F0F0F0F0F0F0F0Full, 0x3F3F3F3F3F3F3F3Full, 0x8080808080808080ull,
    // the block's last word, the refill limit, T_top, the mask of a first candidate word
    P::gauss_block_words - 1, P::gauss_refill_limit, gauss_t_top<P>, (uint64_t{1} << P::gauss_mask_bits) - 1};

// Every constant of a step in one table, W copies a row, so that a step
// reads them all from one base: the values above, then the thresholds group
// by group (digit d of C_i, minus 1, so that "greater than" answers U >= C;
// the sign bit flipped below the top digit, so that signed comparison orders
// as unsigned), and per digit the group's size and C_m's digit, flipped and
// as it is.
template <class P, int W>
struct lane_table {
  static constexpr size_t count = std::size(lane_values<P>);
  alignas(8 * W) uint64_t value[count][W];
  alignas(8 * W) uint64_t c[P::gauss_m][W];
  alignas(8 * W) uint64_t size[P::gauss_nw][W];
  alignas(8 * W) uint64_t cm_flipped[P::gauss_nw][W];
  alignas(8 * W) uint64_t cm[P::gauss_nw][W];

  // V's row; V must be one of lane_values.
  template <uint64_t V>
  constexpr const uint64_t *at() const {
    constexpr size_t i = [] {
      size_t k = 0;
      while (k < count && lane_values<P>[k] != V) ++k;
      return k;
    }();
    static_assert(i < count, "a lane constant missing from lane_values");
    return value[i];
  }
};

template <class P, int W>
constexpr lane_table<P, W> make_lane_table() {
  constexpr uint64_t flip = uint64_t{1} << 63;
  lane_table<P, W> t{};
  for (size_t i = 0; i < t.count; ++i)
    for (uint64_t &lane : t.value[i]) lane = lane_values<P>[i];
  int k = 0;
  for (int d = 0; d < P::gauss_nw; ++d) {
    for (int i = 0; i < P::gauss_m; ++i) {
      if (threshold_groups<P>::last_digit(i) != d) continue;
      for (uint64_t &lane : t.c[k]) lane = (gauss_thresholds<P>.c[i][d] - 1) ^ (d == 0 ? 0 : flip);
      ++k;
    }
    for (int l = 0; l < W; ++l) {
      t.size[d][l] = uint64_t(threshold_groups<P>::plan.size[d]);
      t.cm_flipped[d][l] = cm_digit<P>(d) ^ flip;
      t.cm[d][l] = cm_digit<P>(d);
    }
  }
  return t;
}

template <class P, int W>
alignas(64) constexpr lane_table<P, W> lane_constants = make_lane_table<P, W>();

// A table's address hidden from the optimiser, once per step: the
// instructions then read its rows as memory operands at fixed offsets, where
// the optimiser would build a known value in registers (movabs, vmovq,
// vpbroadcastq) and spill it.
template <class T>
[[gnu::always_inline]] inline const T &hidden(const T &table) {
  const T *at = &table;
  asm("" : "+r"(at));
  return *at;
}

// A 16-byte table repeated over a zmm register, for vpshufb (a ymm set
// reads the first 32 bytes).
struct nibble_table {
  alignas(64) uint8_t v[64];
};

template <class F>
constexpr nibble_table make_nibble_table(F f) {
  nibble_table t{};
  for (int i = 0; i < 64; ++i) t.v[i] = static_cast<uint8_t>(f(i % 16));
  return t;
}

// u6 mod 7 from the nibbles of u6 = lo + 16 (hi mod 4): (lo mod 7) +
// 2 (hi mod 4), 0 .. 12, then that mod 7, times 4 (y's share).
alignas(64) constexpr nibble_table low_mod7 = make_nibble_table([](int lo) { return lo % 7; });
alignas(64) constexpr nibble_table high_mod7 = make_nibble_table([](int hi) { return 2 * (hi % 4); });
alignas(64) constexpr nibble_table four_mod7 = make_nibble_table([](int s) { return s < 13 ? 4 * (s % 7) : 0; });

// The coefficients of up to M blocks, one per lane.
template <class P, int M>
struct lane_runs {
  // Each coefficient takes at least nw + 2 words, and a block ends after the
  // first that ends past the refill limit.
  static constexpr int cap = P::gauss_refill_limit / (P::gauss_nw + 2) + 2;
  alignas(64) int16_t out[M][cap];
  gauss_run run[M];
};

// gauss_fill_block(out, wanted, block k, 0) for the blocks of one group, one
// lane each (at blocks + k gauss_block_bytes, 96 bytes readable after the
// last). A lane reads 2 nw + 4 words from the word before its index, which
// may lie past its block; such words decide nothing: a lane whose coefficient
// needs a word past its block stops there as overrun. The lanes that finish first idle
// (inactive: their index held at 0, their decisions masked off) until the
// last of their group is done.
template <class P, class L>
struct lane_group {
  using vec = typename L::vec;
  using mask = typename L::mask;
  using table = lane_table<P, L::copies>;
  static constexpr int W = L::width, nw = P::gauss_nw, bw = P::gauss_block_words;
  // Words j - 1 .. j + 2 nw + 2 of each lane: a fresh coefficient's start
  // word, two candidates and the three words a draw step may read after them.
  static constexpr int words = 2 * nw + 4;
  static_assert(words == 8 || words == 10);
  using outputs = int16_t[lane_runs<P, W>::cap];

  const uint8_t *row[W];
  outputs *rows;  // the group's output rows
  vec want;
  mask active;
  vec j, r, b, xv, o, start;  // xv: 10 x of the coefficient under way
  vec ended;                  // the index after, or the overrun's start
  mask fresh, in_y, overran;

  // The mask declared public.
  [[gnu::always_inline]] static mask revealed(mask m) {
    declassify(&m, sizeof m);
    return m;
  }
  // The lanes' counts declared public.
  [[gnu::always_inline]] static vec revealed_counts(vec v) {
    declassify(&v, sizeof v);
    return v;
  }
  template <uint64_t V>
  [[gnu::always_inline]] static vec c(const table &k) {
    return L::row(k.template at<V>());
  }

  // Lanes for blocks first .. first + m - 1 of `blocks` (m may be 0: no lane).
  void init(const uint8_t *blocks, int first, int m, int wanted, outputs *group_rows) {
    rows = group_rows;
    for (int k = 0; k < W; ++k) row[k] = blocks + (first + (k < m ? k : 0)) * P::gauss_block_bytes;
    want = L::set1(uint64_t(wanted));
    active = L::lanes_below(m);
    j = r = b = xv = o = start = ended = L::zero();
    fresh = L::every();
    in_y = overran = L::none();
  }
  // Whether some lane still runs: declared, as each lane's end is.
  bool running() const { return L::any(active); }

  // gauss_count_thresholds per lane (top digit at most T_top): C_i <= U
  // where U's digits above C_i's group digit d exceed C_m's, or equal them
  // and U's digit d is >= C_i's.
  [[gnu::always_inline]] static vec count_thresholds(const table &t, const vec u[nw]) {
    using G = threshold_groups<P>;
    const vec flip = c<uint64_t{1} << 63>(t);
    const auto count_group = [&t](vec ud, int from, int size) {
      vec count = L::zero();
#pragma GCC unroll 16
      for (int i = 0; i < size; ++i) count = L::inc_where(count, L::gt(ud, L::row(t.c[from + i])));
      return count;
    };
    // The top digit is never above C_m's: its group counts as it is, and the
    // lower groups count where it equals C_m's.
    vec total = count_group(u[0], 0, G::plan.size[0]);
    mask equal = L::eq(u[0], L::row(t.cm[0])), greater = L::none();
    int from = G::plan.size[0];
#pragma GCC unroll 4
    for (int d = 1; d < nw; ++d) {
      const vec ud = L::xor_(u[d], flip);
      const vec count = L::keep(equal, count_group(ud, from, G::plan.size[d]));
      from += G::plan.size[d];
      total = L::add(total, d == 1 ? count : L::or_(L::keep(greater, L::row(t.size[d])), count));
      if (d + 1 < nw) {
        greater = greater | (equal & L::gt(ud, L::row(t.cm_flipped[d])));
        equal = equal & L::eq(u[d], L::row(t.cm[d]));
      }
    }
    return total;
  }

  // gauss_classify_bytes per lane, by table lookups on each byte's nibbles:
  // the same accepted draws, six-bit redraws and y values (y only where a
  // draw ends accepted).
  [[gnu::always_inline]] static void classify_bytes(const table &k, vec r, vec &accepts, vec &redraws, vec &ys) {
    const vec top = c<0x8080808080808080ull>(k), low4 = c<0x0F0F0F0F0F0F0F0Full>(k);
    const vec lo = L::and_(r, low4), hi = L::and_(L::template shr16<4>(r), low4);
    const vec sum = L::add8(L::lookup(low_mod7, lo), L::lookup(high_mod7, hi));
    ys = L::add8(L::lookup(four_mod7, sum), L::and_(L::template shr16<6>(r), c<0x0303030303030303ull>(k)));
    const vec six = c<0x3F3F3F3F3F3F3F3Full>(k);
    const vec red = L::eq8(L::and_(r, six), six);
    const vec over9 = L::gt8(ys, c<0x0909090909090909ull>(k));
    accepts = L::andnot(L::or_(over9, red), top);
    redraws = L::and_(red, top);
  }

  // ---- The phases of a step.

  // The word before the first candidate: a fresh coefficient's start word,
  // else the word before j (an idle lane's j and base are 0), so the
  // candidates and draw words lie at the same place in every lane.
  [[gnu::always_inline]] vec load(vec (&w)[words]) const {
    const vec base = L::keep(active, L::dec_where(j, ~fresh));
    L::load_words(w, row, base);
    return base;
  }

  // A candidate step (a fresh coefficient first takes its start word): up to
  // two candidates, as gauss_find_candidate_pair takes them: the second, nw
  // words on, only where the first is rejected (its bits then recycled too);
  // on a pass the candidate's words counted.
  struct candidates {
    vec r, b;           // the reservoir after the candidates' bits
    mask pass, second;  // second: the first rejected
    vec xv;             // 10 x where a candidate passed
    vec need;           // the last word read: the passing candidate's last, or the second's first
    vec j;              // the index after the candidates taken
  };
  [[gnu::always_inline]] candidates take_candidates(const table &k, const table &thr, const vec (&w)[words], vec base,
                                                    mask c_lane) const {
    candidates cd;
    const vec jc = L::add(base, c<1>(k));
    vec rc = L::pick(r, w[0], fresh), bc = L::pick(b, c<64>(k), fresh);
    const vec v1 = w[1], v2 = w[nw + 1], cmask = c<(uint64_t{1} << P::gauss_mask_bits) - 1>(k);
    const vec ttop = c<gauss_t_top<P>>(k);
    const mask room1 = L::gt(c<59>(k), bc);
    rc = L::pick(rc, L::or_(L::template shl<6>(rc), L::template shr<58>(v1)), room1);
    bc = L::add_where(bc, room1, c<6>(k));
    const mask pass1 = revealed(c_lane & ~L::gt(L::and_(v1, cmask), ttop));
    cd.second = c_lane & ~pass1;
    const mask pass2 = revealed(cd.second & ~L::gt(L::and_(v2, cmask), ttop));
    const mask room2 = cd.second & L::gt(c<59>(k), bc);
    cd.r = L::pick(rc, L::or_(L::template shl<6>(rc), L::template shr<58>(v2)), room2);
    cd.b = L::add_where(bc, room2, c<6>(k));
    cd.pass = pass1 | pass2;
    vec u[nw];
    // Masked again, not kept from the pass tests: two more live registers
    // measured 5 % slower for Vorlan-p-I on the AVX2 set.
    u[0] = L::and_(L::pick(v1, v2, cd.second), cmask);
    for (int t = 1; t < nw; ++t) u[t] = L::pick(w[t + 1], w[nw + t + 1], cd.second);
    const vec count = count_thresholds(thr, u);
    cd.xv = L::pick(xv, L::add(L::template shl<3>(count), L::template shl<1>(count)), cd.pass);
    cd.need = L::add(jc, L::pick(L::pick(c<nw>(k), c<2 * nw - 1>(k), pass2), c<nw - 1>(k), pass1));
    cd.j = L::add_where(L::add(jc, c<nw>(k)), cd.second, c<nw>(k));
    return cd;
  }

  // A draw step: 64 bits at once, as draws of six and two bits (up to the
  // first that ends the draws: an accepted y, or a six-bit redraw), in the
  // order the draws one at a time take them: the reservoir's whole bytes,
  // then d0 from its first bit, since left-over bits (0, 2 or 4) are
  // dropped at a six-bit draw; but six left over form a draw with d0's
  // first two bits (bit counts are even, so seven never occur). The draw
  // reads d0 where it takes more bits than the reservoir gives.
  struct draw {
    vec y, r, b, j;   // y where it ends; the reservoir and index after the draws
    mask y_done, d0;  // d0: the draw read d0
  };
  [[gnu::always_inline]] static draw take_draws(const table &k, vec r_in, vec b_in, vec j_in, vec d0, mask go) {
    draw dr;
    const vec one = c<1>(k), low3 = c<7>(k), v64 = c<64>(k);
    const vec keep = L::pick(L::andnot(low3, b_in), b_in, L::eq(L::and_(b_in, low3), c<6>(k)));
    const vec kept = L::and_(r_in, L::sub(L::shlv(one, keep), one));
    vec acc, red, ys;
    classify_bytes(k, L::or_(kept, L::shlv(d0, keep)), acc, red, ys);
    const vec ends = L::or_(acc, red);
    const vec lowest = L::and_(ends, L::sub(L::zero(), ends));
    const vec first = revealed_counts(
        L::keep(go, L::sum_bytes(L::and_(L::template shr<7>(L::sub(lowest, one)), c<0x0101010101010101ull>(k)))));
    const vec first8 = L::template shl<3>(first);
    const mask byte_ends = L::gt(c<8>(k), first);
    // The ending draw's byte, all eight bits, from its top bit in lowest
    // (its kind and y taken from it without waiting for the count).
    const vec ending = L::sub(L::template shl<1>(lowest), L::template shr<7>(lowest));
    dr.y_done = revealed(go & ~L::eq(L::and_(acc, lowest), L::zero()));
    dr.y = L::sum_bytes(L::and_(ys, ending));
    const vec used = L::pick(L::pick(v64, L::add(first8, c<6>(k)), byte_ends), L::add(first8, c<8>(k)), dr.y_done);
    dr.d0 = L::gt(used, keep);
    const vec from_d0 = L::sub(used, keep);
    dr.r = L::pick(L::shrv(r_in, used), L::shrv(d0, from_d0), dr.d0);
    dr.b = L::pick(L::sub(b_in, used), L::sub(v64, from_d0), dr.d0);
    dr.j = L::inc_where(j_in, dr.d0);
    return dr;
  }

  // Where y ends: the acceptance word, and on acceptance the gate and sign.
  // z = 10 x + y and e = y (y + 20 x), with 10 x ready before y.
  struct ending {
    mask accepted, skip;
    vec next, val;  // the index after the coefficient; its signed value
    vec need;       // the last word the draw step needs
  };
  [[gnu::always_inline]] static ending accept(const table &k, vec xv_in, const draw &dr, vec j_in, const vec (&d)[3]) {
    ending en;
    const vec one = c<1>(k), all = L::all();
    const vec z = L::add(xv_in, dr.y);
    const vec e = L::mul32(dr.y, L::add(L::add(xv_in, xv_in), dr.y));
    const vec accept_word = L::pick(d[0], d[1], dr.d0);
    en.accepted =
        revealed(dr.y_done & L::gt(L::accept_threshold(k, e), L::and_(accept_word, c<(uint64_t{1} << 62) - 1>(k))));
    const mask empty = L::eq(dr.b, L::zero());
    const vec g = L::pick(L::shlv(dr.r, L::sub(c<64>(k), dr.b)), L::pick(d[1], d[2], dr.d0), empty);
    en.next = L::inc_where(L::add(dr.j, one), empty);
    // Gate and sign bits clear: g, and g moved up a bit, not negative.
    en.skip = revealed(en.accepted & L::eq(z, L::zero()) & L::gt(g, all));
    en.val = L::negate_where(z, L::gt(L::template shl<1>(g), all));
    // d0 for a refill, then the acceptance word, then the gate's word.
    vec need = L::pick(all, j_in, dr.d0);
    need = L::pick(need, dr.j, dr.y_done);
    en.need = L::pick(need, L::add(dr.j, one), en.accepted & empty);
    return en;
  }

  // One step of every lane; val and put are scratch shared by the groups.
  [[gnu::always_inline]] void step(int64_t (&val)[W], uint64_t (&put)[W]) {
    vec w[words];
    // The thresholds through a second handle on the table: a base register of
    // their own measured about 1 % faster on the AVX2 set.
    const table &k = hidden(lane_constants<P, L::copies>), &t = hidden(lane_constants<P, L::copies>);
    const vec base = load(w);
    // The lanes in each phase: only their decisions are declared.
    const mask c_lane = active & ~in_y, y_lane = active & in_y;
    const candidates cd = take_candidates(k, t, w, base, c_lane);

    // The lanes that draw in this step: those drawing already, and those
    // whose candidate just passed, from the words after it.
    const mask go = y_lane | cd.pass;
    const vec r_in = L::pick(r, cd.r, c_lane), b_in = L::pick(b, cd.b, c_lane);
    const vec j_in = L::pick(j, cd.j, c_lane);
    vec d[3];
    for (int t = 0; t < 3; ++t) d[t] = L::pick(w[1 + t], L::pick(w[nw + 1 + t], w[2 * nw + 1 + t], cd.second), c_lane);
    const draw dr = take_draws(k, r_in, b_in, j_in, d[0], go);
    const ending en = accept(k, cd.xv, dr, j_in, d);

    // Out, where the lane's words lie in its block.
    const vec last = c<bw - 1>(k);
    const mask over = active & ((c_lane & L::gt(cd.need, last)) | (go & L::gt(en.need, last)));
    const mask out = en.accepted & ~en.skip & ~over;
    L::store(val, en.val);
    L::store(put, o);
    const int64_t(&vals)[W] = L::reread(val);
    const uint64_t(&puts)[W] = L::reread(put);
    for (int t = 0; t < W; ++t) rows[t][puts[t]] = static_cast<int16_t>(vals[t]);
    o = L::inc_where(o, out);
    const mask done = revealed(out & (L::eq(o, want) | L::gt(en.next, c<P::gauss_refill_limit>(k))));

    // The lanes' next states.
    ended = L::pick(ended, start, over);  // the start of the coefficient under way
    vec nj = L::pick(j_in, dr.j, go);
    nj = L::pick(nj, L::add(dr.j, c<1>(k)), dr.y_done & ~en.accepted);
    nj = L::pick(nj, en.next, en.accepted);
    r = L::pick(r_in, dr.r, go);
    b = L::pick(b_in, dr.b, go);
    xv = cd.xv;
    start = L::pick(start, en.next, en.accepted);
    fresh = en.accepted;
    in_y = go & ~dr.y_done;
    overran = overran | over;
    ended = L::pick(ended, en.next, done);
    active = active & ~(over | done);
    j = L::keep(active, nj);
  }

  // The group's coefficient counts, end indices and overrun lanes.
  unsigned results(uint64_t *produced, uint64_t *after) const {
    L::store(produced, o);
    L::store(after, ended);
    return L::bits(overran);
  }
};

// How each of the first m lanes' runs ended, from the lanes' coefficient
// counts, end indices and the bits of the lanes that overran.
template <class P, int M>
[[gnu::always_inline]] inline void record_runs(lane_runs<P, M> &lanes, int m, int wanted, const uint64_t *produced,
                                               const uint64_t *after, unsigned overran) {
  for (int k = 0; k < m; ++k) {
    const gauss_run_end end = (overran >> k) & 1                ? gauss_run_end::overrun
                              : produced[k] == uint64_t(wanted) ? gauss_run_end::wanted
                                                                : gauss_run_end::block_end;
    lanes.run[k] = {static_cast<int>(produced[k]), end, after[k]};
  }
}

// G groups of L::width lanes, the blocks in order (group g has blocks
// g width .. (g + 1) width - 1). The groups' steps follow each other, so the
// processor overlaps one group's long chain (draws, acceptance, the next
// index) with the next group's loads and candidates. Not inlined: its frame
// (with any spills of the words and of the lanes' reservoirs and indices,
// which stay in registers from step to step, not wiped here, as a wipe would
// keep them in memory) lies below the driver's, in the stack keccak_blocks
// wipes on the driver's return.
template <class P, class L, int G, int M>
[[gnu::noinline]] void run_lanes(lane_runs<P, M> &lanes, const uint8_t *blocks, int m, int wanted) {
  using group = lane_group<P, L>;
  constexpr int W = L::width;
  static_assert(W * G <= M);
  alignas(64) int64_t val[W];
  alignas(64) uint64_t put[W];
  group groups[G];
  for (int g = 0; g < G; ++g) {
    const int here = m - W * g < 0 ? 0 : m - W * g > W ? W : m - W * g;
    groups[g].init(blocks, W * g, here, wanted, lanes.out + W * g);
  }
  for (;;) {
    bool any = false;
    for (int g = 0; g < G; ++g) {
      if (!groups[g].running()) continue;
      groups[g].step(val, put);
      any = true;
    }
    if (!any) break;
  }
  alignas(64) uint64_t produced[W * G], after[W * G];
  unsigned overran = 0;
  for (int g = 0; g < G; ++g) overran |= groups[g].results(produced + W * g, after + W * g) << (W * g);
  record_runs(lanes, m, wanted, produced, after, overran);
  secure_wipe(val, sizeof val);
}

}  // namespace

}  // namespace vorlan::lanes
