// The Gaussian sampler for the AVX2 path: the shared algorithm of
// scheme/sample.hpp over a word stream that squeezes four blocks at once with
// the 4-way Keccak and reads words with plain loads. Built with -mfma too, so
// the acceptance test's fused multiply-add is one instruction (IEEE fma either
// way, so the same doubles).
#include <immintrin.h>

#include <bit>
#include <cstring>

#include "scheme/avx2/kernels.hpp"
#include "scheme/keygen.hpp"
#include "scheme/sample.hpp"
#include "scheme/wipe.hpp"
#include "sha3/keccak4x.h"

namespace vorlan::avx2 {

namespace {

// Digit d of C_m, the largest threshold. Every C_i is a prefix of C_m in
// binary (C_i = sum_{t<i} 2^(F - t^2), distinct powers), so each C_i equals
// C_m in the digits above its lowest set bit's digit and is zero below it.
template <class P>
constexpr uint64_t cm_digit(int d) {
  return gauss_thresholds<P>.c[P::gauss_m - 1][d];
}

// The thresholds grouped by the digit of their lowest set bit (group d: the
// C_i whose lowest set bit lies in digit d), each group in whole registers of
// four lanes holding that digit of C_i, minus 1 (so that "greater than"
// answers U >= C), the sign bit flipped where the digit may use it (signed
// comparison then orders as unsigned). Spare lanes hold the largest signed
// value, which no digit exceeds.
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
  static constexpr int total = plan.first_register[nw - 1] + plan.registers[nw - 1];
  uint64_t lanes[total][4];
};

template <class P>
constexpr threshold_groups<P> make_threshold_groups() {
  using G = threshold_groups<P>;
  threshold_groups<P> t{};
  for (auto &v : t.lanes)
    for (auto &lane : v) lane = ~uint64_t{0} >> 1;
  for (int d = 0; d < G::nw; ++d) {
    int k = 0;
    for (int i = 0; i < P::gauss_m; ++i) {
      if (G::last_digit(i) != d) continue;
      const uint64_t flip = d == 0 ? 0 : uint64_t{1} << 63;
      t.lanes[G::plan.first_register[d] + k / 4][k % 4] = (gauss_thresholds<P>.c[i][d] - 1) ^ flip;
      ++k;
    }
  }
  return t;
}

template <class P>
alignas(32) constexpr threshold_groups<P> grouped_thresholds = make_threshold_groups<P>();

// Each C_i's digits above its group's digit are C_m's; the top digit's
// thresholds stay below 2^63, so that digit compares without the flip.
static_assert(threshold_groups<P1>::plan.size[0] == 8 && threshold_groups<P1>::plan.size[1] == 4);
static_assert(threshold_groups<P3>::plan.size[0] == 7 && threshold_groups<P3>::plan.size[1] == 4 &&
              threshold_groups<P3>::plan.size[2] == 3);
static_assert(cm_digit<P1>(0) < uint64_t{1} << 63 && cm_digit<P3>(0) < uint64_t{1} << 63);

// gauss_count_thresholds for U whose top digit is at most T_top (as every
// candidate's is). A threshold of group d is <= U exactly when U's higher
// digits exceed C_m's, or equal them and U's digit d is at least the
// threshold's: one comparison of one digit per threshold, all at once, and
// the groups combined by masks on U's higher digits, without a branch.
template <class P>
[[gnu::always_inline]] inline int count_thresholds_avx2(const uint64_t u[P::gauss_nw]) {
  using G = threshold_groups<P>;
  constexpr int nw = P::gauss_nw;
  // From the lowest group up: the count from group d on, given that U's
  // digits above d equal C_m's.
  uint64_t tail = 0;
#pragma GCC unroll 4
  for (int d = nw - 1; d >= 0; --d) {
    const uint64_t flip = d == 0 ? 0 : uint64_t{1} << 63;
    const __m256i ud = _mm256_set1_epi64x(static_cast<long long>(u[d] ^ flip));
    unsigned bits = 0;  // the thresholds of group d whose digit d is <= U's
#pragma GCC unroll 4
    for (int v = 0; v < G::plan.registers[d]; ++v) {
      const auto *c_v = grouped_thresholds<P>.lanes[G::plan.first_register[d] + v];
      const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i *>(c_v));
      bits |= static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(ud, c)))) << (4 * v);
    }
    uint64_t after = 0;  // the lower groups' share
    if (d < nw - 1) {
      const uint64_t g = cm_digit<P>(d);
      after = tail & (0 - static_cast<uint64_t>(u[d] == g));  // digit d equal: the lower groups decide
      if (d > 0) after |= uint64_t(G::plan.from[d + 1]) & (0 - static_cast<uint64_t>(u[d] > g));  // greater: all count
    }
    tail = static_cast<uint64_t>(std::popcount(bits)) + after;  // (u[0] <= T_top: never greater)
  }
  return static_cast<int>(tail);
}

