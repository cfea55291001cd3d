// poly_uniform of several keys at once: each key's stream (its long first
// buffer, then its refills) in a lane of its own of the 4-way or the 8-way
// Keccak. Used by the kernel sets that have one (scheme/kernels.cpp) for
// verify_batch.
#pragma once

#include <cstdint>

#include "scheme/poly.hpp"
#include "scheme/uniform_x4.hpp"
#include "sha3/keccak4x.h"
#include "sha3/keccak8x.h"

namespace vorlan {

// Keys whose public polynomials one call expands together at most: the lanes
// of the 8-way permutation.
inline constexpr int uniform_lanes = 8;

namespace portable {

// The candidates of bytes bytes of the stream in order, from coefficient i
// on, as poly_uniform takes them; returns the next i. For the sets without a
// vector form of it.
template <class P>
int uniform_accept(int64_t *a, int i, const uint8_t *buf, int bytes) {
  constexpr uint32_t mask = (uint32_t{1} << P::q_log) - 1;
  for (int pos = 0; pos < bytes && i < P::kn; pos += 4) {
    const uint32_t v = load32_le(buf + pos) & mask;
    if (v < uint32_t(P::q)) a[i++] = reduce<P>(int64_t(v) * P::uniform_scale);
  }
  return i;
}

}  // namespace portable

// poly_uniform of seeds[j] into *a[j] for j < count (1 .. uniform_lanes),
// one sequential call after another.
template <class P, void (*uniform)(ntt_poly_k<P> &a, const uint8_t seed[32])>
void poly_uniform_each(ntt_poly_k<P> *const a[], const uint8_t *const seeds[], int count) {
  for (int j = 0; j < count; ++j) uniform(*a[j], seeds[j]);
}

// The same words in the same order as poly_uniform, per lane of Lanes
// (cshake128_lanes or cshake128_lanes8): the first buffer taken four rate
// blocks at a time, then refills under 1, 2, ... one block each; a lane stops
// when its key's coefficients are complete (what it squeezed past them is
// dropped) while the others go on. count is 2 .. the lanes of Lanes.
template <class P, class Lanes, int (*accept)(int64_t *a, int i, const uint8_t *buf, int bytes)>
void uniform_streams_in_lanes(ntt_poly_k<P> *const a[], const uint8_t *const seeds[], int count) {
  constexpr int block = SHAKE128_RATE;
  constexpr int chunk = 4 * block;
  constexpr int refill_bytes = block / 16 * 16;  // the groups of a refill block
  constexpr int ways = sizeof(Lanes::phase);
  static_assert(ways <= uniform_lanes);
  static_assert(P::uniform_blocks % 4 == 0 && chunk % 32 == 0 && refill_bytes % 32 == 0,
                "the kernel takes whole 32-byte steps, which are whole groups");
  struct lane {
    int64_t *out;
    int i = 0;
    int blocks_left = P::uniform_blocks;  // of the first buffer
    int held = 0;                         // of its rate blocks in piece
    uint16_t custom = 0;
  };
  lane l[ways];
  uint8_t piece[ways][chunk];
  Lanes c;
  cshake128_lanes_init(c);
  for (int j = 0; j < count; ++j) {
    l[j].out = (*a[j])[0].c;
    cshake128_lanes_start(c, j, 0, seeds[j], 32);
  }
  while (true) {
    uint8_t *dst[ways] = {};
    for (int j = 0; j < count; ++j) dst[j] = piece[j] + block * l[j].held;
    const unsigned got = cshake128_lanes_step(c, dst);
    if (got == 0) break;
    for (int j = 0; j < count; ++j) {
      if ((got >> j & 1) == 0) continue;
      lane &x = l[j];
      if (x.blocks_left > 0) {
        --x.blocks_left;
        if (++x.held < 4) continue;
        x.held = 0;
        x.i = accept(x.out, x.i, piece[j], chunk);
      } else {
        x.i = accept(x.out, x.i, piece[j], refill_bytes);
      }
      if (x.i >= P::kn) {
        cshake128_lanes_stop(c, j);
      } else if (x.blocks_left == 0) {
        // Each refill is a fresh cSHAKE128 computation under the next value.
        cshake128_lanes_start(c, j, ++x.custom, seeds[j], 32);
      }
    }
  }
}

// Up to four keys in the lanes of the 4-way Keccak. A set's refills usually
// fill the lanes of one key's expansion already (Vorlan-p-III's,
// uniform_x4.hpp), so there fewer than three keys go one after another
// through single, the set's poly_uniform.
template <class P, int (*accept)(int64_t *a, int i, const uint8_t *buf, int bytes),
          void (*single)(ntt_poly_k<P> &a, const uint8_t seed[32])>
void poly_uniform_lanes(ntt_poly_k<P> *const a[], const uint8_t *const seeds[], int count) {
  constexpr int min_keys = uniform_refills_alongside < P >> 0 ? 3 : 2;
  if (count < min_keys) return poly_uniform_each<P, single>(a, seeds, count);
  uniform_streams_in_lanes<P, cshake128_lanes, accept>(a, seeds, count);
}

// Up to eight keys, five or more in the lanes of the 8-way Keccak (for a set
// whose 8-way call costs less than two 4-way ones), four or fewer as
// poly_uniform_lanes has them: one 4-way call costs less than an 8-way one.
template <class P, int (*accept)(int64_t *a, int i, const uint8_t *buf, int bytes),
          void (*single)(ntt_poly_k<P> &a, const uint8_t seed[32])>
void poly_uniform_lanes8(ntt_poly_k<P> *const a[], const uint8_t *const seeds[], int count) {
  if (count <= 4) return poly_uniform_lanes<P, accept, single>(a, seeds, count);
  uniform_streams_in_lanes<P, cshake128_lanes8, accept>(a, seeds, count);
}

}  // namespace vorlan
