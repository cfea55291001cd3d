// The Gaussian sampler for the AVX2 path: the shared algorithm of
// scheme/sample.hpp over a word stream that squeezes four blocks at once with
// the 4-way Keccak and reads words with plain loads. Built with -mfma too, so
// the acceptance test's fused multiply-add is one instruction (IEEE fma either
// way, so the same doubles).
#include <immintrin.h>

#include <cstring>

#include "scheme/avx2/kernels.hpp"
#include "scheme/sample.hpp"
#include "sha3/keccak4x.h"

namespace vorlan::avx2 {

namespace {

// The thresholds C_1 .. C_m, four to a register per digit, with the sign bit
// flipped so that signed 64-bit comparison orders them as unsigned. Unused
// slots hold all ones, which no U reaches (its top digit is at most T_top).
template <class P>
struct threshold_lanes {
  static constexpr int nv = (P::gauss_m + 3) / 4;
  uint64_t c[nv][P::gauss_nw][4];
};

template <class P>
constexpr threshold_lanes<P> make_threshold_lanes() {
  threshold_lanes<P> t{};
  for (int i = 0; i < 4 * threshold_lanes<P>::nv; ++i)
    for (int d = 0; d < P::gauss_nw; ++d)
      t.c[i / 4][d][i % 4] = (i < P::gauss_m ? gauss_thresholds<P>.c[i][d] : ~uint64_t{0}) ^ (uint64_t{1} << 63);
  return t;
}

template <class P>
alignas(32) constexpr threshold_lanes<P> flipped_thresholds = make_threshold_lanes<P>();

// gauss_count_thresholds: every threshold compared at once, digit by digit
// from the least significant (U < C where the higher digits tie and the lower
// ones say so), the count taken from the mask of lanes with U >= C.
template <class P>
inline int count_thresholds_avx2(const uint64_t u[P::gauss_nw]) {
  constexpr int nw = P::gauss_nw, nv = threshold_lanes<P>::nv;
  __m256i U[nw];
  for (int d = 0; d < nw; ++d) U[d] = _mm256_set1_epi64x(static_cast<long long>(u[d] ^ (uint64_t{1} << 63)));
  unsigned below = 0;
  for (int v = 0; v < nv; ++v) {
    const auto *c = flipped_thresholds<P>.c[v];
    __m256i lt = _mm256_cmpgt_epi64(_mm256_load_si256(reinterpret_cast<const __m256i *>(c[nw - 1])), U[nw - 1]);
    for (int d = nw - 2; d >= 0; --d) {
      const __m256i cd = _mm256_load_si256(reinterpret_cast<const __m256i *>(c[d]));
      lt = _mm256_or_si256(_mm256_cmpgt_epi64(cd, U[d]), _mm256_and_si256(_mm256_cmpeq_epi64(cd, U[d]), lt));
    }
    below |= static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(lt))) << (4 * v);
  }
  return 4 * nv - __builtin_popcount(below);
}

// gauss_accept_threshold(e) for every candidate z = 10 x + y (e = y (2z - y)),
// computed once by that same function. The candidate z is secret, so the
// entry is not indexed but picked by a masked scan over the whole table.
template <class P>
struct accept_table {
  static constexpr int size = 10 * (P::gauss_m + 1);
  static constexpr int padded = (size + 15) / 16 * 16;  // whole rounds of the scan
  alignas(32) uint64_t t[padded] = {};
  accept_table() {
    for (int z = 0; z < size; ++z) {
      const int y = z % 10;
      t[z] = gauss_accept_threshold(static_cast<uint32_t>(y * (2 * z - y)));
    }
  }
};

template <class P>
const accept_table<P> &accept_thresholds() {
  static const accept_table<P> table;  // thread-safe initialisation
  return table;
}

// As gauss_stream: blocks c0, c0+1, ... in order, each read only forward, so
// the words are the same however the blocks are produced. Four are squeezed
// together while at least two more blocks are expected; a call's last block
// (typically needed only in part) is squeezed one rate block at a time, as far
// as it is read. How many blocks a call reads depends on its random words, as
// in the portable stream; the plan follows that count and nothing else.
template <class P>
struct batched_stream {
  static constexpr int bytes = P::gauss_block_bytes;
  static constexpr unsigned rate = P::sampler_xof == xof::shake128 ? SHAKE128_RATE : SHAKE256_RATE;