// The rows of gauss_exp_bits as doubles in whole registers, row 0 already
// multiplied by 2^62: the same product as gauss_accept_threshold's first one,
// taken once here (and exact, a power-of-two scaling of a normal number).
struct exp_rows {
  alignas(32) double r[3][32];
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

alignas(32) constexpr exp_rows exp_lanes = make_exp_rows();

// Lane 0 of the result: v[k] for k = the two bits of `digit` at `shift`.
// Picks within the register, so no address depends on the digit.
[[gnu::always_inline]] inline __m256d pick_of_4(__m256d v, uint32_t digit, int shift) {
  const uint64_t k = 2 * ((digit >> shift) & 3);
  return _mm256_castsi256_pd(
      _mm256_permutevar8x32_epi32(_mm256_castpd_si256(v), _mm256_set1_epi64x(static_cast<long long>(k | (k + 1) << 32))));
}

// Lane 0 of the result: row[j] for j = the five bits of e at `shift`. All
// eight registers of the row are loaded; a blend tree on the digit's top three
// bits (each moved to the sign bit, which blendv reads) keeps one register,
// and its low two bits pick the lane.
[[gnu::always_inline]] inline __m256d pick_of_32(const double *row, __m256i e, uint32_t digit, int shift) {
  const auto v = [row](int j) { return _mm256_load_pd(row + 4 * j); };
  const __m256d b2 = _mm256_castsi256_pd(_mm256_slli_epi64(e, 61 - shift));
  const __m256d b3 = _mm256_castsi256_pd(_mm256_slli_epi64(e, 60 - shift));
  const __m256d b4 = _mm256_castsi256_pd(_mm256_slli_epi64(e, 59 - shift));
  const __m256d w0 = _mm256_blendv_pd(v(0), v(1), b2), w1 = _mm256_blendv_pd(v(2), v(3), b2);
  const __m256d w2 = _mm256_blendv_pd(v(4), v(5), b2), w3 = _mm256_blendv_pd(v(6), v(7), b2);
  const __m256d u0 = _mm256_blendv_pd(w0, w1, b3), u1 = _mm256_blendv_pd(w2, w3, b3);
  return pick_of_4(_mm256_blendv_pd(u0, u1, b4), digit, shift);
}

// The blocks of the seed's expansion, squeezed with the 4-way Keccak (up to
// four at once, a rider's stream in a lane left free) or one rate block at a
// time from a single sponge.
template <class P>
struct keccak_blocks {
  static constexpr unsigned rate = P::sampler_xof == xof::shake128 ? SHAKE128_RATE : SHAKE256_RATE;
  const uint8_t *seed;
  keccak_state sponge;  // the state of the block squeezed on demand

  ~keccak_blocks() {
    secure_wipe(sponge, sizeof sponge);
    keccak_wipe_stack_below();
  }
  // The single-lane squeezes leave copies of their lanes below the frame
  // that called them.
  static void wipe_stack_below() { keccak_wipe_stack_below(); }
  void batch(uint8_t *const outs[4], unsigned count, const uint16_t customs[4], cshake128_passenger *rider) {
    if constexpr (rate == SHAKE128_RATE) {
      cshake128_simple_x4_beside(outs, count, P::gauss_block_bytes, customs, seed, 32, rider);
    } else {
      cshake256_simple_x4_beside(outs, count, P::gauss_block_bytes, customs, seed, 32, rider);
    }
  }
  void start(uint16_t custom) {
    if constexpr (rate == SHAKE128_RATE) {
      cshake128_simple_absorb(sponge, custom, seed, 32);
    } else {
      cshake256_simple_absorb(sponge, custom, seed, 32);
    }
  }
  void more(uint8_t *out) {
    if constexpr (rate == SHAKE128_RATE) {
      cshake128_simple_squeezeblocks(out, 1, sponge);
    } else {
      cshake256_simple_squeezeblocks(out, 1, sponge);
    }
  }
};

// As gauss_stream: blocks c0, c0+1, ... in order, each read only forward, so
// the words are the same however the blocks are produced. The blocks likely
// to be read are squeezed together, up to four; a lane they leave free
// carries the rider's stream (another computation's, independent of the
// sampler) where there is one. A call's last block (typically needed only in
// part) is squeezed one rate block at a time, as far as it is read. How many
// blocks a call reads depends on its random words, as in the portable stream;
// the plan follows that count and nothing else.
template <class P, class Blocks>
struct batched_stream {
  static constexpr int bytes = P::gauss_block_bytes;
  static constexpr unsigned rate = keccak_blocks<P>::rate;

  // Up to four blocks, then room for the rate block that overruns the last
  // one (and for the lanes' reads of a few words past a block). A block
  // squeezed on demand starts only when all are served, so it reuses the
  // front (and may overrun into the second).
  uint8_t store[4 * bytes + rate];
  Blocks &source;
  const uint8_t *block = store;
  uint64_t avail = 0;  // bytes of block squeezed so far
  uint64_t base = 0;   // stream index of word 0 of the current block
  uint16_t custom;
  int batched = 0;     // blocks of the last batch
  int ahead = 0;       // squeezed, not yet served: the last `ahead` of the batch
  bool whole = false;  // the current block came whole from a batch
  uint64_t limit = 0;  // readable(), kept for the fast test in word()
  cshake128_passenger *rider = nullptr;

