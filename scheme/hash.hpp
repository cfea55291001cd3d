// The hash choice of each parameter set, in one place: callers say what they
// hash, the set decides whether it is the 128- or 256-bit function.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scheme/params.hpp"
#include "sha3/fips202.h"

namespace vorlan {

// SHAKE of the set's `hash` over a message given in pieces.
template <class P>
void shake_pieces(uint8_t *out, uint64_t outlen, const keccak_piece *pieces, size_t npieces) {
  if constexpr (P::hash == xof::shake128) {
    shake128_pieces(out, outlen, pieces, npieces);
  } else {
    shake256_pieces(out, outlen, pieces, npieces);
  }
}

// The rate of the set's `hash`, for callers that feed it piece by piece.
template <class P>
inline constexpr unsigned hash_rate = P::hash == xof::shake128 ? SHAKE128_RATE : SHAKE256_RATE;

// SHAKE of the set's `hash` over one contiguous input.
template <class P>
void shake(uint8_t *out, uint64_t outlen, const uint8_t *in, uint64_t inlen) {
  const keccak_piece piece{in, inlen};
  shake_pieces<P>(out, outlen, &piece, 1);
}

// cSHAKE of the set's samplers (sample_gauss_poly, sample_y).
template <class P>
void sampler_cshake(uint8_t *out, uint64_t outlen, uint16_t custom, const uint8_t *in, uint64_t inlen) {
  if constexpr (P::sampler_xof == xof::shake128) {
    cshake128_simple(out, outlen, custom, in, inlen);
  } else {
    cshake256_simple(out, outlen, custom, in, inlen);
  }
}

inline uint64_t load64_le(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Customisation value of a sampler call: the nonce's low byte becomes the high byte.
inline uint16_t nonce_custom(int32_t nonce) {
  return static_cast<uint16_t>((static_cast<uint32_t>(nonce) & 0xFFu) << 8);
}

}  // namespace vorlan
