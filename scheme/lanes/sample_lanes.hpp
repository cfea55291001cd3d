// The sampler's machinery around its lane kernels (scheme/lanes/lane_step.hpp),
// shared by the x86 vector sets: the sequential steps in ymm registers, the
// word stream that squeezes blocks in batches with the 4-way Keccak, and the
// driver that runs the whole blocks of a batch in lanes and hands over to the
// sequential run where a coefficient runs past its block. Every template takes
// the set's lane operations L (internal to the set's unit), so each unit
// gets its own code built for its own instructions, no copy is shared between
// sets, and every function that is not inlined carries its set's name.
// A set's Kernel (passed where the driver runs the lanes) supplies
//   keccak_ways (4 or 8: the widest Keccak its batches squeeze with),
//   template <class P> lanes, first_batch, largest_batch (blocks), and
//   template <class P> run(lane_runs<P, lanes<P>> &, blocks, m, wanted).
#pragma once

#include <immintrin.h>

#include <bit>
#include <cstring>

#include "scheme/keygen.hpp"
#include "scheme/lanes/entry_points.hpp"
#include "scheme/lanes/probes.hpp"
#include "scheme/lanes/lane_step.hpp"
#include "scheme/sample.hpp"
#include "common/wipe.hpp"
#include "sha3/keccak4x.h"
#include "sha3/keccak8x.h"