  batched_stream(Blocks &blocks, uint16_t c0) : source(blocks), custom(c0) {
    static_assert(rate >= 96, "the lanes read up to 96 bytes past a batch's last block");
    std::memset(store + 4 * bytes, 0, rate);  // read past a block by the lanes, never used
  }
  // The blocks are the secret seed's expansion.
  ~batched_stream() { secure_wipe(store, sizeof store); }

  // The next block, of `likely` (1 .. 4) blocks expected from here on: from
  // the batch, or a batch of the likely ones, or one on demand.
  void next_block(int likely) {
    if (ahead > 0) {
      block = store + bytes * (batched - ahead--);
      avail = bytes;
      whole = true;
    } else if (likely >= 2) {
      batched = likely;
      const uint16_t customs[4] = {custom, uint16_t(custom + 1), uint16_t(custom + 2), uint16_t(custom + 3)};
      uint8_t *const outs[4] = {store, store + bytes, store + 2 * bytes, store + 3 * bytes};
      source.batch(outs, unsigned(batched), customs, rider);
      custom = static_cast<uint16_t>(custom + batched);
      block = store;
      ahead = batched - 1;
      avail = bytes;
      whole = true;
    } else {
      source.start(custom);
      custom = static_cast<uint16_t>(custom + 1);
      block = store;
      avail = 0;
      whole = false;
    }
  }
  void squeeze() {
    next_block(4);
    limit = readable();
  }
  // Blocks from the current one on that lie whole and in order from `block`.
  int whole_blocks() const { return whole ? 1 + ahead : 0; }
  // Words below this stream index are squeezed and in the current block.
  uint64_t readable() const {
    return base + (avail / 8 < uint64_t(P::gauss_block_words) ? avail / 8 : P::gauss_block_words);
  }
  uint64_t word(uint64_t index) {
    if (index >= limit) [[unlikely]] {
      while (index >= base + P::gauss_block_words) {
        next_block(1);  // a coefficient running past its block: rare, read little
        base += P::gauss_block_words;
      }
      while (8 * (index - base) + 8 > avail) {
        source.more(store + avail);
        avail += rate;
      }
      limit = readable();
    }
    uint64_t v;  // x86 is little-endian: the word's bytes as they lie
    std::memcpy(&v, block + 8 * (index - base), 8);
    return v;
  }
  // After `produced` coefficients with `index` words read: the next block,
  // and each one after it that the words per coefficient so far say will be
  // read with a quarter of a block to spare, are likely. (From the fourth
  // block on, that estimate of the words still to read errs by less than a
  // quarter of a block in 99 calls of 100.)
  void restart_at(uint64_t index, int produced) {
    const uint64_t left = uint64_t(P::n - produced), block_words = uint64_t(P::gauss_refill_limit);
    int likely = 1;
    while (likely < 4 && 4 * left * index >= uint64_t(4 * likely + 1) * block_words * uint64_t(produced)) ++likely;
    next_block(likely);
    base = index;
    limit = readable();
  }
  // A coefficient running past its block continues in the next one.
  static constexpr bool overran() { return false; }
  static int count_thresholds(const uint64_t u[P::gauss_nw]) { return count_thresholds_avx2<P>(u); }
  void find_candidate(uint64_t &r, int &b, uint64_t &j) { gauss_find_candidate_pair<P>(*this, r, b, j, limit); }
  int draw_y(uint64_t &r, int &b, uint64_t &j) { return gauss_draw_y_bytes(*this, r, b, j); }
  // gauss_accept_threshold(e), bit for bit: the same entries, the same
  // products in the same order, the fma fused, the same conversion.
  [[gnu::always_inline]] static uint64_t accept_threshold(int /*z*/, uint32_t e) {
    // e <= 9 (2 (10 m + 9) - 9) < 2^12: the top digit is at most 3, so only
    // the first register of row 2 can be wanted.
    static_assert(9 * (2 * (10 * P::gauss_m + 9) - 9) < (1 << 12));
    const __m256i ev = _mm256_set1_epi64x(e);
    const __m256d a = pick_of_32(exp_lanes.r[0], ev, e, 0);
    const __m256d b = pick_of_32(exp_lanes.r[1], ev, e, 5);
    const __m256d c = pick_of_4(_mm256_load_pd(exp_lanes.r[2]), e, 10);
    const __m128d p2 = _mm_mul_sd(_mm256_castpd256_pd128(a), _mm256_castpd256_pd128(b));
    const __m128d p = _mm_fmadd_sd(p2, _mm256_castpd256_pd128(c), _mm_set_sd(0.5));
    // p < 2^62: exact through the signed type. The C conversion is the same
    // cvttsd2si, and one that MemorySanitizer can follow.
    return static_cast<uint64_t>(static_cast<int64_t>(_mm_cvtsd_f64(p)));
  }
};

// ---- Blocks side by side: one block per 64-bit lane, all lanes stepping
// together, each a small state machine moved on by masks. Every mask that
// steers an index or the loop is a decision the sequential code declares
// too (a candidate's pass, a draw's end, acceptance, skip, the block's end),
// declared where it is made.

// V in every lane, loaded from memory: an operand of the instruction that
// uses it, where a constant built in registers takes three instructions.
template <uint64_t V>
struct lanes_constant {
  alignas(32) static constexpr uint64_t v[4] = {V, V, V, V};
};

template <uint64_t V>
[[gnu::always_inline]] inline __m256i splat() {
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(lanes_constant<V>::v));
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
// The digits compare as signed numbers with their top bits flipped.
template <class P>
struct lane_thresholds {
  // Group by group: digit d of C_i, minus 1, flipped.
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
      for (uint64_t &lane : t.c[k]) lane = (gauss_thresholds<P>.c[i][d] - 1) ^ flip;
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

[[gnu::always_inline]] inline __m256i row_of(const uint64_t (&v)[4]) {
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(v));
}

template <class P>
[[gnu::always_inline]] inline __m256i count_thresholds_lanes(const __m256i u[P::gauss_nw]) {
  using G = threshold_groups<P>;
  constexpr const lane_thresholds<P> &t = thresholds_by_digit<P>;
  const __m256i flip = splat<uint64_t{1} << 63>();
  __m256i equal = _mm256_set1_epi64x(-1), greater = _mm256_setzero_si256(), total = _mm256_setzero_si256();
  int k = 0;
#pragma GCC unroll 4
  for (int d = 0; d < P::gauss_nw; ++d) {
    const __m256i ud = _mm256_xor_si256(u[d], flip);
    __m256i count = _mm256_setzero_si256();
#pragma GCC unroll 16
    for (int i = 0; i < G::plan.size[d]; ++i, ++k) count = _mm256_sub_epi64(count, _mm256_cmpgt_epi64(ud, row_of(t.c[k])));
    total = _mm256_add_epi64(total, _mm256_or_si256(_mm256_and_si256(greater, row_of(t.size[d])), _mm256_and_si256(equal, count)));
    if (d + 1 < P::gauss_nw) {
      greater = _mm256_or_si256(greater, _mm256_and_si256(equal, _mm256_cmpgt_epi64(ud, row_of(t.cm_flipped[d]))));
      equal = _mm256_and_si256(equal, _mm256_cmpeq_epi64(u[d], row_of(t.cm[d])));
    }
  }
  return total;
}

// Per lane: row[j] for j = idx (0 .. 31): the lane's entry from each of the
// row's registers (vpermd), then a blend tree on the index's top three bits.
[[gnu::always_inline]] inline __m256d pick_of_4_lanes(__m256d v, __m256i pairs) {
  return _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(v), pairs));
}