  // Four blocks, then room for the rate block that overruns the last one. A
  // block squeezed on demand starts only when all four are served, so it
  // reuses the front (and may overrun into the second).
  uint8_t store[4 * bytes + rate];
  keccak_state sponge;  // the state of the block squeezed on demand
  const uint8_t *block = store;
  uint64_t avail = 0;  // bytes of block squeezed so far
  const uint8_t *seed;
  uint64_t base = 0;  // stream index of word 0 of the current block
  uint16_t custom;
  int ahead = 0;       // squeezed, not yet served: the last `ahead` of the four
  uint64_t limit = 0;  // readable(), kept for the fast test in word()

  // The blocks are the secret seed's expansion. A local wipe, not the shared
  // inline one, so that no copy of shared code is compiled for AVX2 here.
  ~batched_stream() {
    std::memset(store, 0, sizeof store);
    std::memset(sponge, 0, sizeof sponge);
    __asm__ __volatile__("" : : "r"(store), "r"(sponge) : "memory");
  }

  void next_block(bool batch) {
    if (ahead > 0) {
      block = store + bytes * (4 - ahead--);
      avail = bytes;
    } else if (batch) {
      const uint16_t customs[4] = {custom, uint16_t(custom + 1), uint16_t(custom + 2), uint16_t(custom + 3)};
      uint8_t *const outs[4] = {store, store + bytes, store + 2 * bytes, store + 3 * bytes};
      if constexpr (rate == SHAKE128_RATE) {
        cshake128_simple_x4(outs, bytes, customs, seed, 32);
      } else {
        cshake256_simple_x4(outs, bytes, customs, seed, 32);
      }
      custom = static_cast<uint16_t>(custom + 4);
      block = store;
      ahead = 3;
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
    next_block(true);
    limit = readable();
  }
  // Words below this stream index are squeezed and in the current block.
  uint64_t readable() const {
    return base + (avail / 8 < uint64_t(P::gauss_block_words) ? avail / 8 : P::gauss_block_words);
  }
  uint64_t word(uint64_t index) {
    if (index >= limit) [[unlikely]] {
      while (index >= base + P::gauss_block_words) {
        next_block(false);  // a coefficient running past its block: rare, read little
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
  // After `produced` coefficients with `index` words read: batch the next
  // blocks if the words per coefficient so far say at least 1.5 more blocks.
  void restart_at(uint64_t index, int produced) {
    const uint64_t left = uint64_t(P::n - produced);
    next_block(2 * left * index >= 3 * uint64_t(P::gauss_refill_limit) * uint64_t(produced));
    base = index;
    limit = readable();
  }
  static int count_thresholds(const uint64_t u[P::gauss_nw]) { return count_thresholds_avx2<P>(u); }
  const accept_table<P> &accept = accept_thresholds<P>();
  uint64_t accept_threshold(int z, uint32_t /*e*/) const {
    // Every entry is read and all but entry z masked off: the memory touched
    // does not depend on the candidate. Four independent chains keep the
    // scan at the loads' throughput.
    const __m256i want = _mm256_set1_epi64x(z);
    const __m256i step = _mm256_set1_epi64x(16);
    __m256i index[4], picked[4];
    for (int c = 0; c < 4; ++c) {
      index[c] = _mm256_setr_epi64x(4 * c, 4 * c + 1, 4 * c + 2, 4 * c + 3);
      picked[c] = _mm256_setzero_si256();
    }
    const uint64_t *t = accept.t;
    for (int i = 0; i < accept_table<P>::padded; i += 16) {
      for (int c = 0; c < 4; ++c) {
        const __m256i entries = _mm256_load_si256(reinterpret_cast<const __m256i *>(t + i + 4 * c));
        picked[c] = _mm256_or_si256(picked[c], _mm256_and_si256(entries, _mm256_cmpeq_epi64(index[c], want)));
        index[c] = _mm256_add_epi64(index[c], step);
      }
    }
    const __m256i all = _mm256_or_si256(_mm256_or_si256(picked[0], picked[1]), _mm256_or_si256(picked[2], picked[3]));
    const __m128i half = _mm_or_si128(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_or_si128(half, _mm_unpackhi_epi64(half, half))));
  }
};

}  // namespace

template <class P>
void sample_gauss_poly(int64_t *x, const uint8_t seed[32], uint16_t custom) {
  batched_stream<P> s;
  s.seed = seed;
  s.custom = custom;
  s.squeeze();
  gauss_fill<P>(x, s);
}

template void sample_gauss_poly<P1>(int64_t *, const uint8_t *, uint16_t);
template void sample_gauss_poly<P3>(int64_t *, const uint8_t *, uint16_t);

}  // namespace vorlan::avx2