namespace vorlan::lanes {

namespace {

// The thresholds for the sequential count, group by group in whole ymm
// registers of four lanes holding the group's digit of C_i, minus 1 (so that
// "greater than" answers U >= C), the sign bit flipped where the digit may
// use it (signed comparison then orders as unsigned). Spare lanes hold the
// largest signed value, which no digit exceeds.
template <class P>
struct sequential_thresholds {
  using G = threshold_groups<P>;
  static constexpr int total = G::plan.first_register[P::gauss_nw - 1] + G::plan.registers[P::gauss_nw - 1];
  uint64_t lanes[total][4];
};

template <class P>
constexpr sequential_thresholds<P> make_sequential_thresholds() {
  using G = threshold_groups<P>;
  sequential_thresholds<P> t{};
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
alignas(32) constexpr sequential_thresholds<P> grouped_thresholds = make_sequential_thresholds<P>();

// gauss_count_thresholds for U whose top digit is at most T_top (as every
// candidate's is). A threshold of group d is <= U exactly when U's higher
// digits exceed C_m's, or equal them and U's digit d is at least the
// threshold's: one comparison of one digit per threshold, all at once, and
// the groups combined by masks on U's higher digits, without a branch.
template <class P>
[[gnu::always_inline]] inline int count_thresholds_ymm(const uint64_t u[P::gauss_nw]) {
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

// Lane 0 of the result: v[k] for k = the two bits of `digit` at `shift`.
// Picks within the register, so no address depends on the digit.
[[gnu::always_inline]] inline __m256d pick_of_4(__m256d v, uint32_t digit, int shift) {
  const uint64_t k = 2 * ((digit >> shift) & 3);
  return _mm256_castsi256_pd(
      _mm256_permutevar8x32_epi32(_mm256_castpd_si256(v),
                                  _mm256_set1_epi64x(static_cast<long long>(k | (k + 1) << 32))));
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

// The blocks of the seed's expansion, squeezed with the 4-way Keccak (four
// at a time, a passenger's stream in a lane the last four leave free) or one rate
// block at a time from a single sponge. Set: the set's Kernel, which
// keeps the instantiation (built with the set's flags) to its unit.
template <class P, class Set>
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
  // Eight at a time on a set with the 8-way Keccak (Set::keccak_ways)
  // while more than four are left, else four at a time: four or fewer cost
  // less on the 4-way one. A full squeeze leaves the passenger waiting.
  using squeeze_beside = void (*)(uint8_t *const[], unsigned, uint64_t, const uint16_t[], const uint8_t *, uint64_t,
                                  cshake128_passenger *);
  static constexpr squeeze_beside x4 = rate == SHAKE128_RATE ? cshake128_simple_x4_with_passenger
                                                             : cshake256_simple_x4_with_passenger;
  static constexpr squeeze_beside x8 = rate == SHAKE128_RATE ? cshake128_simple_x8_with_passenger
                                                             : cshake256_simple_x8_with_passenger;
  void batch(uint8_t *const outs[], unsigned count, const uint16_t customs[], cshake128_passenger *passenger) {
    for (unsigned g = 0; g < count;) {
      const unsigned left = count - g;
      const bool wide = Set::keccak_ways == 8 && left > 4;
      const unsigned c = left < (wide ? 8u : 4u) ? left : (wide ? 8u : 4u);
      (wide ? x8 : x4)(outs + g, c, P::gauss_block_bytes, customs + g, seed, 32, passenger);
      g += c;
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
// to be read are squeezed together, up to Max; a lane they leave free
// carries the passenger's stream (another computation's, independent of the
// sampler) where there is one. A call's last block (typically needed only in
// part) is squeezed one rate block at a time, as far as it is read. How many
// blocks a call reads depends on its random words, as in the portable stream;
// the plan follows that count and nothing else. Set as for keccak_blocks.
template <class P, class Set, class Blocks, int Max>
struct batched_stream {
  static constexpr int bytes = P::gauss_block_bytes;
  static constexpr unsigned rate = keccak_blocks<P, Set>::rate;

  // Up to Max blocks, then room for the rate block that overruns the last
  // one (and for the lanes' reads of a few words past a block). A block
  // squeezed on demand starts only when all are served, so it reuses the
  // front (and may overrun into the second).
  uint8_t store[Max * bytes + rate];
  Blocks &source;
  const uint8_t *block = store;
  uint64_t avail = 0;  // bytes of block squeezed so far
  uint64_t base = 0;   // stream index of word 0 of the current block
  uint16_t custom;
  int batched = 0;     // blocks of the last batch
  int ahead = 0;       // squeezed, not yet served: the last `ahead` of the batch
  bool whole = false;  // the current block came whole from a batch
  uint64_t limit = 0;  // readable(), kept for the fast test in word()
  cshake128_passenger *passenger = nullptr;

  batched_stream(Blocks &blocks, uint16_t c0) : source(blocks), custom(c0) {
    static_assert(rate >= 96, "the lanes read up to 96 bytes past a batch's last block");
    std::memset(store + Max * bytes, 0, rate);  // read past a block by the lanes, never used
  }
  // The blocks are the secret seed's expansion.
  ~batched_stream() { secure_wipe(store, sizeof store); }

  // The next block, of `likely` (1 .. Max) blocks expected from here on: from
  // the batch, or a batch of the likely ones, or one on demand.
  void next_block(int likely) {
    if (ahead > 0) {
      block = store + bytes * (batched - ahead--);
      avail = bytes;
      whole = true;
    } else if (likely >= 2) {
      batched = likely;
      uint16_t customs[Max];
      uint8_t *outs[Max];
      for (int t = 0; t < Max; ++t) {
        customs[t] = static_cast<uint16_t>(custom + t);
        outs[t] = store + t * bytes;
      }
      source.batch(outs, unsigned(batched), customs, passenger);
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
  // The first block, in a batch of `first`.
  void squeeze(int first) {
    next_block(first);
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
    while (likely < Max && 4 * left * index >= uint64_t(4 * likely + 1) * block_words * uint64_t(produced)) ++likely;
    next_block(likely);
    base = index;
    limit = readable();
  }
  // A coefficient running past its block continues in the next one.
  static constexpr bool overran() { return false; }
  static int count_thresholds(const uint64_t u[P::gauss_nw]) { return count_thresholds_ymm<P>(u); }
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

// A lane reads words j - 1 .. j + 2 nw + 2 at most (a fresh coefficient's
// start word, two candidates, three draw words), and an active lane's j stays
// below block_words + nw: the bytes read past the last block at most.
template <class P>
inline constexpr int lane_overread = 8 * (P::gauss_nw + 2 * P::gauss_nw + 3);
static_assert(lane_overread<P1> <= 96 && lane_overread<P3> <= 96);

// gauss_fill over the batched stream, the blocks that lie whole in it run
// in lanes (Kernel::run<P>(lanes, blocks, m, wanted), up to Kernel::lanes<P>
// blocks at once; the stream batches at most Kernel::largest_batch<P> and
// squeezes Kernel::first_batch<P> first): a block's coefficients, and where it ends, depend on its own
// words alone unless a coefficient runs past it (into the next block, whose
// coefficients then begin elsewhere). From such a coefficient the sequential
// run takes over until the next block boundary, and the lanes resume after
// it. The stream is asked for its blocks in the sequential order, with the
// same (index, produced) at every restart, so it squeezes as it would for
// gauss_fill. Lanes may run past the n-th coefficient: those words are never
// used for any output, and their decisions are the only ones declared beyond
// gauss_fill's. Counts the handovers to the sequential run in *overruns.
template <class P, class Kernel, class Stream>
[[gnu::always_inline]] inline void gauss_fill_lanes(int64_t *x, Stream &s, int *overruns) {
  lane_runs<P, Kernel::template lanes<P>> lanes;
  const scoped_wipe wipe_lanes(lanes);
  struct wipe_below_on_return {
    Stream &s;
    ~wipe_below_on_return() { s.source.wipe_stack_below(); }
  } const wipe_below{s};
  int o = 0;
  uint64_t i = 0;
  for (;;) {
    if (const int m = s.whole_blocks(); m > 0 && i == s.base) {
      Kernel::template run<P>(lanes, s.block, m, P::n - o);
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

// One sampler call, with passenger (or none) beside its batches.
template <class P, class Kernel>
[[gnu::always_inline]] inline void gauss_fill_with_passenger(int64_t *x, const uint8_t seed[32], uint16_t custom,
                                                             cshake128_passenger *passenger) {
  keccak_blocks<P, Kernel> blocks;
  blocks.seed = seed;
  batched_stream<P, Kernel, keccak_blocks<P, Kernel>, Kernel::template largest_batch<P>> s(blocks, custom);
  s.passenger = passenger;
  s.squeeze(Kernel::template first_batch<P>);
  gauss_fill_lanes<P, Kernel>(x, s, nullptr);
}

// Blocks given in memory in place of the seed's expansion: block c (c from
// 0) at blocks + c bytes, zero past the last; for the tests of the lanes'
// handovers on crafted words (Set as for keccak_blocks).
template <class P, class Set>
struct given_blocks {
  static constexpr unsigned rate = keccak_blocks<P, Set>::rate;
  const uint8_t *blocks;
  int count;
  int current = 0;
  uint64_t offset = 0;  // bytes of the current block handed out

  void copy(uint8_t *out, int c, uint64_t from, uint64_t len) const {
    if (c < count && from + len <= uint64_t(P::gauss_block_bytes)) {  // all inside block c
      std::memcpy(out, blocks + uint64_t(c) * P::gauss_block_bytes + from, len);
      return;
    }
    for (uint64_t t = 0; t < len; ++t) {  // past the last block or past block c's end: zero there
      const bool inside = c < count && from + t < uint64_t(P::gauss_block_bytes);
      out[t] = inside ? blocks[uint64_t(c) * P::gauss_block_bytes + from + t] : 0;
    }
  }
  void batch(uint8_t *const outs[], unsigned n, const uint16_t customs[], cshake128_passenger *) {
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

// A set's entry points over its Kernel, instantiated in the set's unit.
template <class P, class Kernel>
void entry_points<P, Kernel>::sample_gauss_poly(int64_t *x, const uint8_t seed[32], uint16_t custom) {
  gauss_fill_with_passenger<P, Kernel>(x, seed, custom, nullptr);
}

template <class P, class Kernel>
void entry_points<P, Kernel>::sample_secrets(poly_k<P> &e, poly<P> &s, const uint8_t *slices,
                                             cshake128_passenger *passenger) {
  sample_secret_polys<P>(e, s, slices, [passenger](int64_t *x, const uint8_t *seed, int32_t nonce) {
    gauss_fill_with_passenger<P, Kernel>(x, seed, nonce_custom(nonce), passenger);
  });
}

// The probes over the same Kernel, instantiated only in the probes' build.
template <class P, class Kernel>
void probe_points<P, Kernel>::sampler_lanes(int64_t *x, gauss_run *runs, const uint8_t *blocks, int m, int wanted) {
  lane_runs<P, Kernel::template lanes<P>> lanes;
  Kernel::template run<P>(lanes, blocks, m, wanted);
  for (int k = 0; k < m; ++k) {
    runs[k] = lanes.run[k];
    for (int t = 0; t < runs[k].produced; ++t) x[k * P::n + t] = lanes.out[k][t];
  }
}

template <class P, class Kernel>
int probe_points<P, Kernel>::sample_gauss_given(int64_t *x, const uint8_t *blocks, int count) {
  given_blocks<P, Kernel> given{blocks, count};
  batched_stream<P, Kernel, given_blocks<P, Kernel>, Kernel::template largest_batch<P>> s(given, 0);
  s.squeeze(Kernel::template first_batch<P>);
  int overruns = 0;
  gauss_fill_lanes<P, Kernel>(x, s, &overruns);
  return overruns;
}

}  // namespace vorlan::lanes