[[gnu::always_inline]] inline __m256i dword_pairs(__m256i idx) {
  const __m256i k2 = _mm256_slli_epi64(_mm256_and_si256(idx, splat<3>()), 1);
  return _mm256_or_si256(k2, _mm256_slli_epi64(_mm256_add_epi64(k2, splat<1>()), 32));
}

[[gnu::always_inline]] inline __m256d pick_of_32_lanes(const double *row, __m256i idx) {
  const __m256i pairs = dword_pairs(idx);
  const auto v = [row, pairs](int q) { return pick_of_4_lanes(_mm256_load_pd(row + 4 * q), pairs); };
  const __m256d b2 = _mm256_castsi256_pd(_mm256_slli_epi64(idx, 61));
  const __m256d b3 = _mm256_castsi256_pd(_mm256_slli_epi64(idx, 60));
  const __m256d b4 = _mm256_castsi256_pd(_mm256_slli_epi64(idx, 59));
  const __m256d w0 = _mm256_blendv_pd(v(0), v(1), b2), w1 = _mm256_blendv_pd(v(2), v(3), b2);
  const __m256d w2 = _mm256_blendv_pd(v(4), v(5), b2), w3 = _mm256_blendv_pd(v(6), v(7), b2);
  const __m256d u0 = _mm256_blendv_pd(w0, w1, b3), u1 = _mm256_blendv_pd(w2, w3, b3);
  return _mm256_blendv_pd(u0, u1, b4);
}

// gauss_accept_threshold per lane, bit for bit: the same entries, products
// and fma; the truncation to an integer (AVX2 has no double -> int64) from
// exponent and mantissa, exact for p in [2^21, 2^62] as every threshold is.
[[gnu::always_inline]] inline __m256i accept_threshold_lanes(__m256i e) {
  const __m256d a = pick_of_32_lanes(exp_lanes.r[0], _mm256_and_si256(e, splat<31>()));
  const __m256d b = pick_of_32_lanes(exp_lanes.r[1], _mm256_and_si256(_mm256_srli_epi64(e, 5), splat<31>()));
  const __m256d c = pick_of_4_lanes(_mm256_load_pd(exp_lanes.r[2]), dword_pairs(_mm256_srli_epi64(e, 10)));
  const __m256d p = _mm256_fmadd_pd(_mm256_mul_pd(a, b), c, _mm256_set1_pd(0.5));
  const __m256i bits = _mm256_castpd_si256(p);
  const __m256i exponent = _mm256_sub_epi64(_mm256_srli_epi64(bits, 52), splat<1023 + 52>());
  const __m256i mantissa =
      _mm256_or_si256(_mm256_and_si256(bits, splat<(uint64_t{1} << 52) - 1>()), splat<uint64_t{1} << 52>());
  // A negative count reads as a huge one, for which both shifts give zero.
  return _mm256_or_si256(_mm256_sllv_epi64(mantissa, exponent),
                         _mm256_srlv_epi64(mantissa, _mm256_sub_epi64(_mm256_setzero_si256(), exponent)));
}

