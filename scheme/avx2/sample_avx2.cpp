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

  uint8_t blocks[4][bytes];
  uint8_t partial[bytes + rate];  // the block squeezed on demand
  keccak_state sponge;            // its state
  const uint8_t *block = blocks[0];
  uint64_t avail = 0;             // bytes of block squeezed so far
  const uint8_t *seed;
  uint64_t base = 0;              // stream index of word 0 of the current block
  uint16_t custom;
  int ahead = 0;                  // squeezed, not yet served: blocks[4 - ahead] .. blocks[3]

  void next_block(bool batch) {
    if (ahead > 0) {
      block = blocks[4 - ahead--];
      avail = bytes;
    } else if (batch) {
      const uint16_t customs[4] = {custom, uint16_t(custom + 1), uint16_t(custom + 2), uint16_t(custom + 3)};
      uint8_t *const outs[4] = {blocks[0], blocks[1], blocks[2], blocks[3]};
      if constexpr (rate == SHAKE128_RATE) {
        cshake128_simple_x4(outs, bytes, customs, seed, 32);
      } else {
        cshake256_simple_x4(outs, bytes, customs, seed, 32);
      }
      custom = static_cast<uint16_t>(custom + 4);
      block = blocks[0];
      ahead = 3;
      avail = bytes;
    } else {
      if constexpr (rate == SHAKE128_RATE) {
        cshake128_simple_absorb(sponge, custom, seed, 32);
      } else {
        cshake256_simple_absorb(sponge, custom, seed, 32);
      }
      custom = static_cast<uint16_t>(custom + 1);
      block = partial;
      avail = 0;
    }
  }
  void squeeze() { next_block(true); }
  uint64_t word(uint64_t index) {
    while (index >= base + P::gauss_block_words) {
      next_block(false);  // a coefficient running past its block: rare, read little
      base += P::gauss_block_words;
    }
    const uint64_t off = 8 * (index - base);
    while (off + 8 > avail) {
      if constexpr (rate == SHAKE128_RATE) {
        cshake128_simple_squeezeblocks(partial + avail, 1, sponge);
      } else {
        cshake256_simple_squeezeblocks(partial + avail, 1, sponge);
      }
      avail += rate;
    }
    uint64_t v;  // x86 is little-endian: the word's bytes as they lie
    std::memcpy(&v, block + off, 8);
    return v;
  }
  // After `produced` coefficients with `index` words read: batch the next
  // blocks if the words per coefficient so far say at least 1.5 more blocks.
  void restart_at(uint64_t index, int produced) {
    const uint64_t left = uint64_t(P::n - produced);
    next_block(2 * left * index >= 3 * uint64_t(P::gauss_refill_limit) * uint64_t(produced));
    base = index;
  }
  static int count_thresholds(const uint64_t u[P::gauss_nw]) { return count_thresholds_avx2<P>(u); }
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
