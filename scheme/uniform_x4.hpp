// poly_uniform scheduled for a 4-way Keccak: the long stream and the refills
// share permutations. Used by the kernel sets that have one (scheme/kernels.cpp).
#pragma once

#include <cstdint>
#include <cstring>

#include "scheme/poly.hpp"
#include "scheme/sample.hpp"
#include "common/wipe.hpp"
#include "sha3/fips202.h"
#include "sha3/keccak4x.h"

namespace vorlan {

// Expected number of single-block refills of poly_uniform: the coefficients
// the first buffer leaves (at the acceptance rate q / 2^q_log), 40 candidates
// per refill.
template <class P>
inline constexpr double uniform_expected_refills = (P::kn - P::uniform_blocks * 168 / 4 *
                                                                (double(P::q) / double(uint64_t{1} << P::q_log))) /
                                                   (40 * (double(P::q) / double(uint64_t{1} << P::q_log)));

// Refills computed in the three free lanes while the first buffer is squeezed
// in the fourth, for a set that needs that many: each starts from its cached
// prefix state (one permutation each, up to three per permutation of the
// first buffer), and about six more than expected are held (the count's standard
// deviation is about 3.3 for Vorlan-p-III), so that the refills after them are
// rarely needed. None where the first buffer usually suffices (a single stream
// is faster unbatched).
template <class P>
inline constexpr int uniform_refills_alongside = uniform_expected_refills<P> >= P::uniform_blocks
                                                     ? 3 * ((static_cast<int>(uniform_expected_refills<P>) + 6 + 2) / 3)
                                                     : 0;

static_assert(uniform_refills_alongside<P1> == 0 && uniform_refills_alongside<P3> == 303);
static_assert(uniform_refills_alongside<P3> <= 3 * P3::uniform_blocks, "one refill per lane and permutation");
static_assert(uniform_refills_alongside<P3> < cshake128_prefixes_cached, "every refill alongside has its prefix state");

// The refills poly_uniform still needs after coefficient i, four at a time
// under custom, custom + 1, ..., each from its cached prefix state where it
// has one (one permutation for the four).
template <class P, int (*accept)(int64_t *a, int i, const uint8_t *buf, int bytes)>
void uniform_refills_x4(int64_t *out, int i, uint16_t custom, const uint8_t seed[32]) {
  constexpr int block = SHAKE128_RATE;
  if (i >= P::kn) return;
  cshake128_lanes lanes;
  cshake128_lanes_init(lanes);
  while (i < P::kn) {
    uint8_t batch[4][block];
    uint8_t *const outs[4] = {batch[0], batch[1], batch[2], batch[3]};
    for (unsigned j = 0; j < 4; ++j) cshake128_lanes_start(lanes, j, uint16_t(custom + j), seed, 32);
    custom = uint16_t(custom + 4);
    for (unsigned waiting = 0xF; waiting != 0;) {  // a lane stops at its first block
      const unsigned got = cshake128_lanes_step(lanes, outs);
      for (unsigned j = 0; j < 4; ++j)
        if (got >> j & 1) cshake128_lanes_stop(lanes, j);
      waiting &= ~got;
    }
    for (int e = 0; e < 4 && i < P::kn; ++e) {
      i = accept(out, i, batch[e], block / 16 * 16);  // the groups of a refill block
    }
  }
}

// poly_uniform for a kernel set with a 4-way Keccak and accept, its
// uniform_accept kernel: the same words in the same order.
// The first buffer is squeezed and taken four rate blocks at a time; refills
// come from the lanes alongside it, then four at a time (values c .. c+3).
// Whatever is squeezed past the last coefficient is dropped.
template <class P, int (*accept)(int64_t *a, int i, const uint8_t *buf, int bytes)>
void poly_uniform_batched(ntt_poly_k<P> &a, const uint8_t seed[32]) {
  constexpr int block = SHAKE128_RATE;
  constexpr int chunk = 4 * block;
  constexpr int alongside = uniform_refills_alongside<P>;
  static_assert(sizeof(ntt_poly_k<P>) == sizeof(int64_t) * P::kn);
  static_assert(P::uniform_buffer_bytes % chunk == 0 && chunk % 32 == 0 && block / 16 * 16 % 32 == 0,
                "the kernel takes whole 32-byte steps, which are whole groups");
  constexpr int refill_bytes = block / 16 * 16;
  int64_t *out = a[0].c;
  uint8_t piece[chunk];
  int i = 0;
  uint16_t custom = 1;
  uint8_t early[alongside > 0 ? alongside : 1][block];
  if constexpr (alongside > 0) {
    cshake128_long_and_blocks c;
    cshake128_long_and_blocks_init(c, 0, early, alongside, custom, seed, 32);
    for (int done = 0; done < P::uniform_buffer_bytes && i < P::kn; done += chunk) {
      cshake128_long_and_blocks_read(c, piece, chunk);
      i = accept(out, i, piece, chunk);
    }
    if (i < P::kn) cshake128_long_and_blocks_finish(c);
    for (int e = 0; e < alongside && i < P::kn; ++e) {
      i = accept(out, i, early[e], refill_bytes);
    }
    custom = static_cast<uint16_t>(custom + alongside);
  } else {
    keccak_state st;
    cshake128_public_absorb(st, 0, seed, 32);
    for (int done = 0; done < P::uniform_buffer_bytes && i < P::kn; done += chunk) {
      cshake128_simple_squeezeblocks(piece, 4, st);
      i = accept(out, i, piece, chunk);
    }
  }
  uniform_refills_x4<P, accept>(out, i, custom, seed);
}

// poly_uniform_batched, and for a set whose first buffer is one stream (no
// refills alongside) the y streams of the first three attempts in the
// three lanes it leaves idle, cSHAKE128 like it: they cost no permutation of
// their own. The same words in the same order as poly_uniform_batched.
template <class P, int (*accept)(int64_t *a, int i, const uint8_t *buf, int bytes)>
void poly_uniform_and_y_x4(ntt_poly_k<P> &a, const uint8_t seed_a[32], y_streams<P> &streams, const uint8_t seed[32]) {
  if constexpr (uniform_refills_alongside<P> != 0 || P::sampler_xof != xof::shake128) {
    poly_uniform_batched<P, accept>(a, seed_a);
  } else {
    constexpr int chunk = 4 * SHAKE128_RATE;
    static_assert(P::uniform_buffer_bytes % chunk == 0);
    int64_t *out = a[0].c;
    uint8_t piece[chunk];
    int i = 0;
    cshake128_long_and_streams c;
    const scoped_wipe wipe_c(c);  // holds the y streams
    uint8_t *const ys[3] = {streams.buf[0], streams.buf[1], streams.buf[2]};
    const uint16_t customs[3] = {nonce_custom(1), nonce_custom(2), nonce_custom(3)};
    cshake128_long_and_streams_init(c, 0, seed_a, 32, ys, 3 * P::n, customs, seed, 32);
    for (int done = 0; done < P::uniform_buffer_bytes && i < P::kn; done += chunk) {
      cshake128_long_and_streams_read(c, piece, chunk);
      i = accept(out, i, piece, chunk);
    }
    cshake128_long_and_streams_finish(c);
    streams.first = 1;
    streams.count = 3;
    uniform_refills_x4<P, accept>(out, i, 1, seed_a);
  }
}

// poly_uniform's first buffer as the passenger of the sampler's batches: its rate
// blocks are taken by accept four at a time, the groups poly_uniform_batched
// takes, until the coefficients are complete or the buffer is used up.
template <class P, int (*accept)(int64_t *a, int i, const uint8_t *buf, int bytes)>
struct uniform_passenger {
  static constexpr int block = SHAKE128_RATE;
  static_assert(P::uniform_blocks % 4 == 0 && 4 * block % 32 == 0, "whole groups of four rate blocks");
  cshake128_passenger p;
  int64_t *out;
  int i = 0;
  int held = 0;  // rate blocks in piece
  uint8_t piece[4 * block];