// gauss_classify_bytes per lane.
[[gnu::always_inline]] inline void classify_bytes_lanes(__m256i r, __m256i &accepts, __m256i &redraws, __m256i &ys) {
  const __m256i top = splat<0x8080808080808080ull>();
  const __m256i low3 = splat<0x0707070707070707ull>();
  const __m256i s = _mm256_add_epi64(_mm256_and_si256(_mm256_srli_epi64(r, 3), low3), _mm256_and_si256(r, low3));
  const __m256i over = _mm256_srli_epi64(_mm256_and_si256(_mm256_add_epi64(s, splat<0x7979797979797979ull>()), top), 7);
  const __m256i m = _mm256_sub_epi64(s, _mm256_sub_epi64(_mm256_slli_epi64(over, 3), over));
  const __m256i le1 = _mm256_andnot_si256(_mm256_add_epi64(m, splat<0x7E7E7E7E7E7E7E7Eull>()), top);
  const __m256i le2 = _mm256_andnot_si256(_mm256_add_epi64(m, splat<0x7D7D7D7D7D7D7D7Dull>()), top);
  accepts = _mm256_or_si256(le1, _mm256_andnot_si256(r, le2));
  redraws = _mm256_and_si256(_mm256_add_epi64(m, splat<0x7979797979797979ull>()), top);
  ys = _mm256_add_epi64(_mm256_and_si256(_mm256_srli_epi64(r, 6), splat<0x0303030303030303ull>()),
                        _mm256_slli_epi64(m, 2));
}

// A lane reads words j .. j + 7, and an active lane's j stays below
// block_words + nw: the bytes read past the last block at most.
template <class P>
inline constexpr int lane_overread = 8 * (P::gauss_nw + 7);
static_assert(lane_overread<P1> <= 96 && lane_overread<P3> <= 96);

// The coefficients of up to four blocks, one per lane.
template <class P>
struct lane_runs {
  // Each coefficient takes at least nw + 2 words, and a block ends after the
  // first that ends past the refill limit.
  static constexpr int cap = P::gauss_refill_limit / (P::gauss_nw + 2) + 2;
  alignas(32) int16_t out[4][cap];
  gauss_run run[4];
};

