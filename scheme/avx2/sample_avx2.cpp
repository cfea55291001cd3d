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

// As gauss_stream: blocks c0, c0+1, ... in order, each read only forward, so
// the words are the same however the blocks are produced. The blocks likely
// to be read are squeezed together, up to four; a lane they leave free
// carries the rider's stream (another computation's, independent of the
// sampler) where there is one. A call's last block (typically needed only in
// part) is squeezed one rate block at a time, as far as it is read. How many
// blocks a call reads depends on its random words, as in the portable stream;
// the plan follows that count and nothing else.
template <class P>
struct batched_stream {
  static constexpr int bytes = P::gauss_block_bytes;
  static constexpr unsigned rate = P::sampler_xof == xof::shake128 ? SHAKE128_RATE : SHAKE256_RATE;

  // Up to four blocks, then room for the rate block that overruns the last
  // one. A block squeezed on demand starts only when all are served, so it
  // reuses the front (and may overrun into the second).
  uint8_t store[4 * bytes + rate];
  keccak_state sponge;  // the state of the block squeezed on demand
  const uint8_t *block = store;
  uint64_t avail = 0;  // bytes of block squeezed so far
  const uint8_t *seed;
  uint64_t base = 0;  // stream index of word 0 of the current block
  uint16_t custom;
  int batched = 0;     // blocks of the last batch
  int ahead = 0;       // squeezed, not yet served: the last `ahead` of the batch
  uint64_t limit = 0;  // readable(), kept for the fast test in word()
  cshake128_passenger *rider = nullptr;

  // The blocks are the secret seed's expansion; the single-lane squeezes of
  // a last block leave copies of its lanes below this frame.
  ~batched_stream() {
    secure_wipe(store, sizeof store);
    secure_wipe(sponge, sizeof sponge);
    keccak_wipe_stack_below();
  }

  // The next block, of `likely` (1 .. 4) blocks expected from here on: from
  // the batch, or a batch of the likely ones, or one on demand.
  void next_block(int likely) {
    if (ahead > 0) {
      block = store + bytes * (batched - ahead--);
      avail = bytes;
    } else if (likely >= 2) {
      batched = likely;
      const uint16_t customs[4] = {custom, uint16_t(custom + 1), uint16_t(custom + 2), uint16_t(custom + 3)};
      uint8_t *const outs[4] = {store, store + bytes, store + 2 * bytes, store + 3 * bytes};
      if constexpr (rate == SHAKE128_RATE) {
        cshake128_simple_x4_beside(outs, unsigned(batched), bytes, customs, seed, 32, rider);
      } else {
        cshake256_simple_x4_beside(outs, unsigned(batched), bytes, customs, seed, 32, rider);
      }
      custom = static_cast<uint16_t>(custom + batched);
      block = store;
      ahead = batched - 1;
      avail = bytes;
    } else {
      if constexpr (rate == SHAKE128_RATE) {
        cshake128_simple_absorb(sponge, custom, seed, 32);
      } else {
        cshake256_simple_absorb(sponge, custom, seed, 32);
      }
      custom = static_cast<uint16_t>(custom + 1);
      block = store;
      avail = 0;
    }
  }
  void squeeze() {
    next_block(4);
    limit = readable();
  }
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
        if constexpr (rate == SHAKE128_RATE) {
          cshake128_simple_squeezeblocks(store + avail, 1, sponge);
        } else {
          cshake256_simple_squeezeblocks(store + avail, 1, sponge);
        }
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

// One sampler call, with rider (or none) beside its batches.
template <class P>
void gauss_fill_beside(int64_t *x, const uint8_t seed[32], uint16_t custom, cshake128_passenger *rider) {
  batched_stream<P> s;
  s.seed = seed;
  s.custom = custom;
  s.rider = rider;
  s.squeeze();
  gauss_fill<P>(x, s);
}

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
int sampler_count_thresholds(const uint64_t *u) {
  return count_thresholds_avx2<P>(u);
}

template <class P>
uint64_t sampler_accept_threshold(uint32_t e) {
  return batched_stream<P>::accept_threshold(0, e);
}

template int sampler_count_thresholds<P1>(const uint64_t *);
template int sampler_count_thresholds<P3>(const uint64_t *);
template uint64_t sampler_accept_threshold<P1>(uint32_t);
template uint64_t sampler_accept_threshold<P3>(uint32_t);

}  // namespace vorlan::avx2