  uniform_passenger(ntt_poly_k<P> &a, const uint8_t seed[32]) : out(a[0].c) {
    p.started = false;
    p.custom = 0;
    p.in = seed;
    p.inlen = 32;
    p.blocks_left = P::uniform_blocks;
    p.take = take;
    p.context = this;
  }
  static void take(cshake128_passenger &p, const uint8_t b[block]) {
    uniform_passenger &u = *static_cast<uniform_passenger *>(p.context);
    std::memcpy(u.piece + block * u.held, b, block);
    if (++u.held < 4) return;
    u.held = 0;
    u.i = accept(u.out, u.i, u.piece, 4 * block);
    if (u.i >= P::kn) p.blocks_left = 0;
  }
  // The buffer's blocks no batch carried, on the single-lane permutation,
  // then the refills.
  void finish(const uint8_t seed[32]) {
    if (!p.started && p.blocks_left > 0) {
      cshake128_public_absorb(p.s, p.custom, p.in, p.inlen);
      p.started = true;
    }
    while (p.blocks_left > 0) {
      uint8_t b[block];
      cshake128_simple_squeezeblocks(b, 1, p.s);
      --p.blocks_left;
      take(p, b);
    }
    uniform_refills_x4<P, accept>(out, i, 1, seed);
  }
};

// Key generation's polynomials for a kernel set with a 4-way Keccak:
// sample_secrets draws e_1 .. e_k and s, and where poly_uniform's first buffer
// is one cSHAKE128 stream (no refills alongside) it rides as the passenger in
// the lanes the sampler's batches leave free; otherwise poly_uniform_batched follows.
template <class P, int (*accept)(int64_t *a, int i, const uint8_t *buf, int bytes),
          void (*sample_secrets)(poly_k<P> &e, poly<P> &s, const uint8_t *slices, cshake128_passenger *passenger)>
void keygen_polys_x4(poly_k<P> &e, poly<P> &s, ntt_poly_k<P> &a, const uint8_t *slices, const uint8_t seed_a[32]) {
  if constexpr (uniform_refills_alongside<P> == 0) {
    uniform_passenger<P, accept> passenger(a, seed_a);
    sample_secrets(e, s, slices, &passenger.p);
    passenger.finish(seed_a);
  } else {
    sample_secrets(e, s, slices, nullptr);
    poly_uniform_batched<P, accept>(a, seed_a);
  }
}

}  // namespace vorlan