// gauss_fill_block(out, wanted, block k, 0) for each block k < m (at blocks +
// k gauss_block_bytes, 96 bytes readable after the last), one lane
// each. A lane reads eight words from its index on, which may lie past its
// block; such words decide nothing: a lane whose coefficient needs a word
// past its block stops there as overrun. The lanes that finish first idle
// (inactive: their index held at 0, their decisions masked off) until the last
// is done.
template <class P>
void run_lanes(lane_runs<P> &lanes, const uint8_t *blocks, int m, int wanted) {
  constexpr int nw = P::gauss_nw, bw = P::gauss_block_words;
  const __m256i zero = _mm256_setzero_si256(), one = splat<1>(), all = _mm256_set1_epi64x(-1);
  const __m256i last = splat<bw - 1>(), v64 = splat<64>(), v58 = splat<58>(), v62 = splat<62>();
  const __m256i cmask = splat<(uint64_t{1} << P::gauss_mask_bits) - 1>(), ttop = splat<gauss_t_top<P>>();
  const __m256i amask = splat<(uint64_t{1} << 62) - 1>();
  const __m256i ones = splat<0x0101010101010101ull>();
  const uint8_t *row[4];
  for (int k = 0; k < 4; ++k) row[k] = blocks + (k < m ? k : 0) * P::gauss_block_bytes;

  __m256i active = _mm256_cmpgt_epi64(_mm256_set1_epi64x(m), _mm256_setr_epi64x(0, 1, 2, 3));
  __m256i j = zero, r = zero, b = zero, xv = zero, o = zero, start = zero;
  __m256i fresh = all, in_y = zero, overran = zero, ended = zero;  // ended: the index after, or the overrun's start
  const __m256i want = _mm256_set1_epi64x(wanted);
  alignas(32) uint64_t put[4];
  alignas(32) int64_t val[4];
  __m256i w[8];
  for (;;) {
    // Words j .. j + 7 of each lane: two loads per lane, transposed.
    const __m128i j01 = _mm256_castsi256_si128(j), j23 = _mm256_extracti128_si256(j, 1);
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

    // The lanes in each phase: only their decisions are declared.
    const __m256i c_lane = _mm256_andnot_si256(in_y, active), y_lane = _mm256_and_si256(in_y, active);

    // A candidate step (a fresh coefficient first takes its start word):
    // one candidate, its bits recycled, and on a pass its words counted.
    const __m256i jc = _mm256_sub_epi64(j, fresh);
    __m256i rc = pick(r, w[0], fresh), bc = pick(b, v64, fresh);
    const __m256i v = pick(w[0], w[1], fresh);
    __m256i u[nw];
    u[0] = _mm256_and_si256(v, cmask);
    for (int t = 1; t < nw; ++t) u[t] = pick(w[t], w[t + 1], fresh);
    const __m256i room = _mm256_cmpgt_epi64(splat<59>(), bc);
    rc = pick(rc, _mm256_or_si256(_mm256_slli_epi64(rc, 6), _mm256_srli_epi64(v, 58)), room);
    bc = _mm256_add_epi64(bc, _mm256_and_si256(room, splat<6>()));
    const __m256i pass = revealed(_mm256_andnot_si256(_mm256_cmpgt_epi64(u[0], ttop), c_lane));
    const __m256i need_c = _mm256_add_epi64(jc, _mm256_and_si256(pass, splat<nw - 1>()));

    // The lanes that draw in this step: those drawing already, and those
    // whose candidate just passed, from the words after it.
    const __m256i go = _mm256_or_si256(y_lane, pass);
    const __m256i r_in = pick(r, rc, c_lane), b_in = pick(b, bc, c_lane);
    const __m256i j_in = pick(j, _mm256_add_epi64(jc, splat<nw>()), c_lane);
    const __m256i xv_in = pick(xv, count_thresholds_lanes<P>(u), pass);
    __m256i d[3];
    for (int t = 0; t < 3; ++t) d[t] = pick(pick(w[t], w[nw + t], c_lane), w[nw + 1 + t], fresh);

    // A draw step: where the reservoir holds a whole byte, the bytes it
    // holds at once (the first that ends the draws: an accepted y, or a
    // six-bit redraw); else one draw of six and two bits, refilled from d0.
    __m256i acc, red, ys;
    classify_bytes_lanes(r_in, acc, red, ys);
    const __m256i whole = _mm256_srli_epi64(b_in, 3);
    const __m256i in_reservoir = _mm256_sub_epi64(_mm256_sllv_epi64(one, _mm256_slli_epi64(whole, 3)), one);
    const __m256i ends = _mm256_and_si256(_mm256_or_si256(acc, red), in_reservoir);
    const __m256i lowest = _mm256_and_si256(ends, _mm256_sub_epi64(zero, ends));
    const __m256i by_bytes = _mm256_cmpgt_epi64(b_in, splat<7>());
    const __m256i bytes_lane = _mm256_and_si256(go, by_bytes), one_lane = _mm256_andnot_si256(by_bytes, go);
    const __m256i first = revealed(_mm256_and_si256(
        bytes_lane,
        _mm256_sad_epu8(_mm256_and_si256(_mm256_srli_epi64(_mm256_sub_epi64(lowest, one), 7), ones), zero)));
    const __m256i first8 = _mm256_slli_epi64(first, 3);
    const __m256i byte_ends = _mm256_cmpgt_epi64(whole, first);
    const __m256i byte_y =
        revealed(_mm256_and_si256(_mm256_and_si256(bytes_lane, byte_ends), _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_srlv_epi64(acc, first8), splat<0x80>()),
                                                                splat<0x80>())));
    const __m256i y_bytes = _mm256_and_si256(_mm256_srlv_epi64(ys, first8), splat<0xFF>());
    const __m256i used_bytes = pick(pick(_mm256_slli_epi64(whole, 3), _mm256_add_epi64(first8, splat<6>()), byte_ends),
                                    _mm256_add_epi64(first8, splat<8>()), byte_y);

    const __m256i refill6 = _mm256_cmpgt_epi64(splat<6>(), b_in);
    const __m256i g6 = pick(r_in, d[0], refill6);
    const __m256i b6 = pick(_mm256_sub_epi64(b_in, splat<6>()), v58, refill6);
    const __m256i u6 = _mm256_and_si256(g6, splat<63>());
    const __m256i r6 = _mm256_srli_epi64(g6, 6);
    const __m256i redraw6 = revealed(_mm256_and_si256(one_lane, _mm256_cmpeq_epi64(u6, splat<63>())));
    const __m256i refill2 = _mm256_andnot_si256(redraw6, _mm256_cmpgt_epi64(splat<2>(), b6));
    const __m256i r2 = pick(r6, d[0], refill2);
    const __m256i b2 = pick(_mm256_sub_epi64(b6, splat<2>()), v62, refill2);
    const __m256i u6d7 = _mm256_srli_epi64(_mm256_add_epi64(_mm256_slli_epi64(u6, 5), _mm256_add_epi64(_mm256_slli_epi64(u6, 2), u6)), 8);
    const __m256i mod7 = _mm256_sub_epi64(u6, _mm256_sub_epi64(_mm256_slli_epi64(u6d7, 3), u6d7));
    const __m256i y_one = _mm256_add_epi64(_mm256_and_si256(r2, splat<3>()), _mm256_slli_epi64(mod7, 2));
    const __m256i one_y =
        revealed(_mm256_and_si256(_mm256_andnot_si256(redraw6, one_lane), _mm256_cmpgt_epi64(splat<10>(), y_one)));
    const __m256i refilled = _mm256_or_si256(refill6, refill2);

    const __m256i ry = pick(pick(_mm256_srli_epi64(r2, 2), r6, redraw6), _mm256_srlv_epi64(r_in, used_bytes), by_bytes);
    const __m256i by = pick(pick(b2, b6, redraw6), _mm256_sub_epi64(b_in, used_bytes), by_bytes);
    const __m256i step = _mm256_andnot_si256(by_bytes, refilled);  // the draw read d0
    const __m256i jy = _mm256_sub_epi64(j_in, step);
    const __m256i y_done = pick(one_y, byte_y, by_bytes);
    const __m256i y = pick(y_one, y_bytes, by_bytes);

    // Where y ends: the acceptance word, and on acceptance the gate and sign.
    const __m256i z = _mm256_add_epi64(_mm256_add_epi64(_mm256_slli_epi64(xv_in, 3), _mm256_slli_epi64(xv_in, 1)), y);
    const __m256i e = _mm256_mul_epu32(y, _mm256_sub_epi64(_mm256_add_epi64(z, z), y));
    const __m256i accept_word = pick(d[0], d[1], step);
    const __m256i accepted = revealed(_mm256_and_si256(
        y_done, _mm256_cmpgt_epi64(accept_threshold_lanes(e), _mm256_and_si256(accept_word, amask))));
    const __m256i empty = _mm256_cmpeq_epi64(by, zero);
    const __m256i g = pick(_mm256_sllv_epi64(ry, _mm256_sub_epi64(v64, by)), pick(d[1], d[2], step), empty);
    const __m256i next = _mm256_add_epi64(jy, _mm256_sub_epi64(one, empty));
    const __m256i gate = _mm256_srli_epi64(g, 63), sign = _mm256_and_si256(_mm256_srli_epi64(g, 62), one);
    const __m256i skip = revealed(
        _mm256_and_si256(accepted, _mm256_and_si256(_mm256_cmpeq_epi64(z, zero), _mm256_cmpeq_epi64(gate, zero))));
    const __m256i neg = _mm256_sub_epi64(sign, one);  // all ones where the sign bit is clear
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
    for (int k = 0; k < 4; ++k) lanes.out[k][put[k]] = static_cast<int16_t>(val[k]);
    o = _mm256_sub_epi64(o, out);
    const __m256i done = revealed(_mm256_and_si256(
        out, _mm256_or_si256(_mm256_cmpeq_epi64(o, want), _mm256_cmpgt_epi64(next, splat<P::gauss_refill_limit>()))));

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
    if (_mm256_testz_si256(active, active)) break;
  }
  alignas(32) uint64_t produced[4], after[4], past[4];
  _mm256_store_si256(reinterpret_cast<__m256i *>(produced), o);
  _mm256_store_si256(reinterpret_cast<__m256i *>(after), ended);
  _mm256_store_si256(reinterpret_cast<__m256i *>(past), overran);
  for (int k = 0; k < m; ++k) {
    const gauss_run_end end = past[k]                           ? gauss_run_end::overrun
                              : produced[k] == uint64_t(wanted) ? gauss_run_end::wanted
                                                                : gauss_run_end::block_end;
    lanes.run[k] = {static_cast<int>(produced[k]), end, after[k]};
  }
  secure_wipe(val, sizeof val);
  secure_wipe(w, sizeof w);
}

// gauss_fill over the batched stream, the blocks that lie whole in it run
// in lanes: a block's coefficients, and where it ends, depend on its own
// words alone unless a coefficient runs past it (into the next block, whose
// coefficients then begin elsewhere). From such a coefficient the sequential
// run takes over until the next block boundary, and the lanes resume after
// it. The stream is asked for its blocks in the sequential order, with the
// same (index, produced) at every restart, so it squeezes as it would for
// gauss_fill. Lanes may run past the n-th coefficient: those words are never
// used for any output, and their decisions are the only ones declared beyond
// gauss_fill's. Counts the handovers to the sequential run in *overruns.
template <class P, class Stream>
void gauss_fill_lanes(int64_t *x, Stream &s, int *overruns) {
  lane_runs<P> lanes;
  const scoped_wipe wipe_lanes(lanes);
  struct wipe_below_on_return {
    Stream &s;
    ~wipe_below_on_return() { s.source.wipe_stack_below(); }
  } const wipe_below{s};
  int o = 0;
  uint64_t i = 0;
  for (;;) {
    if (const int m = s.whole_blocks(); m > 0 && i == s.base) {
      run_lanes<P>(lanes, s.block, m, P::n - o);
      bool handover = false;
      for (int k = 0; k < m; ++k) {
        const gauss_run &run = lanes.run[k];
        const int take = run.produced < P::n - o ? run.produced : P::n - o;
        for (int t = 0; t < take; ++t) x[o + t] = lanes.out[k][t];
        o += take;
        if (o == P::n) return;
        i = s.base + run.next;
        if (run.end == gauss_run_end::overrun) {
          if (overruns) ++*overruns;
          handover = true;
          break;
        }
        s.restart_at(i, o);
      }
      if (!handover) continue;
    }
    const gauss_run run = gauss_fill_run<P>(x + o, P::n - o, s, i);
    o += run.produced;
    if (o == P::n) return;
    s.restart_at(run.next, o);
    i = run.next;
  }
}

// One sampler call, with rider (or none) beside its batches.
template <class P>
void gauss_fill_beside(int64_t *x, const uint8_t seed[32], uint16_t custom, cshake128_passenger *rider) {
  keccak_blocks<P> blocks;
  blocks.seed = seed;
  batched_stream<P, keccak_blocks<P>> s(blocks, custom);
  s.rider = rider;
  s.squeeze();
  gauss_fill_lanes<P>(x, s, nullptr);
}

// Blocks given in memory in place of the seed's expansion: block c (c from
// 0) at blocks + c bytes, zero past the last; for the tests of the lanes'
// handovers on crafted words.
template <class P>
struct given_blocks {
  static constexpr unsigned rate = keccak_blocks<P>::rate;
  const uint8_t *blocks;
  int count;
  int current = 0;
  uint64_t offset = 0;  // bytes of the current block handed out

  void copy(uint8_t *out, int c, uint64_t from, uint64_t len) const {
    for (uint64_t t = 0; t < len; ++t) {
      const bool inside = c < count && from + t < uint64_t(P::gauss_block_bytes);
      out[t] = inside ? blocks[uint64_t(c) * P::gauss_block_bytes + from + t] : 0;
    }
  }
  void batch(uint8_t *const outs[4], unsigned n, const uint16_t customs[4], cshake128_passenger *) {
    for (unsigned t = 0; t < n; ++t) copy(outs[t], customs[t], 0, P::gauss_block_bytes);
  }
  static void wipe_stack_below() {}
  void start(uint16_t custom) {
    current = custom;
    offset = 0;
  }
  void more(uint8_t *out) {
    copy(out, current, offset, rate);
    offset += rate;
  }
};

}  // namespace

template <class P>
void sample_gauss_poly(int64_t *x, const uint8_t seed[32], uint16_t custom) {
  gauss_fill_beside<P>(x, seed, custom, nullptr);
}

template <class P>
void sample_secrets(poly_k<P> &e, poly<P> &s, const uint8_t *slices, cshake128_passenger *rider) {
  sample_secret_polys<P>(e, s, slices, [rider](int64_t *x, const uint8_t *seed, int32_t nonce) {
    gauss_fill_beside<P>(x, seed, nonce_custom(nonce), rider);
  });
}

template void sample_gauss_poly<P1>(int64_t *, const uint8_t *, uint16_t);
template void sample_gauss_poly<P3>(int64_t *, const uint8_t *, uint16_t);
template void sample_secrets<P1>(poly_k<P1> &, poly<P1> &, const uint8_t *, cshake128_passenger *);
template void sample_secrets<P3>(poly_k<P3> &, poly<P3> &, const uint8_t *, cshake128_passenger *);

template <class P>
void sampler_lanes(int64_t *x, gauss_run *runs, const uint8_t *blocks, int m, int wanted) {
  lane_runs<P> lanes;
  run_lanes<P>(lanes, blocks, m, wanted);
  for (int k = 0; k < m; ++k) {
    runs[k] = lanes.run[k];
    for (int t = 0; t < runs[k].produced; ++t) x[k * P::n + t] = lanes.out[k][t];
  }
}

template <class P>
int sample_gauss_given(int64_t *x, const uint8_t *blocks, int count) {
  given_blocks<P> given{blocks, count};
  batched_stream<P, given_blocks<P>> s(given, 0);
  s.squeeze();
  int overruns = 0;
  gauss_fill_lanes<P>(x, s, &overruns);
  return overruns;
}

template void sampler_lanes<P1>(int64_t *, gauss_run *, const uint8_t *, int, int);
template void sampler_lanes<P3>(int64_t *, gauss_run *, const uint8_t *, int, int);
template int sample_gauss_given<P1>(int64_t *, const uint8_t *, int);
template int sample_gauss_given<P3>(int64_t *, const uint8_t *, int);

template <class P>
int sampler_count_thresholds(const uint64_t *u) {
  return count_thresholds_avx2<P>(u);
}

template <class P>
uint64_t sampler_accept_threshold(uint32_t e) {
  return batched_stream<P, keccak_blocks<P>>::accept_threshold(0, e);
}

template int sampler_count_thresholds<P1>(const uint64_t *);
template int sampler_count_thresholds<P3>(const uint64_t *);
template uint64_t sampler_accept_threshold<P1>(uint32_t);
template uint64_t sampler_accept_threshold<P3>(uint32_t);

}  // namespace vorlan::avx2
